// fxscenewriter DESCRIPTION OUTPUT: the scene writer (engine/tools/
// scene_writer_tool.h) with effects: descriptions may also hold
// `model CFX NAME file=PATH` and effect instances (fxlib/fx_scene_text.h).
// The show's scenes are written with it.
#include <string>
#include <vector>

#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/tools/scene_writer_tool.h"
#include "fxlib/fx_scene_text.h"
#include "fxlib/fx_startup.h"
#include "util/tool_args.h"

namespace {
const char* const kUsage =
    "usage: fxscenewriter DESCRIPTION OUTPUT\n"
    "  writes the scene file OUTPUT, with its track set, from the scene description DESCRIPTION\n"
    "  (effects included)\n";
}

int main(int argc, char** argv) {
  Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  // The writer reads its operands as a command line of their own.
  std::vector<char*> operands = {argv[0]};
  for (std::string& operand : args.operands) operands.push_back(operand.data());
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  Engine::registerFXClasses();
  Engine::registerFXSceneText();
  return Engine::runSceneWriterTool("fxscenewriter", int(operands.size()), operands.data());
}
