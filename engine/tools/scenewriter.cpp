// scenewriter DESCRIPTION OUTPUT: reads a scene description (the text format
// of engine/scene_description.h) and writes the scene file with its track
// set. Object ids are numbered in order of first occurrence, so the same
// description always gives the same bytes.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <vector>

#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "util/memory_stream.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scenewriter DESCRIPTION OUTPUT\n");
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();

    Anim::registerTrackClasses();
    Engine::registerEngineClasses();
    Engine::CAnimatedSceneParts parts;
    Engine::TSceneWriteOptions options;
    options.version = Engine::readSceneDescription(text.str(), parts.scene, parts.tracks);

    Util::CMemoryStream stream(true);
    stream.setSequentialIds(true);
    Engine::writeSceneFile(stream, parts.scene, &parts.tracks, options);
    std::vector<uint8_t> bytes;
    stream.swapBuffer(bytes);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scenewriter: %s: %s\n", argv[1], e.what());
    return 1;
  }
  return 0;
}
