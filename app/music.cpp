#include "app/music.h"

#include <lua.hpp>

#include <stdexcept>

#include "util/log.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"
#include "util/ref_counter.h"

CDemoPlayer::CMP3::~CMP3() {
  if (m_handle) BASS_StreamFree(m_handle);
}

bool CDemoPlayer::CMP3::open(const std::string& path, uint64_t offset) {
  m_handle = BASS_StreamCreateFile(FALSE, path.c_str(), offset, 0, BASS_STREAM_PRESCAN);
  return m_handle != 0;
}

namespace Music {

namespace {

// The log line of each BASS_Init failure code; other codes log nothing.
struct TInitError {
  int code;
  const char* line;
};
const TInitError kInitErrors[] = {
    {BASS_ERROR_MEM, "Bass init failed : There is insufficent memory. "},
    {BASS_ERROR_DRIVER, "Bass init failed : There is no available device driver... the device may already be in use. "},
    {BASS_ERROR_FORMAT,
     "Bass init failed : The specified format is not supported by the device. Try changing the freq and flags "
     "parameters. "},
    {BASS_ERROR_ALREADY,
     "Bass init failed : The device has already been initialized. You must call BASS_Free before you can initialize "
     "it again. "},
    {21, "Bass init failed : The device has no 3D support. "},
    {BASS_ERROR_DEVICE, "Bass init failed : The Sound device number specified is invalid. "},
    {BASS_ERROR_UNKNOWN, "Bass init failed : Unknown reason"},
};

// The default device, then the no-sound one.
constexpr int kDefaultDevice = -1;
constexpr int kNoSoundDevice = 0;

// Argument index as an MP3, else the bad-type report with "MP3".
CDemoPlayer::CMP3& mp3Arg(const Util::CLuaState& state, int index) {
  Util::CRefCounter* object = state.toRefCounted(index);
  auto* mp3 = dynamic_cast<CDemoPlayer::CMP3*>(object);
  if (!mp3) Util::throwBadArgType(state, index, "MP3");
  return *mp3;
}

const CLuaObject::TApiEntry kMusicApi[] = {
    {"loadMP3", &DemoApi::loadMP3},
    {"playMP3", &DemoApi::playMP3},
    {"stopMP3", &DemoApi::stopMP3},
};

const TDemoMusic kDemoMusic = {kMusicApi, static_cast<int>(sizeof(kMusicApi) / sizeof(kMusicApi[0])), &startSound,
                               &stopSound, &stopOutput};

}  // namespace

const TDemoMusic& demoMusic() { return kDemoMusic; }

uint64_t startOffset(double seconds) {
  if (!(seconds > 0.0)) return 0;
  const double bytes = seconds * kOutputRate;
  // 2^64 as a double: every value from it up has no uint64_t.
  if (bytes >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(bytes);
}

void startSound(CDemoPlayer& player) {
  void* window = player.getWindowHandle();
  if (!BASS_Init(kDefaultDevice, kOutputRate, 0, window, nullptr)) {
    const int code = BASS_ErrorGetCode();
    for (const TInitError& e : kInitErrors)
      if (e.code == code) Util::log("%s", e.line);
    Util::log("Couldn't initialize, sound, defaulting to no sound");
    BASS_Init(kNoSoundDevice, kOutputRate, 0, window, nullptr);
  }
  BASS_Start();
  player.setSoundStarted(true);
}

void stopSound(CDemoPlayer&) {
  BASS_Stop();
  BASS_Free();
}

void stopOutput() { BASS_Stop(); }

}  // namespace Music

namespace DemoApi {

int loadMP3(Util::CLuaState& state) {
  const int count = Util::checkArgCountRange(state, 1, 2);
  Util::checkStringArg(state, 1);
  lua_State* L = state.getStatePointer();
  const std::string path = lua_tostring(L, 1);
  uint64_t offset = 0;
  if (count == 2) {
    Util::checkNumberArg(state, 2);
    offset = Music::startOffset(lua_tonumber(L, 2));
  }
  Util::CSmartPtr<CDemoPlayer::CMP3> mp3(new CDemoPlayer::CMP3);
  if (CDemoPlayer::fromUpvalue(state).isSoundEnabled() && !mp3->open(path, offset))
    throw std::runtime_error("Unable to load " + path);
  state.pushRefCounted(mp3.get());
  return 1;
}

int playMP3(Util::CLuaState& state) {
  Util::checkArgCountRange(state, 1, 2);
  CDemoPlayer::CMP3& mp3 = Music::mp3Arg(state, 1);
  if (CDemoPlayer::fromUpvalue(state).isSoundEnabled()) BASS_ChannelPlay(mp3.getHandle(), FALSE);
  return 0;
}

int stopMP3(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  CDemoPlayer::CMP3& mp3 = Music::mp3Arg(state, 1);
  if (CDemoPlayer::fromUpvalue(state).isSoundEnabled()) BASS_ChannelStop(mp3.getHandle());
  return 0;
}

}  // namespace DemoApi
