// Serialisation throughput of CMemoryStream next to a plain memcpy of the
// same bytes: a 64 MB float array written and read as one block (the form
// vertex data and bitmaps take) and one float per call (the form of a record's
// fields). Each figure is the median of several repetitions.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "util/memory_stream.h"

namespace {

constexpr size_t kFloats = 16u << 20;  // 64 MB
constexpr int kRepetitions = 7;
constexpr double kMegabytes = double(kFloats * sizeof(float)) / (1024.0 * 1024.0);

// Median MB/s of run over the repetitions (after one warm-up run).
double megabytesPerSecond(const std::function<void()>& run) {
  run();
  std::vector<double> rates;
  for (int i = 0; i < kRepetitions; ++i) {
    auto start = std::chrono::steady_clock::now();
    run();
    std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    rates.push_back(kMegabytes / seconds.count());
  }
  std::nth_element(rates.begin(), rates.begin() + kRepetitions / 2, rates.end());
  return rates[kRepetitions / 2];
}

void report(const char* name, double value, const char* unit) { std::printf("BENCH %s %.3f %s\n", name, value, unit); }

}  // namespace

int main() {
  std::vector<float> source(kFloats);
  for (size_t i = 0; i < kFloats; ++i) source[i] = float(i) * 0.5f;
  std::vector<float> target(kFloats);
  const size_t bytes = kFloats * sizeof(float);

  double memcpyRate = megabytesPerSecond([&] {
    std::memcpy(target.data(), source.data(), bytes);
  });

  // Writing reuses the stream's buffer: reset keeps its capacity.
  Util::CMemoryStream out(true);
  double writeBlock = megabytesPerSecond([&] {
    out.reset(true);
    out.serialVector(source);
  });
  double writePerFloat = megabytesPerSecond([&] {
    out.reset(true);
    for (float& f : source) out.serial(f);
  });

  std::vector<uint8_t> stored;
  out.swapBuffer(stored);
  Util::CMemoryStream in(false);
  in.swapBuffer(stored);
  double readBlock = megabytesPerSecond([&] {
    in.seek(0);
    in.serial(target.data(), bytes);
  });
  double readPerFloat = megabytesPerSecond([&] {
    in.seek(0);
    for (float& f : target) in.serial(f);
  });
  if (target != source) {
    std::fprintf(stderr, "stream_bench: data read back differs\n");
    return 1;
  }

  report("memcpy_64MB", memcpyRate, "MB/s");
  report("stream_write_block_64MB", writeBlock, "MB/s");
  report("stream_read_block_64MB", readBlock, "MB/s");
  report("stream_write_per_float_64MB", writePerFloat, "MB/s");
  report("stream_read_per_float_64MB", readPerFloat, "MB/s");
  report("stream_write_block_vs_memcpy", writeBlock / memcpyRate, "ratio");
  report("stream_read_block_vs_memcpy", readBlock / memcpyRate, "ratio");
  return 0;
}
