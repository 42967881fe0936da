#include "app/demo_player.h"

#include <lua.hpp>

#include <algorithm>

#include "app/demoapi.h"
#include "app/device_event_lines.h"
#include "app/viewer_platform.h"
#include "engine/scene_render_context.h"
#include "util/log.h"
#include "util/lua_state.h"
#include "sl/shading_context.h"
#include "sl/specular_cube_map.h"

namespace {

const TDemoMusic* g_demoMusic = nullptr;

}  // namespace

void setDemoMusic(const TDemoMusic* music) { g_demoMusic = music; }
const TDemoMusic* getDemoMusic() { return g_demoMusic; }

// ---------------------------------------------------------------------------
// Resource events

namespace {
void logEvent(App::EDeviceEvent event) { Util::log("%s", App::deviceEventLine(event)); }
}  // namespace

void CDemoPlayer::CRscUploadListener::onTextureCreated() { logEvent(App::EDeviceEvent::TextureCreated); }
void CDemoPlayer::CRscUploadListener::onTextureUploaded() { logEvent(App::EDeviceEvent::TextureUploaded); }
void CDemoPlayer::CRscUploadListener::onCubeTextureUploaded() {}
void CDemoPlayer::CRscUploadListener::onPixelShaderCreated() { logEvent(App::EDeviceEvent::PixelShaderCreated); }
void CDemoPlayer::CRscUploadListener::onVertexShaderCreated() { logEvent(App::EDeviceEvent::VertexShaderCreated); }
void CDemoPlayer::CRscUploadListener::onPixelShaderCompiled() { logEvent(App::EDeviceEvent::PixelShaderCompiled); }
void CDemoPlayer::CRscUploadListener::onVertexShaderCompiled() { logEvent(App::EDeviceEvent::VertexShaderCompiled); }
void CDemoPlayer::CRscUploadListener::onDriverVertexBufferCreated() {
  logEvent(App::EDeviceEvent::DriverVertexBufferCreated);
}
void CDemoPlayer::CRscUploadListener::onDriverIndexBufferCreated() {
  logEvent(App::EDeviceEvent::DriverIndexBufferCreated);
}
void CDemoPlayer::CRscUploadListener::onOcclusionQueryCreated() { logEvent(App::EDeviceEvent::OcclusionQueryCreated); }

// ---------------------------------------------------------------------------
// Life cycle

void CDemoPlayer::init(Util::CLuaState& state, float aspectRatio, bool soundEnabled,
                       Engine::CSceneRenderContext& context) {
  m_api = state.getGlobals().createSubtable("demoapi");
  m_api.registerApi(kDemoApiCount, kDemoApi, this, true);
  m_music = g_demoMusic;
  if (m_music) m_api.registerApi(m_music->apiCount, m_music->api, this, true);
  m_renderContext = &context;
  m_aspectRatio = aspectRatio;
  m_soundEnabled = soundEnabled;
  if (m_soundEnabled && m_music && m_music->startSound) m_music->startSound(*this);
}

void CDemoPlayer::start() {
  // The light passes' lookup textures, then the specular cube maps in the
  // shading context's empty slots, both uploaded to the driver.
  Engine::CSceneRenderContext* context = m_renderContext.get();
  if (context) context->createDefaultTextures();
  // The images the script's tex functions made (in init and demo), before
  // the show; those its start () makes follow (uploadStartImages).
  if (context) context->uploadScriptTextures(true);
  if (context && context->driver) SL::buildSpecularCubeMaps(context->shadingContext, context->driver);
  std::stable_sort(
      m_events.begin(), m_events.end(),
      [](const Util::CSmartPtr<CDemoEvent>& a, const Util::CSmartPtr<CDemoEvent>& b) { return a->start < b->start; });
  m_cursor = 0;
  m_beforeStart = false;
  if (Driver3D::IDriver* driver = getDriver()) driver->addEventListener(&m_listener);
}

void CDemoPlayer::uploadStartImages() {
  if (Engine::CSceneRenderContext* context = m_renderContext.get()) context->uploadScriptTextures();
}

