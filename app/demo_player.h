// The demo player: the Lua table `demoapi` that show scripts call, and the
// script's timeline of events, whose `tick` functions it calls once a frame
// while the demo time lies inside their span.
//
// Timeline: `events` holds every registered event, sorted by start date when
// the show starts (stable: equal dates keep their registration order), and a
// cursor marks the next one to activate; the active events sit in a multiset
// ordered by priority, and the events begun and ended since the previous
// update in a list of their own. An update therefore costs the events that
// start, end or are active, never the whole timeline.
#pragma once

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "engine/scene_render_context.h"
#include "util/lua_object.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace SL {
class CShadingContext;
}
namespace Driver3D {
class CRenderTargetPool;
class CTexture;
}  // namespace Driver3D

class CDemoPlayer;
class IViewerPlatform;

// The music side of the player (the sound library and its `demoapi`
// functions), installed by the program: the player calls it at the places
// where the sound output starts and stops. Without one the player has no
// music functions and never touches a sound library.
struct TDemoMusic {
  const CLuaObject::TApiEntry* api;  // registered into `demoapi` with the player as upvalue
  int apiCount;
  void (*startSound)(CDemoPlayer& player);  // end of init, when sound is enabled
  void (*stopSound)(CDemoPlayer& player);   // destruction, when enabled and started
  void (*stopOutput)();                     // the frame loop's exception path, when enabled
};
// Installs the music side for the players made afterwards (null: none).
void setDemoMusic(const TDemoMusic* music);
const TDemoMusic* getDemoMusic();

// The `demoapi` functions observe their player (CLuaObject::registerApi with
// an owner): a script may keep one past the player's end (a finalizer run when
// the Lua state closes, after the player is deleted), and it then raises a Lua
// error instead of reaching the deleted player.
class CDemoPlayer : public Util::CObsPtrTarget {
 public:
  // One event of the timeline: its span in seconds of demo time, its tick
  // order and its Lua table with the table's `tick` function.
  class CDemoEvent : public Util::CRefCounter {
   public:
    double start = 0.0;
    double end = 0.0;
    double priority = 0.0;
    uint64_t activation = 0;  // the player's count of activations when it was activated last
    CLuaObject object;
    CLuaObject tick;
  };

  // An MP3 stream of the show's music (app/music.h).
  class CMP3;

  // Writes each resource event of the backend to the debug log.
  class CRscUploadListener : public Driver3D::IDriver::IDrvEventListener {
   public:
    void onTextureCreated() override;
    void onTextureUploaded() override;
    void onCubeTextureUploaded() override;
    void onPixelShaderCreated() override;
    void onVertexShaderCreated() override;
    void onPixelShaderCompiled() override;
    void onVertexShaderCompiled() override;
    void onDriverVertexBufferCreated() override;
    void onDriverIndexBufferCreated() override;
    void onOcclusionQueryCreated() override;
  };

  CDemoPlayer() = default;
  ~CDemoPlayer() override;
  CDemoPlayer(const CDemoPlayer&) = delete;
  CDemoPlayer& operator=(const CDemoPlayer&) = delete;

  // Sets the global `demoapi` to a new table of the player's functions and
  // keeps the context; starts the sound when enabled.
  void init(Util::CLuaState& state, float aspectRatio, bool soundEnabled, Engine::CSceneRenderContext& context);
  // Before the start's clear: the bloom of the configured size made and
  // drawn once over the current target, leaving every pixel's colour as it
  // was (the device makes its programs and targets now, not in the show's
  // first bloomed frame); its depth is left for that clear to cover. The bound
  // targets and the world matrix are restored; a bloom that cannot be made is
  // logged.
  void prepareBloom();
  // Before the first update: default textures, sorted events, listener; the
  // images the script made so far uploaded (its start () may make more).
  void start();
  // After the script's start (): the images it made uploaded, before the
  // show's first frame.
  void uploadStartImages();
  // t: seconds since the frame loop began. Activates, expires and ticks: the
  // events begun and ended since the previous update once each, at their
  // ends and in that order, then the active events at t. A stop asked for at
  // such an end makes the rest of the frame the frame of that date (the
  // events jumped over whole still first).
  void update(double t);
  // Drops every event; the player is before its start again.
  void reset();

