// Reads a scene file followed by its track set from arbitrary bytes, the way
// the demo loads one, binds the animation and plays it at a few dates.
// Whatever loads is written again, read and written once more: the two
// writes must agree byte for byte.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <vector>

#include "anim/track.h"
#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/scene.h"
#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "fuzz_target.h"
#include "util/memory_stream.h"

namespace {

// True when the bytes load.
bool load(std::vector<uint8_t> bytes, Engine::CAnimatedSceneParts& loaded) {
  Engine::CSceneRenderContext context;
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    Engine::loadAnimatedScene(stream, context, loaded.scene, loaded.tracks, loaded.player);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> write(Engine::CAnimatedSceneParts& loaded) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  Engine::writeSceneFile(stream, loaded.scene, &loaded.tracks);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

void registerOnce() {
  static const bool registered = (Anim::registerTrackClasses(), Engine::registerEngineClasses(), true);
  (void)registered;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerOnce();
  Engine::CAnimatedSceneParts first;
  if (!load(std::vector<uint8_t>(data, data + size), first)) return 0;
  for (uint32_t ms : {0u, 1500u, 123456u}) {
    first.player.evaluate(ms);
    first.scene.updateWorldMatrices();
    first.scene.clearDirtyList();
  }
  const std::vector<uint8_t> written = write(first);
  Engine::CAnimatedSceneParts second;
  if (!load(written, second) || write(second) != written) std::abort();
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  registerOnce();
  const char* const descriptions[] = {
      "instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000 pos=0,0,-10\n"
      "instance Target. class=CCamera parent=Camera01. time=0:1000\n"
      "track Camera01.Pos CTrackLinearVector key=0:0,0,-10 key=10:10,0,-10\n"
      "track Camera01.TargetPos CTrackBezierVector key=0:0,0,0:0,0,0:1,0,0 key=4:1,1,1:0,0,0:0,0,0\n"
      "track Camera01.Roll CTrackSampledFloat start=0 interval=0.5 sample=0 sample=1 sample=0.5\n"
      "track Target.Rot CTrackLinearQuat key=0:1,0,0,0 key=2:0,0,0,1\n",
      "version 0\ninstance A. class=CCamera dependant=B.\ninstance B. class=CCamera\n",
      "model CMesh quad format=position,normal,uv2 material=m:null vertex=0,0,0,0,0,1,0,0 vertex=1,0,0,0,0,1,1,0 "
      "vertex=0,1,0,0,0,1,0,1 vertex=1,1,0,0,0,1,1,1 group=m:0,1,2,3,2,1:0/1:0/2 group=none:3,2,1:0/1:\n"
      "model CMesh bend format=position,palette,weights vertex=0,0,0,0,1,0,0,1,0,0 vertex=1,0,0,0,1,0,0,0.5,0.5,0 "
      "skin=2:0,1:1,0,0.5,0.5 bones=a.,b.\n"
      "instance Quad. model=quad\ninstance Baked. model=quad pos=1,2,3 bake=1\n"
      "instance Bent. model=bend bones=A.,B.\ninstance A. class=CBone box=-1,-1,-1,1,1,1\n"
      "instance B. class=CBone parent=A.\n",
  };
  int index = 0;
  for (const char* text : descriptions) {
    Engine::CAnimatedSceneParts loaded;
    Engine::readSceneDescription(text, loaded.scene, loaded.tracks);
    const std::vector<uint8_t> bytes = write(loaded);
    Fuzz::writeSeed(directory, "scene" + std::to_string(index++), bytes.data(), bytes.size());
  }
}
