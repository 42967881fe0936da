// CPU time of the wave output thread per second of audio, under Wine (run by
// hand, after audio_bench made /tmp/audio_bench.mp3). Wine needs an output
// device; the file sink of the tests gives one.
// (The file sink takes the audio about four times faster than real time.)
// Runs longer than the test harness allows (it ends Wine after 20 s), so
// start it directly:
//   HOME=build/audio/alsa_sink PULSE_SERVER=unix:/nonexistent \
//     WINEPREFIX=$PWD/build/wineprefix wine build/bin/audio_bench_wine.exe.so [FILE [PLAYS]]
// Prints "BENCH <name> <value> <unit>" (median of the plays, 3 by default).
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio/bass.h"
#include "bench/bench_timing.h"

namespace {

double toSeconds(const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime) * 1e-7; }

// User and kernel seconds of this process's thread named "audio output".
double outputThreadCpu() {
  double cpu = -1;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != GetCurrentProcessId()) continue;
    HANDLE thread = OpenThread(THREAD_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ThreadID);
    if (!thread) continue;
    PWSTR name = nullptr;
    if (SUCCEEDED(GetThreadDescription(thread, &name)) && name && lstrcmpW(name, L"audio output") == 0) {
      FILETIME created, ended, kernel, user;
      if (GetThreadTimes(thread, &created, &ended, &kernel, &user)) cpu = toSeconds(kernel) + toSeconds(user);
    }
    LocalFree(name);
    CloseHandle(thread);
  }
  CloseHandle(snapshot);
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "Z:\\tmp\\audio_bench.mp3";
  std::vector<double> perSecond;
  const int runs = argc > 2 ? atoi(argv[2]) : 3;
  for (int run = 0; run < runs; ++run) {
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
      std::fprintf(stderr, "no output device (code %d)\n", BASS_ErrorGetCode());
      return 1;
    }
    HSTREAM s = BASS_StreamCreateFile(FALSE, path, 0, 0, BASS_STREAM_PRESCAN);
    if (!s) {
      std::fprintf(stderr, "cannot open %s (code %d)\n", path, BASS_ErrorGetCode());
      return 1;
    }
    const double audio = BASS_ChannelGetLength(s, BASS_POS_BYTE) / 4.0 / 44100.0;
    const DWORD start = GetTickCount();
    BASS_ChannelPlay(s, FALSE);
    while (BASS_ChannelIsActive(s) == BASS_ACTIVE_PLAYING) Sleep(20);
    const double cpu = outputThreadCpu();
    std::fprintf(stderr, "run %d: %.1f s of audio in %.1f s, thread CPU %.3f s\n", run, audio,
                 (GetTickCount() - start) / 1000.0, cpu);
    perSecond.push_back(cpu / audio * 1000.0);
    BASS_Free();
  }
  Bench::report("wave_output_thread_cpu_per_audio_second", Bench::median(perSecond), "ms");
  return 0;
}
