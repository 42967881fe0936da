// Inputs that once broke the reader of stored particle systems (the fuzz
// target's regression corpus), read again: each must fail cleanly or succeed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "util/memory_stream.h"
#include "util/ref_counter.h"

using namespace FXLIB;

namespace {

// The first byte selects the kind as in the fuzz target: 0 a system, 1 a located.
void readInput(const std::vector<uint8_t>& input) {
  if (input.empty()) return;
  Util::CMemoryStream stream(false);
  std::vector<uint8_t> bytes(input.begin() + 1, input.end());
  stream.swapBuffer(bytes);
  if (input[0] % 5 == 0) {
    CParticleSystem* raw = nullptr;
    Util::CSmartPtr<CParticleSystem> holder;
    try {
      stream.serialTypedPtr(raw);
    } catch (const std::exception&) {
    }
    holder = raw;
  } else if (input[0] % 5 == 1) {
    CParticleSystemProcess* raw = nullptr;
    try {
      stream.serialPtr(raw);
    } catch (const std::exception&) {
    }
    if (raw && raw->getOwner())
      Util::CSmartPtr<CParticleSystem> holder(raw->getOwner());
    else
      delete raw;
  }
}

}  // namespace

TEST(FuzzRegression, ParticleSystemInputs) {
  registerClasses();
  // MORVANE_TEST_DATA_DIR is fxlib/tests/data: the corpus lives in fuzz/ at the root.
  const std::filesystem::path root =
      std::filesystem::path(MORVANE_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  const std::filesystem::path dir = root / "fuzz" / "regression" / "particle_system";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().filename().string()[0] == '.') continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    readInput(input);
    ++count;
  }
  EXPECT_GE(count, 2u);
}
