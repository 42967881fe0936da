#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "util/file_stream.h"
#include "util/memory_files.h"
#include "util/opened_files.h"

namespace {

bool listed(const std::string& name) {
  std::vector<std::string> names;
  Util::listOpenedFiles(names);
  return std::count(names.begin(), names.end(), name) == 1;
}

TEST(OpenedFiles, ReadsFromDiskAndMemoryAreListedOnce) {
  const std::string path = std::string(MORVANE_TEST_TMP_DIR) + "/opened_files_test.bin";
  {
    Util::CFileStream out;
    out.open(path, true, false);
  }
  EXPECT_FALSE(listed(path)) << "writing does not count";
  for (int i = 0; i < 2; ++i) {
    Util::CFileStream in;
    in.open(path, false, false);
  }
  EXPECT_TRUE(listed(path));

  static const Util::TMemoryFile bytes = {1, 2, 3};
  Util::registerMemoryFile("opened_files_memory.dat", &bytes);
  Util::CFileStream in;
  in.open("data\\opened_files_memory.dat", false, false);
  EXPECT_TRUE(listed("data\\opened_files_memory.dat"));

  Util::CFileStream missing;
  EXPECT_THROW(missing.open("no_such_file_anywhere.dat", false, false), std::exception);
  EXPECT_FALSE(listed("no_such_file_anywhere.dat"));
  std::remove(path.c_str());
}

}  // namespace
