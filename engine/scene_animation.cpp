#include "engine/scene_animation.h"

#include <set>

#include "anim/animable.h"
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

std::vector<TUnboundTrack> findUnboundTracks(CScene& scene, Anim::CTrackSet& tracks) {
  Anim::CTrackSetPlayer player;
  bindSceneAnimation(scene, tracks, player);
  player.rebuild();
  std::set<const Anim::CTrackBase*> read;
  for (const Anim::CTrackSetPlayer::TChannel& channel : player.getChannels()) read.insert(channel.track);
  std::vector<TUnboundTrack> unbound;
  for (const auto& entry : tracks.getTracks()) {
    if (read.count(entry.second)) continue;
    TUnboundTrack track;
    track.name = entry.first;
    const size_t dot = entry.first.find('.');
    const auto instance = dot == std::string::npos ? scene.getNameIndex().end()
                                                   : scene.getNameIndex().find(entry.first.substr(0, dot + 1));
    if (instance != scene.getNameIndex().end()) {
      track.instanceFound = true;
      if (const Anim::IAnimable* animable = instance->second->getAnimation())
        for (unsigned i = 0; i < animable->getParamCount(); ++i) track.parameters.push_back(animable->getParamName(i));
    }
    unbound.push_back(track);
  }
  return unbound;
}

void loadAnimatedScene(Util::IMStream& stream, CSceneRenderContext& context, CScene& scene, Anim::CTrackSet& tracks,
                       Anim::CTrackSetPlayer& player) {
  scene.serial(stream, context);
  tracks.serial(stream);
  scene.releaseLoadLeftovers();
  bindSceneAnimation(scene, tracks, player);
}

}  // namespace Engine
