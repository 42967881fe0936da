// Public Direct3D 9-era shaders (effect files and plain programs, tests/data/corpus/README.md gives
// each one's origin and licence): every entry point listed in tests/data/corpus/entries.txt compiles
// for its profiles or is refused for a real profile limit.
#include "hlsl/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace Driver3D::Hlsl;

namespace {

const std::string kCorpus = std::string(MORVANE_TEST_DATA_DIR) + "/corpus/";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Codes of the profile limits (hlsl_compiler.h): a refusal with one of them is the profile's.
bool isLimitCode(const std::string& error) {
  for (const char* code : {"X4500", "X4502", "X4507", "X4510", "X4532", "X5500", "X5608"})
    if (error.find(std::string("error ") + code) != std::string::npos) return true;
  return false;
}

}  // namespace

TEST(HlslCorpus, EveryEntryCompilesOrMeetsAProfileLimit) {
  std::ifstream list(kCorpus + "entries.txt");
  ASSERT_TRUE(list) << kCorpus;
  std::map<std::string, int> compiled, entries;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string file, entry, stage;
    if (line.empty() || line[0] == '#' || !(fields >> file >> entry >> stage)) continue;
    const std::string source = readFile(kCorpus + file);
    ASSERT_FALSE(source.empty()) << file;
    const std::vector<std::string> profiles =
        stage == "vs" ? std::vector<std::string>{"vs_1_1"} : std::vector<std::string>{"ps_2_0", "ps_1_4"};
    for (const std::string& profile : profiles) {
      SCOPED_TRACE(file + " " + entry + " " + profile);
      ++entries[profile];
      TCompiledShader shader;
      std::string error;
      if (compile(source, defaultMacros(profile), entry, profile, shader, error)) {
        ++compiled[profile];
        EXPECT_FALSE(shader.assembly.empty());
        continue;
      }
      EXPECT_TRUE(isLimitCode(error)) << error;
    }
  }
  for (const auto& e : entries)
    std::printf("%s: %d of %d corpus entries compile\n", e.first.c_str(), compiled[e.first], e.second);
  // The figures when the corpus was gathered; a change in either direction is worth a look (one
  // more ps_2_0 entry fits since a switch's blocks and a merge's choices test their own conditions).
  EXPECT_EQ(compiled["vs_1_1"], 11);
  EXPECT_EQ(compiled["ps_2_0"], 53);
  EXPECT_EQ(compiled["ps_1_4"], 10);
}
