/*
 * Keeps a scene's named tracks, owns them and tells attached players when they change. Lookup goes
 * through the name map, while deletion goes through a separate set of distinct tracks, so names
 * may share a track or be replaced. Changes only mark the time range stale, and getTimeRange
 * recomputes it on demand.
 */
#include "anim/track_set.h"

#include <algorithm>

#include "anim/track.h"
#include "anim/track_set_player.h"
#include "util/log.h"
#include "util/stream.h"

namespace Anim {

// The least a stored entry takes: a name length and a track identifier.
constexpr size_t kMinEntryBytes = sizeof(uint32_t) + sizeof(uint64_t);

CTrackSet::CTrackSet() = default;

CTrackSet::~CTrackSet() {
  // Players leave first, so none evaluates a track deleted below.
  const std::vector<CTrackSetPlayer*> players = m_players;
  // Runs over the copy, so a player that removes itself from m_players meanwhile does not disturb
  // the loop.
  for (CTrackSetPlayer* player : players) player->setDestroyed();
  clear();
}

void CTrackSet::clear() {
  // m_owned also holds tracks whose name was since replaced or erased; they live until here.
  for (CTrackBase* track : m_owned) delete track;
  m_owned.clear();
  m_tracks.clear();
  m_prefixes.clear();
  m_rangeDirty = false;
  m_start = m_end = 0.0f;
  // Comes last, so players are told once the set is already empty.
  tracksChanged();
}

void CTrackSet::own(CTrackBase* track) {
  // Null is skipped, which covers a read that failed before any track was made.
  if (track) m_owned.insert(track);
}

void CTrackSet::addTrack(const std::string& name, CTrackBase* track) {
  if (!track) return;
  own(track);
  m_tracks[name] = track;
  addPrefix(name);
  m_rangeDirty = true;
  tracksChanged();
}

void CTrackSet::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("anim"));
  if (!stream.isReading()) {
    uint32_t count = uint32_t(m_tracks.size());
    stream.serialCount(count);
    for (const auto& entry : m_tracks) {
      // Copied because the map's key is const, while the stream call can also fill its argument.
      std::string name = entry.first;
      CTrackBase* track = entry.second;
      stream.serialString(name);
      stream.serialPtr(track);
    }
    return;
  }
  clear();
  uint32_t count = 0;
  stream.serialCount(count, kMinEntryBytes);
  std::string name;
  for (uint32_t i = 0; i < count; ++i) {
    stream.serialString(name);
    CTrackBase* track = nullptr;
    try {
      stream.serialPtr(track);
    } catch (...) {
      own(track);  // made before its data failed to read: ours to delete
      m_rangeDirty = true;
      throw;
    }
    if (!track) {  // nothing to play under that name
      // A null reference also removes an earlier entry of that name; its track stays owned and its
      // prefix stays recorded.
      m_tracks.erase(name);
      continue;
    }
    own(track);
    m_tracks[name] = track;
    addPrefix(name);
  }
  m_rangeDirty = true;
  tracksChanged();
}

void CTrackSet::addPrefix(const std::string& name) {
  const size_t dot = name.find('.');
  if (dot == std::string::npos) {
    Util::log("Can't find prefix for track with name %s", name.c_str());
    return;
  }
  // The dot is kept: "Camera01.Pos" has it at index 8 and yields "Camera01.".
  m_prefixes.insert(name.substr(0, dot + 1));
}

const CTrackBase* CTrackSet::findTrack(const std::string& name) const {
  auto it = m_tracks.find(name);
  return it == m_tracks.end() ? nullptr : it->second;
}

void CTrackSet::getTimeRange(float& start, float& end) {
  if (m_rangeDirty) {
    m_start = m_end = 0.0f;
    bool first = true;
    for (const auto& entry : m_tracks) {
      float s, e;
      entry.second->getTimeRange(s, e);
      // The first track sets the range outright; merging it with the initial zeros would turn 2 to
      // 5 into 0 to 5.
      if (first) {
        m_start = s;
        m_end = e;
        first = false;
      } else {
        m_start = std::min(m_start, s);
        m_end = std::max(m_end, e);
      }
    }
    m_rangeDirty = false;
  }
  start = m_start;
  end = m_end;
}

void CTrackSet::addPlayer(CTrackSetPlayer* player) { m_players.push_back(player); }

void CTrackSet::removePlayer(CTrackSetPlayer* player) {
  m_players.erase(std::remove(m_players.begin(), m_players.end(), player), m_players.end());
}

void CTrackSet::tracksChanged() {
  // Walks m_players itself, so setChanged must not attach or detach players.
  for (CTrackSetPlayer* player : m_players) player->setChanged();
}

}  // namespace Anim
