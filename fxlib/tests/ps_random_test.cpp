#include <gtest/gtest.h>

#include <algorithm>

#include "fxlib/ps_random.h"

namespace FXLIB {
namespace {

// The built-in sequence is the Windows run-time library's: seed 1 starts
// 41, 18467, 6334, 26500, 19169; a replacement takes over until reset.
TEST(PSRandom, BuiltInSequenceAndReplacement) {
  Random::srand(1);
  const int expected[] = {41, 18467, 6334, 26500, 19169, 15724, 11478};
  for (int e : expected) EXPECT_EQ(Random::rand(), e);
  Random::srand(12345);
  int lo = Random::kMax, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const int r = Random::rand();
    lo = std::min(lo, r);
    hi = std::max(hi, r);
  }
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(hi, Random::kMax);
  Random::setGenerator([] { return 7; });
  EXPECT_EQ(Random::rand(), 7);
  Random::setGenerator(nullptr);
  Random::srand(1);
  EXPECT_EQ(Random::rand(), 41);
}

}  // namespace
}  // namespace FXLIB
