// scenewriter DESCRIPTION OUTPUT: reads a scene description (the text format
// of engine/scene_description.h) and writes the scene file with its track
// set (engine/tools/scene_writer_tool.h).
#include <string>
#include <vector>

#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/tools/scene_writer_tool.h"
#include "util/tool_args.h"

namespace {
const char* const kUsage =
    "usage: scenewriter DESCRIPTION OUTPUT\n"
    "  writes the scene file OUTPUT, with its track set, from the scene description DESCRIPTION\n";
}

int main(int argc, char** argv) {
  Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  // The writer reads its operands as a command line of their own.
  std::vector<char*> operands = {argv[0]};
  for (std::string& operand : args.operands) operands.push_back(operand.data());
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  return Engine::runSceneWriterTool("scenewriter", int(operands.size()), operands.data());
}