void CDemoPlayer::prepareBloom() {
  Engine::CSceneRenderContext* context = m_renderContext.get();
  Driver3D::IDriver* driver = getDriver();
  if (!context || !driver) return;
  // The composite is drawn exactly as the show's bloom draws it (its depth
  // written too), so that the show's first bloom finds everything made: what
  // it leaves on the target is for the start's clear to cover. The rest goes
  // back as it was, also after an error.
  Driver3D::CRenderTargets targets;
  driver->getRenderTargets(targets);
  Util::CMatrix34 world;
  driver->getWorldMatrix(world);
  const bool sceneEnded = driver->isSceneEnded();
  try {
    context->prepareBloom(context->bloomSize);
  } catch (const std::exception& error) {
    // A bloom that cannot be made now fails again, as the script's error,
    // when used.
    Util::log("Bloom filter not prepared : %s", error.what());
    if (sceneEnded && !driver->isSceneEnded()) driver->endScene();
  }
  driver->setRenderTargets(targets);
  driver->setWorldMatrix(world);
}

void CDemoPlayer::reset() {
  m_active.clear();
  m_events.clear();
  m_cursor = 0;
  m_beforeStart = true;
  m_lastTime = -1.0;
  Driver3D::IDriver* driver = getDriver();
  if (driver && driver->hasEventListener(&m_listener)) driver->removeEventListener(&m_listener);
}

CDemoPlayer::~CDemoPlayer() {
  // A function the script kept (a coroutine, a callback, a finalizer) must not
  // reach the player from here on, nor a name still in `demoapi`.
  detachObservers();
  reset();
  if (m_api.isValid()) {
    m_api.registerApi(kDemoApiCount, kDemoApi, nullptr, false);
    if (m_music) m_api.registerApi(m_music->apiCount, m_music->api, nullptr, false);
  }
  if (m_soundEnabled && m_soundStarted && m_music && m_music->stopSound) m_music->stopSound(*this);
  m_soundStarted = false;
}

SL::CShadingContext* CDemoPlayer::getShadingContext() const {
  Engine::CSceneRenderContext* context = m_renderContext.get();
  return context ? &context->shadingContext : nullptr;
}

Driver3D::IDriver* CDemoPlayer::getDriver() const {
  Engine::CSceneRenderContext* context = m_renderContext.get();
  return context ? context->driver : nullptr;
}

void* CDemoPlayer::getWindowHandle() const {
  Driver3D::IDriver* driver = getDriver();
  Driver3D::CDrvWnd* window = driver ? driver->getWindow() : nullptr;
  return window ? window->window : nullptr;
}

void CDemoPlayer::yield() {
  if (m_platform) m_platform->yield();
}

CDemoPlayer& CDemoPlayer::fromUpvalue(const Util::CLuaState& state) {
  CDemoPlayer* player = static_cast<CDemoPlayer*>(state.getUpvalueTarget(1));
  if (!player) state.raiseError("demoapi called after its demo player was deleted");
  return *player;
}

// ---------------------------------------------------------------------------
// Timeline

// An update stands for the time since the previous one. The events begun and
// ended in that time (a long frame, frames skipped while the window was
// minimised) are ticked once each at their ends, in the order of their ends
// (equal ends: priority, then activation), so that what their ticks do
// (stopDemo) still happens, and in the order it would have; then the active
// events are ticked at t in priority order. An event that ended at or before
// the previous update (time went back, added late) is never ticked.
void CDemoPlayer::update(double t) {
  const double previous = m_lastTime;
  if (t < previous) {
    // Time went backwards: activate again from the first event.
    m_cursor = 0;
    m_active.clear();
  }
  m_lastTime = t;
  removeExpiredEvents(t);  // active before and ended now: no further tick
  m_jumped.clear();
  while (m_cursor < m_events.size() && m_events[m_cursor]->start <= t) {
    const Util::CSmartPtr<CDemoEvent>& event = m_events[m_cursor++];
    event->activation = m_activations++;
    if (event->end > t)
      m_active.insert(event);  // after the events of equal priority
    else if (event->end > previous)
      m_jumped.push_back(event);
  }
  tickFrame(t);
}

void CDemoPlayer::removeExpiredEvents(double t) {
  for (auto it = m_active.begin(); it != m_active.end();) {
    if ((*it)->end <= t)
      it = m_active.erase(it);
    else
      ++it;
  }
}

namespace {

bool byPriority(const Util::CSmartPtr<CDemoPlayer::CDemoEvent>& a, const Util::CSmartPtr<CDemoPlayer::CDemoEvent>& b) {
  return a->priority != b->priority ? a->priority < b->priority : a->activation < b->activation;
}

bool byEnd(const Util::CSmartPtr<CDemoPlayer::CDemoEvent>& a, const Util::CSmartPtr<CDemoPlayer::CDemoEvent>& b) {
  return a->end != b->end ? a->end < b->end : byPriority(a, b);
}

}  // namespace

