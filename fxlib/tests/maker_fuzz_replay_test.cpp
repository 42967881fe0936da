// The maker-reading fuzz target, replayed on its stored regression inputs
// (records that once could crash, hang or leak a reader).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/attrib_maker_fuzz.cpp"

TEST(MakerFuzzRegression, StoredInputsReadSafely) {
  // fuzz/regression/attrib_maker of the source tree (MORVANE_TEST_DATA_DIR is fxlib/tests/data).
  const std::filesystem::path root =
      std::filesystem::path(MORVANE_TEST_DATA_DIR).parent_path().parent_path().parent_path();
  const std::filesystem::path dir = root / "fuzz" / "regression" / "attrib_maker";
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".bin") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0) << entry.path();
    ++count;
  }
  EXPECT_GE(count, 12u);
}

// The seeds read back through the target.
TEST(MakerFuzzRegression, SeedsReadBack) {
  const std::filesystem::path dir = std::filesystem::path(MORVANE_TEST_TMP_DIR) / "maker_seeds";
  std::filesystem::create_directories(dir);
  MorvaneFuzzWriteSeeds(dir.c_str());
  size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(bytes.data(), bytes.size()), 0);
    ++count;
  }
  EXPECT_GE(count, 24u);
}
