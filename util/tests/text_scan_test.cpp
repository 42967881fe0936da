#include "util/text_scan.h"

#include <gtest/gtest.h>

namespace {

TEST(TextScanTest, ParseDecimal) {
  struct TCase {
    const char* text;
    int consumed;  // -1: null, value untouched
    int value;
  } cases[] = {
      {"12ab", 2, 12},
      {"x12", -1, 0},
      {"", -1, 0},
      {"-3", -1, 0},
      {"007", 3, 7},
      {"5", 1, 5},
      {"2147483647 ", 10, 2147483647},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    int value = -99;
    const char* end = Util::parseDecimal(c.text, value);
    if (c.consumed < 0) {
      EXPECT_EQ(end, nullptr);
      EXPECT_EQ(value, -99);
    } else {
      EXPECT_EQ(end, c.text + c.consumed);
      EXPECT_EQ(value, c.value);
    }
  }
}

TEST(TextScanTest, SkipPrefix) {
  const char* texture = "texture";
  EXPECT_EQ(Util::skipPrefix(texture, "tex"), texture + 3);
  EXPECT_EQ(Util::skipPrefix(texture, "texture"), texture + 7);
  EXPECT_EQ(Util::skipPrefix(texture, ""), texture);
  EXPECT_EQ(Util::skipPrefix("te", "tex"), nullptr);
  EXPECT_EQ(Util::skipPrefix("Texture", "tex"), nullptr);  // case-sensitive
  EXPECT_EQ(Util::skipPrefix(nullptr, "tex"), nullptr);
  EXPECT_EQ(Util::skipPrefix(texture, nullptr), nullptr);
}

}  // namespace
