// Loading an animated scene: the scene file, then its track set from the same
// stream, then the instances bound to a player by name.
#pragma once

#include <string>
#include <vector>

#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "engine/scene.h"

namespace Util {
class IMStream;
}

namespace Engine {

class CSceneRenderContext;

// A scene ready to load, as the demo makes one: two linear layouts and a new
// model bank; with the track set and the player that animate it.
struct CAnimatedSceneParts {
  CAnimatedSceneParts();

  Anim::CTrackSetPlayer player;
  Anim::CTrackSet tracks;
  CScene scene;
};

// Attaches player to tracks with start time 0, then, for every instance of
// the scene in ascending name order whose name is one of the set's prefixes,
// enables its animation and binds its animable with its name as prefix.
void bindSceneAnimation(CScene& scene, Anim::CTrackSet& tracks, Anim::CTrackSetPlayer& player);

// A track that the binding above leaves unread: nothing animates by it.
struct TUnboundTrack {
  std::string name;
  // The instance named by the track's prefix (its name's text up to and
  // including the first "."), when there is one: it has no parameter of
  // the track's name and value type. Its parameter names, in order.
  bool instanceFound = false;
  std::vector<std::string> parameters;
};

// The set's unbound tracks, in name order. It binds the scene to a player
// of its own (bindSceneAnimation), so the bound instances are left with
// their animation enabled.
std::vector<TUnboundTrack> findUnboundTracks(CScene& scene, Anim::CTrackSet& tracks);

// The loading sequence: scene.serial (stream, context), tracks.serial
// (stream), the scene's leftovers released, bindSceneAnimation. The scene
// needs its layouts and model bank first. Errors propagate (the caller then
// discards the scene).
void loadAnimatedScene(Util::IMStream& stream, CSceneRenderContext& context, CScene& scene, Anim::CTrackSet& tracks,
                       Anim::CTrackSetPlayer& player);

}  // namespace Engine
