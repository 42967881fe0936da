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
#include "anim/track_set.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/scene.h"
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
    Engine::CScene scene;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setModelBank(new Engine::CModelBank);
    Anim::CTrackSet tracks;
    Engine::TSceneWriteOptions options;
    options.version = Engine::readSceneDescription(text.str(), scene, tracks);

    Util::CMemoryStream stream(true);
    stream.setSequentialIds(true);
    Engine::writeSceneFile(stream, scene, &tracks, options);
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
