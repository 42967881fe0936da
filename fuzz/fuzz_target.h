// What every fuzz target defines. A target feeds one input to one reader
// through its public entry point and returns 0; a reader's documented
// failure (an exception, a false result) is a normal outcome. Anything else,
// a crash, a sanitizer report, a hang, is a defect.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

extern "C" {
// One input.
int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Writes the seed corpus into directory (existing), one file per input, made
// by the project's own writers, beside what the directory already holds: it
// writes no other file there and removes none (scratch files go into a
// CScratchFolder). Optional: a target without seeds starts from nothing.
void MorvaneFuzzWriteSeeds(const char* directory) __attribute__((weak));
}

namespace Fuzz {

// Writes one seed file directory/name: the selector byte of targets that
// read several kinds of input (when head >= 0), then the bytes.
inline void writeSeed(const std::string& directory, const std::string& name, const void* data, size_t size,
                      int head = -1) {
  std::ofstream out(directory + "/" + name, std::ios::binary);
  if (head >= 0) out.put(char(head));
  out.write(static_cast<const char*>(data), std::streamsize(size));
  if (!out) throw std::runtime_error("cannot write seed " + name);
}

// A new, empty folder in the system's temporary folder, made for one seed
// writer's scratch files and removed with them when the writer is done: a
// folder made fresh (mkdtemp), so nothing that was there before is removed.
class CScratchFolder {
 public:
  explicit CScratchFolder(const std::string& what) {
    std::string pattern = (std::filesystem::temp_directory_path() / ("morvane_" + what + "_XXXXXX")).string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder for " + what);
    m_path = pattern;
  }
  ~CScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
  }
  CScratchFolder(const CScratchFolder&) = delete;
  CScratchFolder& operator=(const CScratchFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// Runs body, swallowing the standard exceptions that readers throw for
// corrupt input. Returns 0 (libFuzzer's "input done").
template <class TBody>
int expectingFailures(TBody body) {
  try {
    body();
  } catch (const std::exception&) {
  }
  return 0;
}

}  // namespace Fuzz
