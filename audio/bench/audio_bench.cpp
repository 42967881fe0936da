// Audio layer figures (run by hand; needs sox and lame on PATH):
//   decode speed in times real time, through the layer and with libmpg123
//   used directly on the same file, and their ratio;
//   CPU time of the playback work (decode and mix, as the output thread does
//   it in 40 ms blocks) per second of audio.
// Prints "BENCH <name> <value> <unit>" lines (medians of 7 runs; the two decoders alternate).
#include <mpg123.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "audio/bass.h"
#include "bench/bench_timing.h"
#include "audio/mixer.h"

namespace {

constexpr int kRuns = 7;
constexpr double kRate = 44100;

// Frames decoded by libmpg123 on its own, as the layer sets it up.
size_t decodeDirect(const std::string& path) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_format_none(h);
  mpg123_format(h, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16);
  mpg123_open(h, path.c_str());
  std::vector<unsigned char> buffer(4096 * 4);
  size_t frames = 0, done = 0;
  int result;
  while ((result = mpg123_read(h, buffer.data(), buffer.size(), &done)) == MPG123_OK || result == MPG123_NEW_FORMAT)
    frames += done / 4;
  frames += done / 4;
  mpg123_close(h);
  mpg123_delete(h);
  return frames;
}

size_t decodeLayer(const std::string& path) {
  HSTREAM s = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_DECODE);
  std::vector<int16_t> buffer(4096 * 2);
  size_t frames = 0;
  for (;;) {
    DWORD got = BASS_ChannelGetData(s, buffer.data(), 4096 * 4);
    if (got == ~DWORD(0) || got == 0) break;
    frames += got / 4;
  }
  BASS_StreamFree(s);
  return frames;
}

// Thread CPU seconds of rendering the whole stream in 40 ms blocks.
double playbackCpu(const std::string& path, double& audioSeconds) {
  Audio::CMixer mixer;
  int error = 0;
  Audio::Mp3Origin origin;
  origin.fileName = path;
  mixer.add(1, Audio::CMp3Source::open(origin, 44100, true, error), false);
  mixer.play(1, false);
  double cpu = 0;
  size_t blocks = 0;
  std::thread([&] {
    std::vector<int16_t> out(1764 * 2);
    timespec a{}, b{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
    while (mixer.render(out.data(), 1764)) ++blocks;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
    cpu = (b.tv_sec - a.tv_sec) + (b.tv_nsec - a.tv_nsec) * 1e-9;
  }).join();
  audioSeconds = blocks * 1764 / kRate;
  return cpu;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path = argc > 1 ? argv[1] : "";
  if (path.empty()) {
    // 60 s of stereo: sweeping tones over quiet noise, 192 kbit/s.
    path = "/tmp/audio_bench.mp3";
    const std::string make =
        "sox -q -n -r 44100 -b 16 -c 2 /tmp/audio_bench.wav synth 60 sine 200-2000 pinknoise gain -6 && "
        "lame --quiet -b 192 /tmp/audio_bench.wav " +
        path;
    if (std::system(make.c_str()) != 0) {
      std::fprintf(stderr, "could not make the test MP3 (sox, lame)\n");
      return 1;
    }
  }
  BASS_Init(0, 44100, 0, nullptr, nullptr);
  size_t framesDirect = 0, framesLayer = 0;
  const Bench::TPair t = Bench::alternate(
      kRuns, [&] { framesDirect = decodeDirect(path); }, [&] { framesLayer = decodeLayer(path); });
  BASS_Free();
  const double direct = framesDirect / kRate / t.a, layer = framesLayer / kRate / t.b;
  if (framesDirect != framesLayer) std::fprintf(stderr, "frame counts differ: %zu %zu\n", framesDirect, framesLayer);
  std::vector<double> cpu;
  for (int run = 0; run < kRuns; ++run) {
    double audio = 0;
    const double used = playbackCpu(path, audio);
    cpu.push_back(used / audio * 1000.0);
  }
  Bench::report("decode_speed_layer", layer, "x_realtime");
  Bench::report("decode_speed_libmpg123", direct, "x_realtime");
  Bench::report("decode_speed_ratio", layer / direct, "ratio");
  Bench::report("playback_cpu_per_audio_second", Bench::median(cpu), "ms");
  return 0;
}
