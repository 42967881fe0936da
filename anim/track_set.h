// A scene's animation: every keyframe track of the scene under a name made of
// the animated object's name (ending with ".") and a parameter name, such as
// "Camera01.Pos". Stored in the scene file right after the scene ('anim'):
// tag, u32 count, then per track in ascending name order its name and the
// track as an object reference. Players attached to the set learn when its
// tracks change or the set dies, so they never evaluate a track that is gone.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace Util {
class IMStream;
}

namespace Anim {

class CTrackBase;
class CTrackSetPlayer;

class CTrackSet {
 public:
  // No tracks, no prefixes, range (0, 0).
  CTrackSet();
  CTrackSet(const CTrackSet&) = delete;
  CTrackSet& operator=(const CTrackSet&) = delete;
  // Detaches every player, then deletes the tracks.
  ~CTrackSet();

  // Reading empties the set first, then stores each (name, track) (a later
  // entry of the same name replaces the earlier) and records its prefix; the
  // range is recomputed on the next getTimeRange. Writing stores the tracks
  // in name order. A count beyond the bytes left throws before anything is
  // allocated.
  void serial(Util::IMStream& stream);

  // Deletes every track, empties the names and prefixes, sets the range to
  // (0, 0); attached players rebuild before they next evaluate.
  void clear();

  // Stores track under name (the set owns it from now on; an entry of that
  // name is replaced) and records the name's prefix. Null is ignored.
  void addTrack(const std::string& name, CTrackBase* track);

  // Records the name's text up to and including its first "."; a name
  // without "." is only logged.
  void addPrefix(const std::string& name);
  // The name is exactly one of the prefixes.
  bool hasPrefix(const std::string& name) const { return m_prefixes.count(name) != 0; }
  // The track stored under exactly that name, or null.
  const CTrackBase* findTrack(const std::string& name) const;

  // The smallest start and largest end of the tracks (seconds), recomputed
  // when the tracks changed; (0, 0) for an empty set.
  void getTimeRange(float& start, float& end);

  const std::map<std::string, CTrackBase*>& getTracks() const { return m_tracks; }
  const std::set<std::string>& getPrefixes() const { return m_prefixes; }

 private:
  friend class CTrackSetPlayer;

  // Players attached to this set are told of every change.
  void addPlayer(CTrackSetPlayer* player);
  void removePlayer(CTrackSetPlayer* player);
  void tracksChanged();
  // Takes ownership of track (once, however often it is stored).
  void own(CTrackBase* track);

  std::map<std::string, CTrackBase*> m_tracks;
  std::set<std::string> m_prefixes;
  // Every distinct track of the set: a file may name one track twice.
  std::unordered_set<CTrackBase*> m_owned;
  std::vector<CTrackSetPlayer*> m_players;
  bool m_rangeDirty = false;
  float m_start = 0.0f;
  float m_end = 0.0f;
};

}  // namespace Anim
