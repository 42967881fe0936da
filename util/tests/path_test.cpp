#include "util/path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PathHelpersTest, SplitsLikeTheRuntimeLibrary) {
  struct TCase {
    const char* path;
    const char* directory;
    const char* fileName;
  } cases[] = {
      {"c:\\x\\a.b", "c:\\x\\", "a.b"},
      {"dir\\a.b", "dir\\", "a.b"},
      {"dir/sub\\a.b", "dir/sub\\", "a.b"},  // both separators count
      {"a.b", "", "a.b"},                    // no directory: unchanged
      {"dir\\", "dir\\", ""},                // ends with a separator
      {"c:a.b", "c:", "a.b"},                // drive without directory
      {"c:", "c:", ""},
      {"\\\\host\\share\\f", "\\\\host\\share\\", "f"},
      {"d.x/abc", "d.x/", "abc"},
      {"", "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Util::getDirectory(c.path), c.directory);
    EXPECT_EQ(Util::getFileName(c.path), c.fileName);
    EXPECT_EQ(Util::getFileName(std::string(c.path)), c.fileName);
  }
  EXPECT_EQ(Util::getFileName(static_cast<const char*>(nullptr)), "");
}

TEST(PathHelpersTest, ExtensionIsTheLastDot) {
  struct TCase {
    const char* text;
    int position;  // -1: null
  } cases[] = {
      {"a.b.c", 3}, {"abc", -1}, {"a.", 1}, {".rc", 0}, {"", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    const char* ext = Util::getExtension(c.text);
    if (c.position < 0)
      EXPECT_EQ(ext, nullptr);
    else
      EXPECT_EQ(ext, c.text + c.position);
  }
  EXPECT_STREQ(Util::getExtension("a.b.c"), ".c");
  EXPECT_EQ(Util::getExtension(nullptr), nullptr);
}

}  // namespace
