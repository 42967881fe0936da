/*
 * Keeps one sound device, made of a mixer that holds the streams and an output that pulls blocks
 * from it. Calls that use the device take g_lock, work through the mixer and leave their outcome
 * in the calling thread's error code. The usual order is BASS_Init, BASS_StreamCreateFile, then
 * BASS_ChannelPlay, which wakes the output; a decoding stream is read with BASS_ChannelGetData
 * instead. The mixer's lock is taken inside g_lock, so code running under the mixer's lock must
 * not call back into these functions.
 */
#include "audio/bass.h"

#include <mutex>
#include <new>

#include "audio/mixer.h"
#include "audio/output.h"

namespace {

using Audio::CMixer;

// Each thread reads the code of its own last call.
thread_local int t_error = BASS_OK;

// FALSE is also 0, so BASS_StreamCreateFile can return this directly as its failed handle. Calls
// that fail with all bits set call it for the code and then return their own value.
BOOL fail(int code) {
  t_error = code;
  return FALSE;
}

BOOL succeed() {
  t_error = BASS_OK;
  return TRUE;
}

// The initialised device: the mixer with every stream, and the output that
// pulls from it (declared after the mixer, so it stops first).
struct Device {
  // New streams are opened at this rate, since the mixer adds samples without converting between
  // rates.
  uint32_t freq = 0;
  // True from the beginning, so playing needs no BASS_Start after BASS_Init; BASS_Stop clears it.
  bool started = true;
  CMixer mixer;
  std::unique_ptr<Audio::IOutput> output;
};

// The device and the handle counter belong to the calling side's lock; the
// mixer has its own, shared with the output thread.
std::mutex g_lock;
std::unique_ptr<Device> g_device;
// Handles are never reused in a process, so a stale handle stays unknown.
uint32_t g_lastHandle = 0;

// Not owned, so it must outlive its use here; null selects the platform's driver.
Audio::IOutputDriver* g_driver = nullptr;

constexpr uint32_t kMaxFreq = 192000;

// Skips 0, which BASS_StreamCreateFile returns on failure. The caller holds g_lock, which guards
// the counter.
uint32_t newHandle() {
  do {
    ++g_lastHandle;
  } while (g_lastHandle == 0 || g_lastHandle == 0xFFFFFFFFu);
  return g_lastHandle;
}

// The result of a channel operation as the caller sees it.
BOOL report(CMixer::Result result) {
  switch (result) {
    case CMixer::Result::ok:
      return succeed();
    case CMixer::Result::unknown:
      return fail(BASS_ERROR_HANDLE);
    // Covers both mismatches: playing a decoding stream, and reading data from a stream meant for
    // playing.
    case CMixer::Result::decodeOnly:
      return fail(BASS_ERROR_DECODE);
  }
  return fail(BASS_ERROR_UNKNOWN);
}

}  // namespace

namespace Audio {

// Takes effect at the next BASS_Init; a device already open keeps its output.
void setOutputDriver(IOutputDriver* driver) {
  std::lock_guard<std::mutex> guard(g_lock);
  g_driver = driver;
}

// Takes no lock, because BASS_Init calls it with g_lock held and a std::mutex cannot be locked
// twice by one thread.
IOutputDriver& outputDriver() { return g_driver ? *g_driver : platformOutputDriver(); }

}  // namespace Audio

BOOL BASS_Init(int device, DWORD freq, DWORD flags, void* win, const void* guid) {
  std::lock_guard<std::mutex> guard(g_lock);
  Audio::IOutputDriver& driver = Audio::outputDriver();
  const int count = driver.deviceCount();
  // With two wave devices, -1, 0, 1 and 2 are accepted.
  if (device < -1 || device > count) return fail(BASS_ERROR_DEVICE);
  if (g_device) return fail(BASS_ERROR_ALREADY);
  if (freq == 0 || freq > kMaxFreq) return fail(BASS_ERROR_FORMAT);
  if (device == -1 && count == 0) return fail(BASS_ERROR_DRIVER);
  try {
    // Built in a local and moved to g_device only when the output is open, so a failure or an
    // exception leaves no half-made device behind.
    auto created = std::make_unique<Device>();
    created->freq = freq;
    if (device == 0) {
      created->output = Audio::openSilentOutput(freq, created->mixer);
    } else {
      // The driver counts its devices from 0: device 1 here is its 0, while -1 passes unchanged as
      // the default.
      const int code = driver.open(device == -1 ? -1 : device - 1, freq, created->mixer, created->output);
      if (code != BASS_OK) return fail(code);
    }
    g_device = std::move(created);
  } catch (const std::bad_alloc&) {
    return fail(BASS_ERROR_MEM);
  } catch (...) {
    return fail(BASS_ERROR_UNKNOWN);
  }
  return succeed();
}

int BASS_ErrorGetCode() { return t_error; }

// Only allows playing again. Streams halted by BASS_Stop stay stopped until BASS_ChannelPlay is
// called for them.
BOOL BASS_Start() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device) return fail(BASS_ERROR_INIT);
  g_device->started = true;
  return succeed();
}

