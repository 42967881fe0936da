// Packed data archive decoding against the 7z command: the same archive of
// about 40 MB (text-like files and some incompressible data, LZMA2) is decoded
// in memory by CSevenZipDecoder, extracted by `7z x` and tested by `7z t`,
// each on one core. Prints MB/s of unpacked data and the ratios.
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "util/archive.h"

namespace fs = std::filesystem;

namespace {

// Text of words drawn from a fixed random vocabulary: compresses like scripts
// and scene text, about 3:1.
std::string makeText(size_t size, uint32_t seed) {
  uint32_t x = seed;
  auto next = [&x] { return x = x * 1664525u + 1013904223u; };
  std::vector<std::string> words(5000);
  for (std::string& w : words)
    for (uint32_t n = 2 + (next() >> 29); n--;) w += char('a' + (next() >> 16) % 26);
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    out += words[(next() >> 8) % words.size()];
    out += (next() >> 28) == 0 ? '\n' : ' ';
  }
  out.resize(size);
  return out;
}

std::string makeNoise(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  uint32_t x = seed;
  for (char& c : out) c = char((x = x * 1664525u + 1013904223u) >> 24);
  return out;
}

// Seconds of body, which must succeed.
double timed(const std::function<bool()>& body) {
  bool ok = true;
  const double t = Bench::seconds([&] { ok = body(); });
  if (!ok) {
    std::fprintf(stderr, "archive_bench: run failed\n");
    std::exit(1);
  }
  return t;
}

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main() {
  fs::path dir = fs::temp_directory_path() / ("archive_bench_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "src");

  size_t unpacked = 0;
  auto write = [&](const std::string& name, const std::string& bytes) {
    std::ofstream(dir / "src" / name, std::ios::binary) << bytes;
    unpacked += bytes.size();
  };
  for (int i = 0; i < 8; ++i) write("text" + std::to_string(i) + ".txt", makeText(4500000, 17 + i));
  for (int i = 0; i < 200; ++i) write("small" + std::to_string(i) + ".lua", makeText(1000 + 97 * i, 1000 + i));
  write("noise.bin", makeNoise(3000000, 5));

  std::string archive = (dir / "bench.7z").string();
  if (!run("cd '" + (dir / "src").string() + "' && 7z a -t7z -m0=LZMA2 -mx=5 -mmt=3 -bd '" + archive +
           "' . > /dev/null")) {
    std::fprintf(stderr, "archive_bench: 7z could not pack the archive\n");
    return 1;
  }
  double mb = double(unpacked) / 1e6;
  Bench::report("archive_unpacked_size", mb, "MB");
  Bench::report("archive_packed_size", double(fs::file_size(archive)) / 1e6, "MB");

  // Everything below runs on one core: this process and the 7z children.
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_setaffinity(0, sizeof one, &one);

  // The three decoders alternate; each figure is the median of its runs.
  const int runs = 3;
  const std::string out = (dir / "out").string();
  std::vector<double> oursTimes, extractTimes, testTimes;
  for (int i = 0; i < runs; ++i) {
    oursTimes.push_back(timed([&] {
      Util::CSevenZipDecoder::TFiles files;
      return Util::CSevenZipDecoder::decode(archive, files);
    }));
    extractTimes.push_back(
        timed([&] { return run("7z x -mmt=1 -bd -y -o'" + out + "' '" + archive + "' > /dev/null"); }));
    testTimes.push_back(timed([&] { return run("7z t -mmt=1 -bd '" + archive + "' > /dev/null"); }));
  }
  const double ours = Bench::median(oursTimes), extract = Bench::median(extractTimes), test = Bench::median(testTimes);

  Bench::report("archive_decode", mb / ours, "MB/s");
  Bench::report("7z_x", mb / extract, "MB/s");
  Bench::report("7z_t", mb / test, "MB/s");
  Bench::report("archive_decode_vs_7z_x", extract / ours, "ratio");
  Bench::report("archive_decode_vs_7z_t", test / ours, "ratio");

  fs::remove_all(dir);
  return 0;
}
