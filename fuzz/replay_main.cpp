// Replays inputs through a fuzz target without libFuzzer, so that the normal
// test suite keeps every input that once broke a reader:
//   <reader>_fuzz_replay PATH...     feeds every file (folders walked, in name
//                                    order, names starting with "." skipped)
//                                    to the target
//   <reader>_fuzz_replay --seeds DIR writes the target's seed corpus into DIR
//   <reader>_fuzz_replay --seeds-and-replay DIR  both, so that the test suite
//                                    keeps the seed writers working
// The seeds are written beside what DIR holds (made when missing): a file of
// another name is never touched, so a grown corpus keeps its inputs. A PATH
// that does not exist or cannot be read fails the run (status 1) before any
// input is replayed, so a mistyped regression folder cannot pass.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "util/tool_args.h"

namespace fs = std::filesystem;

namespace {

std::string usageOf(const std::string& tool) {
  return "usage: " + tool + " PATH...\n       " + tool + " --seeds DIR\n       " + tool +
         " --seeds-and-replay DIR\n"
         "  replays every input file (folders walked in name order) through the fuzz target;\n"
         "  --seeds writes the target's seed inputs into DIR (made when missing; other files\n"
         "  there are kept), --seeds-and-replay writes them and replays DIR\n";
}

// The files under path, into files; false with the reason when path does not
// exist or cannot be read.
bool collectInputs(const fs::path& path, std::vector<fs::path>& files, std::string& why) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status)) {
    why = "no such file or folder";
    return false;
  }
  if (!fs::is_directory(status)) {
    if (!std::ifstream(path, std::ios::binary)) {
      why = "cannot be read";
      return false;
    }
    files.push_back(path);
    return true;
  }
  fs::recursive_directory_iterator it(path, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file() || it->path().filename().string()[0] == '.') continue;
    if (!std::ifstream(it->path(), std::ios::binary)) {
      why = it->path().string() + " cannot be read";
      return false;
    }
    files.push_back(it->path());
  }
  if (error) {
    why = error.message();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string tool = fs::path(argc > 0 ? argv[0] : "fuzz_replay").filename().string();
  const std::string usage = usageOf(tool);
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {{"--seeds", 1}, {"--seeds-and-replay", 1}});
  if (const auto answered = Util::answerToolArgs(args, usage.c_str())) return *answered;
  // One seed switch and no path, or paths alone.
  if (args.switches.size() > 1 || (args.switches.empty() == args.operands.empty()))
    return Util::refuseToolOperands(usage.c_str());

  std::vector<std::string> paths = args.operands;
  if (!args.switches.empty()) {
    const std::string& directory = args.switches[0].second[0];
    try {
      fs::create_directories(directory);
      if (MorvaneFuzzWriteSeeds) MorvaneFuzzWriteSeeds(directory.c_str());
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: cannot write the seeds into %s: %s\n", tool.c_str(), directory.c_str(), e.what());
      return 1;
    }
    if (args.switches[0].first == "--seeds") return 0;
    paths = {directory};
  }

  std::vector<fs::path> files;
  for (const std::string& path : paths) {
    std::string why;
    if (!collectInputs(path, files, why)) {
      std::fprintf(stderr, "%s: %s: %s\n", tool.c_str(), path.c_str(), why.c_str());
      return 1;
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
