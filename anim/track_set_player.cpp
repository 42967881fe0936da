#include "anim/track_set_player.h"

#include <cmath>

#include "anim/animable.h"
#include "anim/track.h"
#include "anim/track_set.h"
#include "util/log.h"

namespace Anim {

CTrackSetPlayer::CTrackSetPlayer() = default;

CTrackSetPlayer::~CTrackSetPlayer() {
  for (TBinding& binding : m_bindings) binding.animable->m_player = nullptr;
  if (m_set) m_set->removePlayer(this);
}

void CTrackSetPlayer::attach(CTrackSet* set) {
  if (m_set != set) {
    if (m_set) m_set->removePlayer(this);
    if (set) set->addPlayer(this);
    m_set = set;
  }
  m_rebuild = true;
}

void CTrackSetPlayer::setDestroyed() {
  m_set = nullptr;
  m_channels.clear();
  m_rebuild = true;
}

void CTrackSetPlayer::bind(IAnimable* animable, const std::string& prefix) {
  if (!animable) return;
  if (animable->m_player) animable->m_player->unbind(animable);
  m_rebuild = true;
  animable->m_player = this;
  m_bindings.push_back(TBinding{prefix, animable});
}

void CTrackSetPlayer::unbind(IAnimable* animable) {
  for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
    if (it->animable == animable) {
      animable->m_player = nullptr;
      m_bindings.erase(it);
      m_rebuild = true;
      return;
    }
  }
}

void CTrackSetPlayer::rebuild() {
  if (!m_rebuild) return;
  m_channels.clear();
  std::string name;
  for (const TBinding& binding : m_bindings) {
    IAnimable& animable = *binding.animable;
    const unsigned count = animable.getParamCount();
    for (unsigned i = 0; i < count; ++i) {
      CAnimed* slot = animable.getAnimed(i);
      if (!slot) continue;
      name = binding.prefix;
      name += animable.getParamName(i);
      const CTrackBase* track = m_set ? m_set->findTrack(name) : nullptr;
      if (track && track->getValueType() != slot->getValueType()) {
        Util::log("Track %s has value type %d where its parameter takes %d: the default drives it", name.c_str(),
                  track->getValueType(), slot->getValueType());
        track = nullptr;
      }
      if (!track) track = animable.getDefaultTrack(i);
      if (track) m_channels.push_back(TChannel{track, slot});
    }
  }
  m_rebuild = false;
  ++m_rebuildCount;
}

void CTrackSetPlayer::evaluate(uint32_t ms) {
  rebuild();
  const uint32_t elapsed = ms - m_startTime;
  const double t = double(elapsed) * double(m_speed) * double(0.001f);
  float start = 0.0f, end = 0.0f;
  if (m_set) m_set->getTimeRange(start, end);
  // A zero end (constant tracks only) or a range that is not finite leaves
  // nothing to wrap by: every track is evaluated at 0.
  const double wrapped = end != 0.0f ? std::fmod(t, double(end)) : 0.0;
  const float x = std::isfinite(wrapped) ? float(wrapped) : 0.0f;
  for (const TChannel& channel : m_channels) channel.track->evaluateInto(x, *channel.slot);
  for (const TBinding& binding : m_bindings) binding.animable->apply();
}

}  // namespace Anim
