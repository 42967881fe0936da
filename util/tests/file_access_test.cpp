#include "util/file_access.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

TEST(FileAccessTest, OpensFilesButNotDirectories) {
  const fs::path dir = fs::path(MORVANE_TEST_TMP_DIR) / "file_access";
  fs::create_directories(dir);
  std::ofstream(dir / "a.txt") << "x";
  std::FILE* file = Util::openFile((dir / "a.txt").string(), "rb");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  EXPECT_EQ(Util::openFile(dir.string(), "rb"), nullptr);
  EXPECT_EQ(Util::openFile((dir / "missing.txt").string(), "rb"), nullptr);
}

TEST(FileAccessTest, ModificationTimeThroughTheHostPath) {
  const fs::path dir = fs::path(MORVANE_TEST_TMP_DIR) / "file_time";
  fs::create_directories(dir);
  const fs::path file = dir / "t.txt";
  std::ofstream(file) << "x";
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  int64_t time = -1;
  ASSERT_TRUE(Util::fileModificationTime(file.string(), time));
  EXPECT_EQ(time, int64_t(st.st_mtime));
  // A program-side name with backslashes names the same file.
  std::string windowsName = file.string();
  for (char& c : windowsName)
    if (c == '/') c = '\\';
  time = -1;
  EXPECT_TRUE(Util::fileModificationTime(windowsName, time));
  EXPECT_EQ(time, int64_t(st.st_mtime));
  time = 7;
  EXPECT_FALSE(Util::fileModificationTime((dir / "missing.txt").string(), time));
  EXPECT_EQ(time, 7);  // untouched
}

}  // namespace