  bool isStopRequested() const { return m_stopRequested; }
  bool isBeforeStart() const { return m_beforeStart; }
  bool isSoundEnabled() const { return m_soundEnabled; }
  bool isSoundStarted() const { return m_soundStarted; }
  void setSoundStarted(bool started) { m_soundStarted = started; }
  float getAspectRatio() const { return m_aspectRatio; }
  size_t getEventCount() const { return m_events.size(); }
  size_t getActiveCount() const { return m_active.size(); }
  // The show time of the last update (-1 after reset).
  double getLastTime() const { return m_lastTime; }

  // The render context, or null once it is gone; the driver through it.
  Engine::CSceneRenderContext* getRenderContext() const { return m_renderContext.get(); }
  Driver3D::IDriver* getDriver() const;
  SL::CShadingContext* getShadingContext() const;
  // The native window of the driver, or null.
  void* getWindowHandle() const;

  // Inside a `demoapi` native: the player of its upvalue. Once the player is
  // deleted it raises "demoapi called after its demo player was deleted".
  static CDemoPlayer& fromUpvalue(const Util::CLuaState& state);

  // Render targets in Lua: one value per texture, made on first use.
  CLuaObject& getTargetValue(Driver3D::CTexture* texture);
  void wrapPoolTargets();
  // Argument index as a texture: a "CRefCounter" value holding one; none
  // gives the bad-type report when required, else null.
  Driver3D::CTexture* toTextureArg(int index, const char* name, bool required) const;

  // Window-system calls (Sleep (0) of swapBuffers); none natively by default.
  void setPlatform(IViewerPlatform* platform) { m_platform = platform; }
  void yield();

  // Timeline natives and their helpers (demoapi_timeline.cpp).
  void addEvent(Util::CLuaState& state);
  void requestStop() { m_stopRequested = true; }
  // The body of drawScene (preDraw false) and preDrawScene (true).
  void renderScene(Util::CLuaState& state, bool preDraw);

 private:
  struct TByPriority {
    bool operator()(const Util::CSmartPtr<CDemoEvent>& a, const Util::CSmartPtr<CDemoEvent>& b) const {
      return a->priority < b->priority;
    }
  };
  struct TTargetValue {
    Util::CObsPtr<Driver3D::CTexture> texture;
    CLuaObject value;
  };

  using TEventList = std::vector<Util::CSmartPtr<CDemoEvent>>;

  void removeExpiredEvents(double t);
  void tickFrame(double t);
  void tickStopFrame(double date, size_t nextJumped);
  // Calls the event's tick as at `date` (start <= date <= end).
  void tickAt(CDemoEvent& event, double date);

  CRscUploadListener m_listener;
  CLuaObject m_api;
  Util::CObsPtr<Engine::CSceneRenderContext> m_renderContext;
  double m_lastTime = 0.0;
  bool m_beforeStart = true;
  bool m_soundEnabled = false;
  bool m_soundStarted = false;
  float m_aspectRatio = 4.0f / 3.0f;
  std::vector<Util::CSmartPtr<CDemoEvent>> m_events;
  uint32_t m_cursor = 0;
  bool m_stopRequested = false;
  std::list<TTargetValue> m_targetValues;
  std::multiset<Util::CSmartPtr<CDemoEvent>, TByPriority> m_active;
  uint64_t m_activations = 0;
  TEventList m_jumped;     // begun and ended since the previous update; kept to spare allocations
  TEventList m_stopFrame;  // the events ticked after a jumped stop
  const TDemoMusic* m_music = nullptr;
  IViewerPlatform* m_platform = nullptr;  // the music side registered by init
};
