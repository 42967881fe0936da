// Replays inputs through a fuzz target without libFuzzer, so that the normal
// test suite keeps every input that once broke a reader:
//   <reader>_fuzz_replay PATH...     feeds every file (directories walked,
//                                    in name order) to the target
//   <reader>_fuzz_replay --seeds DIR writes the target's seed corpus
//   <reader>_fuzz_replay --seeds-and-replay DIR  both, so the test suite
//                                    keeps the seed writers working
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const std::string mode = argc == 3 ? argv[1] : "";
  if (mode == "--seeds" || mode == "--seeds-and-replay") {
    fs::remove_all(argv[2]);
    fs::create_directories(argv[2]);
    if (MorvaneFuzzWriteSeeds) MorvaneFuzzWriteSeeds(argv[2]);
    if (mode == "--seeds") return 0;
    argv[1] = argv[2];
    argc = 2;
  }
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    if (fs::is_directory(argv[i])) {
      for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    } else if (fs::exists(argv[i])) {
      files.push_back(argv[i]);
    }
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs\n", files.size());
  return 0;
}
