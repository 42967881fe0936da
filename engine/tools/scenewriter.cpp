// scenewriter DESCRIPTION OUTPUT: reads a scene description (the text format
// of engine/scene_description.h) and writes the scene file with its track
// set (engine/tools/scene_writer_tool.h).
#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/tools/scene_writer_tool.h"

int main(int argc, char** argv) {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  return Engine::runSceneWriterTool(
      "scenewriter", "  writes the scene file OUTPUT, with its track set, from the scene description DESCRIPTION\n",
      argc, argv);
}