BOOL BASS_Stop() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device) return fail(BASS_ERROR_INIT);
  // Streams are stopped before the halt, so a block pulled in between finds nothing playing.
  g_device->mixer.stopAll();
  g_device->output->halt();
  g_device->started = false;
  return succeed();
}

BOOL BASS_Free() {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device) return fail(BASS_ERROR_INIT);
  g_device.reset();
  return succeed();
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD flags) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device) return fail(BASS_ERROR_INIT);
  if (!file) return fail(BASS_ERROR_FILEOPEN);
  try {
    Audio::Mp3Origin origin;
    origin.inMemory = mem != FALSE;
    if (origin.inMemory) {
      origin.memory = static_cast<const uint8_t*>(file);
    } else {
      origin.fileName = static_cast<const char*>(file);
      origin.offset = offset;
    }
    origin.length = length;
    int code = BASS_OK;
    auto source = Audio::CMp3Source::open(origin, g_device->freq, (flags & BASS_STREAM_PRESCAN) != 0, code);
    if (!source) return fail(code);
    // Taken only after the source has opened, so a failed open uses up no handle.
    const uint32_t handle = newHandle();
    g_device->mixer.add(handle, std::move(source), (flags & BASS_STREAM_DECODE) != 0);
    succeed();
    return handle;
  } catch (const std::bad_alloc&) {
    return fail(BASS_ERROR_MEM);
  }
}

BOOL BASS_StreamFree(HSTREAM handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device || !g_device->mixer.remove(handle)) return fail(BASS_ERROR_HANDLE);
  return succeed();
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device || !g_device->mixer.contains(handle)) return fail(BASS_ERROR_HANDLE);
  if (!g_device->started) return fail(BASS_ERROR_START);
  const CMixer::Result result = g_device->mixer.play(handle, restart != FALSE);
  // Woken after the mixer has marked the stream, so that the output finds it playing when it
  // pulls.
  if (result == CMixer::Result::ok) g_device->output->wake();
  return report(result);
}

BOOL BASS_ChannelStop(DWORD handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device) return fail(BASS_ERROR_HANDLE);
  return report(g_device->mixer.stop(handle));
}

// An unknown handle also reads as stopped; only the error code tells the two apart.
DWORD BASS_ChannelIsActive(DWORD handle) {
  std::lock_guard<std::mutex> guard(g_lock);
  if (!g_device || !g_device->mixer.contains(handle)) {
    fail(BASS_ERROR_HANDLE);
    return BASS_ACTIVE_STOPPED;
  }
  succeed();
  return g_device->mixer.isPlaying(handle) ? BASS_ACTIVE_PLAYING : BASS_ACTIVE_STOPPED;
}

namespace {

// Length or position of a channel in bytes of its decoded data.
QWORD channelBytes(DWORD handle, DWORD mode, bool position) {
  std::lock_guard<std::mutex> guard(g_lock);
  uint64_t length = 0, at = 0;
  int channels = 0;
  if (mode != BASS_POS_BYTE) {
    fail(BASS_ERROR_ILLPARAM);
    return ~QWORD(0);
  }
  if (!g_device || !g_device->mixer.describe(handle, length, at, channels)) {
    fail(BASS_ERROR_HANDLE);
    return ~QWORD(0);
  }
  succeed();
  // The mixer counts frames, the caller bytes: 44100 stereo frames give 44100 * 2 * 2 = 176400.
  return (position ? at : length) * static_cast<QWORD>(channels) * sizeof(int16_t);
}

}  // namespace

QWORD BASS_ChannelGetLength(DWORD handle, DWORD mode) { return channelBytes(handle, mode, false); }

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) { return channelBytes(handle, mode, true); }

DWORD BASS_ChannelGetData(DWORD handle, void* buffer, DWORD length) {
  std::lock_guard<std::mutex> guard(g_lock);
  uint64_t total = 0, at = 0;
  int channels = 0;
  if (!g_device || !g_device->mixer.describe(handle, total, at, channels)) {
    fail(BASS_ERROR_HANDLE);
    return ~DWORD(0);
  }
  // Only whole frames are read: 10 bytes of stereo make 2 frames, so at most 8 bytes come back.
  // g_lock stays held since describe, so the stream and its channel count cannot change in
  // between.
  const size_t frames = length / (sizeof(int16_t) * static_cast<size_t>(channels));
  size_t done = 0;
  const CMixer::Result result = g_device->mixer.readDecoded(handle, static_cast<int16_t*>(buffer), frames, done);
  if (result != CMixer::Result::ok) {
    report(result);
    return ~DWORD(0);
  }
  // No data means the end only if some was asked for; a buffer smaller than one frame succeeds
  // with 0 bytes.
  if (done == 0 && frames > 0) {
    fail(BASS_ERROR_ENDED);
    return ~DWORD(0);
  }
  succeed();
  return static_cast<DWORD>(done * sizeof(int16_t) * static_cast<size_t>(channels));
}
