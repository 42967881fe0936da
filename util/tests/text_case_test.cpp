#include "util/text_case.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextScanTest, CaseConversionTouchesAsciiLettersOnly) {
  const std::string mixed = "Ab1_Z\xC0z";
  EXPECT_EQ(Util::toLower(mixed), "ab1_z\xC0z");
  EXPECT_EQ(Util::toUpper(mixed.c_str()), "AB1_Z\xC0Z");
  EXPECT_EQ(Util::toLower(static_cast<const char*>(nullptr)), "");
}

}  // namespace
