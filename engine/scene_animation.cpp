#include "engine/scene_animation.h"

#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "engine/instance.h"
#include "engine/layout.h"
#include "util/stream.h"

namespace Engine {

CAnimatedSceneParts::CAnimatedSceneParts() {
  scene.setLayout(new CLinearLayout);
  scene.setLightLayout(new CLinearLayout);
  scene.setModelBank(new CModelBank);
}

void bindSceneAnimation(CScene& scene, Anim::CTrackSet& tracks, Anim::CTrackSetPlayer& player) {
  player.attach(&tracks);
  player.setStartTime(0);
  for (const auto& entry : scene.getNameIndex()) {
    if (!tracks.hasPrefix(entry.first)) continue;
    CInstance* instance = entry.second;
    instance->enableAnimation(true);
    player.bind(instance->getAnimation(), entry.first);
  }
}

void loadAnimatedScene(Util::IMStream& stream, CSceneRenderContext& context, CScene& scene, Anim::CTrackSet& tracks,
                       Anim::CTrackSetPlayer& player) {
  scene.serial(stream, context);
  tracks.serial(stream);
  scene.releaseLoadLeftovers();
  bindSceneAnimation(scene, tracks, player);
}

}  // namespace Engine
