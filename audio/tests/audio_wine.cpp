// The audio layer over Wine's wave output. Run with an ALSA configuration:
//   audio_wine sink CAPTURE  the default device is a file sink writing CAPTURE:
//                            streams played to their end land there unchanged
//   audio_wine none          no device: init codes, the no-sound device
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/bass.h"
#include "audio/tests/audio_test_data.h"
#include "tests/wine_check.h"

using namespace AudioTest;
using WineCheck::check;

namespace {

// File names as the program sees them: relative, Windows syntax.
const char* const kStereo = "audio_test_data\\stereo.mp3";
const char* const kMono = "audio_test_data\\mono.mp3";

// Checks a call's result and the error code it left.
void expect(bool result, bool wanted, int wantedCode, const std::string& what) {
  const int got = BASS_ErrorGetCode();
  check(result == wanted && got == wantedCode, what + " (code " + std::to_string(got) + ")");
}

bool waitForEnd(HSTREAM s, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 10) {
    if (BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED) return true;
    Sleep(10);
  }
  return false;
}

Samples decodeFile(const char* name) { return decodeAll(BASS_StreamCreateFile(FALSE, name, 0, 0, BASS_STREAM_DECODE)); }

// Finds a decode (stereo after upmixing) in the captured output from frame
// `from` on. The capture may hold silence where the device ran dry (before
// the first play, while a stream was stopped): runs of zero frames in the
// capture that the decode does not have are skipped. Returns the frame after
// the decode, or 0 when it is not there.
size_t findIn(const Samples& capture, size_t from, const Samples& stereo, int tolerance, const std::string& what) {
  const size_t frames = capture.size() / 2, wanted = stereo.size() / 2;
  auto zero = [&](size_t j) { return capture[2 * j] == 0 && capture[2 * j + 1] == 0; };
  auto matches = [&](size_t j, size_t i) {
    return std::abs(capture[2 * j] - stereo[2 * i]) <= tolerance &&
           std::abs(capture[2 * j + 1] - stereo[2 * i + 1]) <= tolerance;
  };
  size_t i = 0, j = from, skipped = 0;
  while (i < wanted && j < frames) {
    if (matches(j, i)) {
      ++i;
      ++j;
    } else if (zero(j)) {
      ++j;
      ++skipped;
    } else {
      break;
    }
  }
  check(i == wanted, what + ": " + std::to_string(i) + " of " + std::to_string(wanted) + " frames, " +
                         std::to_string(skipped) + " silent frames between");
  return i == wanted ? j : 0;
}

Samples upmix(const Samples& mono) {
  Samples out(mono.size() * 2);
  for (size_t i = 0; i < mono.size(); ++i) out[2 * i] = out[2 * i + 1] = mono[i];
  return out;
}

