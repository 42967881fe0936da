// The packed-archive decoder on arbitrary files. The decoder reads a named
// file, so each input is written to a scratch file of this process first.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "fuzz/fuzz_target.h"
#include "util/archive.h"

namespace {
namespace fs = std::filesystem;

// This process's scratch file, removed when it ends.
const std::string& scratchPath() {
  static const std::string path =
      (fs::temp_directory_path() / ("morvane_archive_fuzz_" + std::to_string(getpid()) + ".7z")).string();
  // Registered after the path is made, so it runs before the path goes.
  static const bool removedAtExit = (std::atexit([] { std::remove(path.c_str()); }), true);
  (void)removedAtExit;
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Fuzz::writeSeed(fs::path(scratchPath()).parent_path().string(), fs::path(scratchPath()).filename().string(), data,
                  size);
  Util::CSevenZipDecoder::TFiles files{{"kept", {1}}};
  if (!Util::CSevenZipDecoder::decode(scratchPath(), files) && (files.size() != 1 || files.count("kept") != 1))
    std::abort();  // a failed decode must leave the caller's map alone
  return 0;
}

// Archives packed by the 7z tool (the packer of the data files) with each
// method and filter it offers, from a small tree of text, binary and empty
// files. The tree and the archives are made in a scratch folder of this
// writer's own (an archive that exists already would be updated, not
// replaced); each archive is then written as a seed.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  const Fuzz::CScratchFolder scratch("archive_seeds");
  const fs::path src = scratch.path() / "tree";
  fs::create_directories(src / "dir");
  std::string text, binary;
  for (int i = 0; i < 600; ++i) text += "line " + std::to_string(i % 37) + " of the show\n";
  for (int i = 0; i < 3000; ++i) binary += char((i * 2654435761u) >> 13);
  Fuzz::writeSeed(src.string(), "a.txt", text.data(), text.size());
  Fuzz::writeSeed((src / "dir").string(), "b.bin", binary.data(), binary.size());
  Fuzz::writeSeed(src.string(), "empty", "", 0);
  const char* methods[][2] = {
      {"lzma", "-m0=LZMA"},
      {"lzma2", "-m0=LZMA2"},
      {"ppmd", "-m0=PPMd"},
      {"bcj_lzma", "-m0=BCJ -m1=LZMA"},
      {"copy", "-m0=Copy"},
      {"bzip2", "-m0=BZip2"},
      {"deflate", "-m0=Deflate"},
      {"flat", "-ms=off"},
      {"delta", "-m0=Delta -m1=LZMA"},
  };
  for (const auto& m : methods) {
    const std::string name = std::string(m[0]) + ".7z";
    const std::string packed = (scratch.path() / name).string();
    const std::string cmd = "cd '" + src.string() + "' && 7z a -t7z -bd " + m[1] + " '" + packed + "' . > /dev/null";
    if (std::system(cmd.c_str()) != 0) {
      std::fprintf(stderr, "7z failed: %s\n", cmd.c_str());
      continue;
    }
    std::ifstream in(packed, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Fuzz::writeSeed(directory, name, bytes.data(), bytes.size());
  }
}