void CDemoPlayer::tickFrame(double t) {
  SL::CShadingContext* shading = getShadingContext();
  if (shading) shading->time = t;
  if (m_active.empty() && m_jumped.empty()) return;
  Util::CLuaState* state = m_api.getState();
  if (!state) return;
  lua_State* L = state->getStatePointer();
  Util::CLuaStackBalance balance(L, lua_gettop(L));
  std::sort(m_jumped.begin(), m_jumped.end(), byEnd);
  for (size_t i = 0; i < m_jumped.size(); ++i) {
    const bool stopped = m_stopRequested;
    tickAt(*m_jumped[i], m_jumped[i]->end);
    if (!stopped && m_stopRequested) {
      tickStopFrame(m_jumped[i]->end, i + 1);
      return;
    }
  }
  for (const Util::CSmartPtr<CDemoEvent>& event : m_active) tickAt(*event, t);
  if (shading) shading->time = t;
}

// A stop asked for at a jumped event's end ends the show there: the rest of
// the frame is the frame of that date. The jumped events ending with it are
// still ticked at their ends first, as every event jumped over whole comes
// before the events that run on; then the events running at it (begun before
// it, not yet ticked: jumped ones ending after it, active ones) are ticked at
// it in priority order, as a stop asked for in any tick lets the frame's later
// ticks run; those begun at or after it never are.
void CDemoPlayer::tickStopFrame(double date, size_t nextJumped) {
  size_t next = nextJumped;
  for (; next < m_jumped.size() && m_jumped[next]->end <= date; ++next) tickAt(*m_jumped[next], m_jumped[next]->end);
  m_stopFrame.clear();
  for (size_t i = next; i < m_jumped.size(); ++i)
    if (m_jumped[i]->start < date) m_stopFrame.push_back(m_jumped[i]);
  for (const Util::CSmartPtr<CDemoEvent>& event : m_active)
    if (event->start < date) m_stopFrame.push_back(event);
  std::sort(m_stopFrame.begin(), m_stopFrame.end(), byPriority);
  for (const Util::CSmartPtr<CDemoEvent>& event : m_stopFrame) tickAt(*event, date);
}

void CDemoPlayer::tickAt(CDemoEvent& event, double date) {
  SL::CShadingContext* shading = getShadingContext();
  lua_State* L = m_api.getState()->getStatePointer();
  const double local = date - event.start;
  const double progress = local / (event.end - event.start);
  const double savedLocalTime = shading ? shading->localTime : 0.0;
  if (shading) {
    shading->time = date;
    shading->localTime = progress;
  }
  lua_checkstack(L, 3);
  event.object.push();
  lua_pushnumber(L, progress);
  lua_pushnumber(L, local);
  event.tick.callScript(3, 0);
  if (shading) shading->localTime = savedLocalTime;
}

// ---------------------------------------------------------------------------
// The table `demoapi`

const CLuaObject::TApiEntry kDemoApi[] = {
    {"addEvent", DemoApi::addEvent},
    {"stopDemo", DemoApi::stopDemo},
    {"loadScene", DemoApi::loadScene},
    {"setSkyScene", DemoApi::setSkyScene},
    {"setSceneFog", DemoApi::setSceneFog},
    {"fxSimStep", DemoApi::fxSimStep},
    {"drawScene", DemoApi::drawScene},
    {"preDrawScene", DemoApi::preDrawScene},
    {"clearBuffers", DemoApi::clearBuffers},
    {"swapBuffers", DemoApi::swapBuffers},
    {"bloomFilter", DemoApi::bloomFilter},
    {"reserveScreenSizedRT", DemoApi::reserveScreenSizedRT},
    {"reservePow2RT2D", DemoApi::reservePow2RT2D},
    {"reservePow2RTCubic", DemoApi::reservePow2RTCubic},
    {"allocScreenSizedRT", DemoApi::allocScreenSizedRT},
    {"allocPow2RT2D", DemoApi::allocPow2RT2D},
    {"freeRT", DemoApi::freeRT},
    {"isRTLost", DemoApi::isRTLost},
    {"setRT", DemoApi::setRT},
    {"getRT", DemoApi::getRT},
    {"supportRTFormat", DemoApi::supportRTFormat},
};
const int kDemoApiCount = sizeof(kDemoApi) / sizeof(kDemoApi[0]);
