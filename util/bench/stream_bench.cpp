// Serialisation throughput of CMemoryStream next to a plain memcpy of the
// same bytes: a 64 MB float array written and read as one block (the form
// vertex data and bitmaps take) and one float per call (the form of a record's
// fields). Each figure is the median of several repetitions; a block form and
// memcpy are timed alternately.
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "bench/bench_timing.h"
#include "util/memory_stream.h"

namespace {

constexpr size_t kFloats = 16u << 20;  // 64 MB
constexpr int kRepetitions = 7;
constexpr double kMegabytes = double(kFloats * sizeof(float)) / (1024.0 * 1024.0);

// Median MB/s of run over the repetitions (after one warm-up run).
double megabytesPerSecond(const std::function<void()>& run) {
  run();
  return kMegabytes / Bench::medianSeconds(kRepetitions, run);
}

// Median MB/s of run and of copy (the same bytes by memcpy), timed alternately after a warm-up.
Bench::TPair megabytesPerSecond(const std::function<void()>& run, const std::function<void()>& copy) {
  run();
  copy();
  const Bench::TPair t = Bench::alternate(kRepetitions, run, copy);
  return {kMegabytes / t.a, kMegabytes / t.b};
}

}  // namespace

int main() {
  std::vector<float> source(kFloats);
  for (size_t i = 0; i < kFloats; ++i) source[i] = float(i) * 0.5f;
  std::vector<float> target(kFloats);
  const size_t bytes = kFloats * sizeof(float);

  std::vector<float> copied(kFloats);
  const auto copy = [&] { std::memcpy(copied.data(), source.data(), bytes); };

  // Writing reuses the stream's buffer: reset keeps its capacity.
  Util::CMemoryStream out(true);
  const Bench::TPair writeBlock = megabytesPerSecond(
      [&] {
        out.reset(true);
        out.serialVector(source);
      },
      copy);
  double writePerFloat = megabytesPerSecond([&] {
    out.reset(true);
    for (float& f : source) out.serial(f);
  });

  std::vector<uint8_t> stored;
  out.swapBuffer(stored);
  Util::CMemoryStream in(false);
  in.swapBuffer(stored);
  const Bench::TPair readBlock = megabytesPerSecond(
      [&] {
        in.seek(0);
        in.serial(target.data(), bytes);
      },
      copy);
  double readPerFloat = megabytesPerSecond([&] {
    in.seek(0);
    for (float& f : target) in.serial(f);
  });
  if (target != source) {
    std::fprintf(stderr, "stream_bench: data read back differs\n");
    return 1;
  }

  Bench::report("memcpy_64MB", writeBlock.b, "MB/s");
  Bench::report("stream_write_block_64MB", writeBlock.a, "MB/s");
  Bench::report("stream_read_block_64MB", readBlock.a, "MB/s");
  Bench::report("stream_write_per_float_64MB", writePerFloat, "MB/s");
  Bench::report("stream_read_per_float_64MB", readPerFloat, "MB/s");
  Bench::report("stream_write_block_vs_memcpy", writeBlock.a / writeBlock.b, "ratio");
  Bench::report("stream_read_block_vs_memcpy", readBlock.a / readBlock.b, "ratio");
  return 0;
}
