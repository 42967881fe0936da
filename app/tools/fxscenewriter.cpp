// fxscenewriter DESCRIPTION OUTPUT: the scene writer (engine/tools/
// scene_writer_tool.h) with effects: descriptions may also hold
// `model CFX NAME file=PATH` and effect instances (fxlib/fx_scene_text.h).
// The show's scenes are written with it.
#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/tools/scene_writer_tool.h"
#include "fxlib/fx_scene_text.h"
#include "fxlib/fx_startup.h"

int main(int argc, char** argv) {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  Engine::registerFXClasses();
  Engine::registerFXSceneText();
  return Engine::runSceneWriterTool("fxscenewriter",
                                    "  writes the scene file OUTPUT, with its track set, from the scene description "
                                    "DESCRIPTION\n  (effects included)\n",
                                    argc, argv);
}
