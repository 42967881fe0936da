// Reads a scene description (the scene writer's text) into a scene and its
// track set, then writes the scene file: a broken description must be refused
// with an exception, never crash or write a file the scene reader refuses.
// The scene writer's warnings for tracks that bind nothing each name the
// track's line.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "anim/track.h"
#include "engine/engine_classes.h"
#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "engine/tools/scene_writer_tool.h"
#include "fuzz_target.h"
#include "util/memory_stream.h"

namespace {

void registerOnce() {
  static const bool registered = (Anim::registerTrackClasses(), Engine::registerEngineClasses(), true);
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerOnce();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> bytes;
  {
    Engine::CAnimatedSceneParts described;
    std::map<std::string, int> trackLines;
    try {
      Engine::readSceneDescription(text, described.scene, described.tracks, &trackLines);
      Util::CMemoryStream out(true);
      out.setSequentialIds(true);
      Engine::writeSceneFile(out, described.scene, &described.tracks);
      out.swapBuffer(bytes);
    } catch (const std::exception&) {
      return 0;
    }
    const auto unbound = Engine::findUnboundTracks(described.scene, described.tracks);
    for (const std::string& warning : Engine::unboundTrackWarnings(unbound, trackLines))
      if (warning.rfind("line 0:", 0) == 0) std::abort();
  }
  // What the writer made from an accepted description loads.
  Engine::CSceneRenderContext context;
  Engine::CAnimatedSceneParts loaded;
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  try {
    Engine::loadAnimatedScene(in, context, loaded.scene, loaded.tracks, loaded.player);
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  const char* const descriptions[] = {
      "instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000 pos=0,0,-10\n"
      "instance Target. class=CCamera parent=Camera01. time=0:1000\n"
      "track Camera01.Pos CTrackLinearVector key=0:0,0,-10 key=10:10,0,-10\n"
      "track Target.Rot CTrackLinearQuat key=0:1,0,0,0 key=2:0,0,0,1\n",
      "version 0\ninstance A. class=CCamera dependant=B.\ninstance B. class=CCamera\n",
      "model CMesh quad format=position,normal,color1,uv3,uv4 material=m:plain "
      "vertex=0,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=1,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=0,1,0,0,0,-1,0,1,0,0,0,0,0,1 "
      "group=m:0,1,2:0/1: silhouette=1\n"
      "instance Floor. model=quad bake=1 light_rows=1 cast_shadows=1\n"
      "instance Lamp. class=COmniLight radius=10 shadow_mode=1\n"
      "lightmap Lamp. target=Floor. mesh=quad row3=0:0 stencil_row3=0:0\n",
      // A merged light's map, checked against the lists the light draws the
      // floor from (a moving caster: both pairs).
      "model CMesh quad format=position,normal,color1,uv3,uv4 material=m:plain "
      "vertex=0,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=1,0,0,0,0,-1,0,1,0,0,0,0,0,1 vertex=0,1,0,0,0,-1,0,1,0,0,0,0,0,1 "
      "group=m:0,1,2:0/1: silhouette=1\n"
      "instance Floor. model=quad bake=1 light_rows=1 receive_shadows=1\n"
      "instance Box. model=quad cast_shadows=1\n"
      "instance Lamp. class=COmniLight radius=10 mode=1 shadow_mode=1 static_shadow_mode=0\n"
      "lightmap Lamp. target=Floor. row3=0:0 stencil_row3=0:0\n"
      "track Box.Pos CTrackLinearVector key=0:0,0,1 key=1:0,1,1\n",
  };
  int index = 0;
  for (const char* text : descriptions)
    Fuzz::writeSeed(directory, "description" + std::to_string(index++), text, std::string(text).size());
}
