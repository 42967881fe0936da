// The body of the scene-writer tools: reads the command line (-h/--help, no
// other switch: util/tool_args.h), the scene description named by its first
// operand (the text format of engine/scene_description.h) and writes the scene
// file named by its second with its track set; an output that is the
// description itself is refused, writing nothing. The caller registers the classes the
// description may name first. Object ids are numbered in order of first
// occurrence, so the same description always gives the same bytes. A track
// that would animate nothing once the scene is loaded (no instance is named
// by its prefix, or that instance has no parameter of its name and value
// type) is written all the same, with a warning naming its line.
#pragma once

#include <algorithm>
#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "util/memory_stream.h"
#include "util/tool_args.h"

namespace Engine {

// "line N: warning: ..." for each unbound track, in line order.
inline std::vector<std::string> unboundTrackWarnings(const std::vector<TUnboundTrack>& unbound,
                                                     const std::map<std::string, int>& lines) {
  std::vector<std::pair<int, std::string>> warnings;
  for (const TUnboundTrack& track : unbound) {
    const auto line = lines.find(track.name);
    std::string text =
        "line " + std::to_string(line == lines.end() ? 0 : line->second) + ": warning: track " + track.name;
    if (!track.instanceFound) {
      const size_t dot = track.name.find('.');
      text += dot == std::string::npos
                  ? " has no \".\": it names no instance"
                  : " names no instance " + track.name.substr(0, dot + 1) + " (the instance's name ends with \".\")";
    } else {
      std::string parameters;
      for (const std::string& p : track.parameters) parameters += (parameters.empty() ? "" : ", ") + p;
      text += " binds no parameter of " + track.name.substr(0, track.name.find('.') + 1) +
              " (its parameters: " + parameters + ", each with its own value type)";
    }
    warnings.emplace_back(line == lines.end() ? 0 : line->second, text);
  }
  std::stable_sort(warnings.begin(), warnings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  for (auto& w : warnings) texts.push_back(std::move(w.second));
  return texts;
}

// `about` is the usage's second line: what the tool writes.
inline int runSceneWriterTool(const char* tool, const char* about, int argc, char** argv) {
  const std::string usage = std::string("usage: ") + tool + " DESCRIPTION OUTPUT\n" + about;
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, usage.c_str())) return *answered;
  if (args.operands.size() != 2) return Util::refuseToolOperands(usage.c_str());
  if (const auto refused = Util::refuseOutputOverInput(tool, args.operands[1], {args.operands[0]})) return *refused;
  const char* description = args.operands[0].c_str();
  const char* output = args.operands[1].c_str();
  try {
    std::ifstream in(description, std::ios::binary);
    if (!in) throw std::runtime_error(std::string("cannot open ") + description);
    std::stringstream text;
    text << in.rdbuf();

    CAnimatedSceneParts parts;
    TSceneWriteOptions options;
    std::map<std::string, int> trackLines;
    options.version = readSceneDescription(text.str(), parts.scene, parts.tracks, &trackLines);

    Util::CMemoryStream stream(true);
    stream.setSequentialIds(true);
    writeSceneFile(stream, parts.scene, &parts.tracks, options);
    std::vector<uint8_t> bytes;
    stream.swapBuffer(bytes);
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error(std::string("cannot write ") + output);
    // After writing: the check binds the scene, which enables animations.
    for (const std::string& warning : unboundTrackWarnings(findUnboundTracks(parts.scene, parts.tracks), trackLines))
      std::fprintf(stderr, "%s: %s: %s\n", tool, description, warning.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, description, e.what());
    return 1;
  }
  return 0;
}

}  // namespace Engine
