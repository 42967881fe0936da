#include "util/current_directory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "util/path.h"

namespace {

TEST(DirectoryTest, CurrentDirectoryConcatenatesCleanly) {
  const std::string dir = Util::getCurrentDirectory();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir.size(), std::strlen(dir.c_str()));  // no terminator inside
  const std::string path = dir + "/file.txt";
  EXPECT_EQ(path.find('\0'), std::string::npos);
  EXPECT_EQ(Util::getFileName(path), "file.txt");

  ASSERT_TRUE(Util::setCurrentDirectory(MORVANE_TEST_TMP_DIR));
  EXPECT_EQ(Util::getFileName(Util::getCurrentDirectory()), "test_tmp");
  EXPECT_FALSE(Util::setCurrentDirectory(dir + "/no such directory"));
  ASSERT_TRUE(Util::setCurrentDirectory(dir));
  EXPECT_EQ(Util::getCurrentDirectory(), dir);
}

TEST(DirectoryTest, ModulePathNamesTheProgram) {
  const std::string path = Util::getModulePath(nullptr);
  EXPECT_EQ(Util::getFileName(path), "util_tests");
}

}  // namespace
