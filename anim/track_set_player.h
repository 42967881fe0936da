// The player of a track set: binds animables (each under a name prefix, the
// name of its object) to the set and evaluates them at a time. Every
// parameter of every bound animable gets a channel: the set's track named
// prefix + parameter name when it has one of the parameter's value type, else
// the parameter's constant default track. Channels are rebuilt lazily, on the
// first evaluation after a change of the bindings or of the set; evaluating
// without changes allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Anim {

class CAnimed;
class CTrackBase;
class CTrackSet;
class IAnimable;

class CTrackSetPlayer {
 public:
  struct TBinding {
    std::string prefix;
    IAnimable* animable;
  };
  struct TChannel {
    const CTrackBase* track;
    CAnimed* slot;
  };

  // No set, start time 0, speed 1.
  CTrackSetPlayer();
  CTrackSetPlayer(const CTrackSetPlayer&) = delete;
  CTrackSetPlayer& operator=(const CTrackSetPlayer&) = delete;
  // Clears the player of every bound animable and leaves the set.
  ~CTrackSetPlayer();

  // Plays set (or nothing, null) from now on; channels are rebuilt.
  void attach(CTrackSet* set);
  CTrackSet* getTrackSet() const { return m_set; }

  // Appends the binding (prefix, animable); an animable bound to a player
  // (this one or another) is unbound there first. Null is ignored.
  void bind(IAnimable* animable, const std::string& prefix);
  // Removes the animable's binding (the others keep their order) and clears
  // its player; nothing when this player does not hold it.
  void unbind(IAnimable* animable);

  // Rebuilds the channels when the bindings or the set changed since the
  // last rebuild. A track whose value type differs from its parameter's is
  // passed over for the default, with one log line.
  void rebuild();
  // Writes every parameter at (ms - start time) x speed / 1000 seconds,
  // wrapped by the set's end time (0 when the end time is 0), then applies
  // every bound animable in binding order.
  void evaluate(uint32_t ms);

  void setStartTime(uint32_t ms) { m_startTime = ms; }
  uint32_t getStartTime() const { return m_startTime; }
  float getSpeed() const { return m_speed; }

  const std::vector<TBinding>& getBindings() const { return m_bindings; }
  const std::vector<TChannel>& getChannels() const { return m_channels; }
  bool needsRebuild() const { return m_rebuild; }
  // How many rebuilds have actually run (for checks and statistics).
  uint64_t getRebuildCount() const { return m_rebuildCount; }

 private:
  friend class CTrackSet;

  // The set changed its tracks / is being destroyed.
  void setChanged() { m_rebuild = true; }
  void setDestroyed();

  CTrackSet* m_set = nullptr;
  bool m_rebuild = false;
  uint32_t m_startTime = 0;
  float m_speed = 1.0f;
  std::vector<TBinding> m_bindings;
  std::vector<TChannel> m_channels;
  uint64_t m_rebuildCount = 0;
};

}  // namespace Anim
