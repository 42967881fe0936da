// The body of the scene-writer tools: reads the scene description named by
// argv[1] (the text format of engine/scene_description.h) and writes the scene
// file argv[2] with its track set. The caller registers the classes the
// description may name first. Object ids are numbered in order of first
// occurrence, so the same description always gives the same bytes.
#pragma once

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "util/memory_stream.h"

namespace Engine {

inline int runSceneWriterTool(const char* tool, int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DESCRIPTION OUTPUT\n", tool);
    return 2;
  }
  try {
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + argv[1]);
    std::stringstream text;
    text << in.rdbuf();

    CAnimatedSceneParts parts;
    TSceneWriteOptions options;
    options.version = readSceneDescription(text.str(), parts.scene, parts.tracks);

    Util::CMemoryStream stream(true);
    stream.setSequentialIds(true);
    writeSceneFile(stream, parts.scene, &parts.tracks, options);
    std::vector<uint8_t> bytes;
    stream.swapBuffer(bytes);
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, argv[1], e.what());
    return 1;
  }
  return 0;
}

}  // namespace Engine