void sink(const char* capturePath) {
  check(waveOutGetNumDevs() == 1, "the file sink is one wave output device");
  expect(BASS_Init(2, 44100, 0, nullptr, nullptr), false, BASS_ERROR_DEVICE, "device 2 is invalid");
  expect(BASS_Init(-1, 44100, 0, nullptr, nullptr), true, BASS_OK, "default device opens");
  expect(BASS_Init(-1, 44100, 0, nullptr, nullptr), false, BASS_ERROR_ALREADY, "second init refused");
  BASS_Start();

  const Samples stereo = decodeFile(kStereo), mono = upmix(decodeFile(kMono));
  HSTREAM s = BASS_StreamCreateFile(FALSE, kStereo, 0, 0, BASS_STREAM_PRESCAN);
  expect(s != 0, true, BASS_OK, "stream on the stereo file");
  // Played, stopped part way, played on: the output holds it unbroken.
  BASS_ChannelPlay(s, FALSE);
  Sleep(20);
  BASS_ChannelStop(s);
  const QWORD stoppedAt = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
  Sleep(50);
  check(BASS_ChannelGetPosition(s, BASS_POS_BYTE) == stoppedAt, "a stopped stream keeps its position");
  BASS_ChannelPlay(s, FALSE);
  check(waitForEnd(s, 30000), "stereo stream played to its end");
  check(BASS_ChannelGetPosition(s, BASS_POS_BYTE) == BASS_ChannelGetLength(s, BASS_POS_BYTE),
        "it ends at its prescanned length");

  HSTREAM m = BASS_StreamCreateFile(FALSE, kMono, 0, 0, BASS_STREAM_PRESCAN);
  BASS_ChannelPlay(m, FALSE);
  check(waitForEnd(m, 30000), "mono stream played to its end");
  Sleep(1000);  // the device plays what is still queued (a free drops it)
  check(BASS_StreamFree(m) && !BASS_StreamFree(m) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE, "free after free fails");
  check(!BASS_ChannelPlay(m, FALSE) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE, "a freed handle does not play");

  // Stop halts the output at once; streams play again after a start.
  check(BASS_ChannelPlay(s, TRUE), "played again from its start");
  Sleep(30);
  check(BASS_Stop() && BASS_ChannelIsActive(s) == BASS_ACTIVE_STOPPED, "stop halts every stream");
  expect(BASS_ChannelPlay(s, FALSE), false, BASS_ERROR_START, "no play while the output is stopped");
  check(BASS_Start() && BASS_ChannelPlay(s, FALSE), "start, then play again");
  Sleep(30);
  BASS_Stop();
  check(BASS_Free(), "device freed");
  check(!BASS_StreamFree(s) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE, "stream freed after the device fails quietly");
  check(!BASS_Free() && BASS_ErrorGetCode() == BASS_ERROR_INIT, "second free fails");

  // The output file: the stereo stream, then the mono one on both sides.
  const Samples capture = readRaw(capturePath);
  const Samples lame = readRaw("audio_test_data/stereo.lame.raw");
  check(!capture.empty(), "output captured");
  size_t next = findIn(capture, 0, stereo, 0, "captured stereo stream equals its decode");
  // What was captured is the decode to the sample, so the decode itself is held against lame's:
  // matching lame's output in the capture again would be ambiguous where a silent gap meets
  // samples within 1 of zero.
  bool nearLame = stereo.size() == lame.size();
  for (size_t k = 0; nearLame && k < stereo.size(); ++k) nearLame = std::abs(stereo[k] - lame[k]) <= 1;
  check(nearLame, "captured stereo stream equals lame's decode within 1");
  findIn(capture, next, mono, 0, "captured mono stream follows on both sides");
}

void none() {
  check(waveOutGetNumDevs() == 0, "no wave output device");
  expect(BASS_Init(-1, 44100, 0, nullptr, nullptr), false, BASS_ERROR_DRIVER, "default device: no driver");
  expect(BASS_Init(1, 44100, 0, nullptr, nullptr), false, BASS_ERROR_DEVICE, "device 1 is invalid");
  expect(BASS_Init(0, 44100, 0, nullptr, nullptr), true, BASS_OK, "no-sound device opens");
  BASS_Start();
  HSTREAM s = BASS_StreamCreateFile(FALSE, kMono, 0, 0, BASS_STREAM_PRESCAN);
  expect(s != 0, true, BASS_OK, "stream on the mono file");
  check(BASS_ChannelPlay(s, FALSE), "it plays");
  const DWORD start = GetTickCount();
  Sleep(300);
  const double seconds = BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 2.0 / 44100.0;
  const double elapsed = (GetTickCount() - start) / 1000.0;
  check(seconds > 0.2 && seconds < elapsed + 0.05,
        "it advances in real time: " + std::to_string(seconds) + " s in " + std::to_string(elapsed) + " s");
  check(!BASS_StreamFree(0x7777) && BASS_ErrorGetCode() == BASS_ERROR_HANDLE, "an unknown handle fails");
  BASS_Stop();
  BASS_Free();
  check(!BASS_StreamFree(s) && !BASS_ChannelStop(s), "stream calls after the device was freed fail quietly");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "sink") == 0) {
    std::remove(argv[2]);
    sink(argv[2]);
  } else if (argc >= 2 && std::strcmp(argv[1], "none") == 0) {
    none();
  } else {
    check(false, "usage: audio_wine sink CAPTURE | none");
  }
  return WineCheck::finish();
}
