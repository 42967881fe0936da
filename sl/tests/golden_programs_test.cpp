// Golden vertex and pixel texts of small trees: the backend's shader cache is
// keyed by these texts and the ps_1_4 listing patch looks for exact
// instruction texts, so any change to them must be deliberate. Run with
// MORVANE_UPDATE_GOLDEN=1 to write the fixtures again.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

#include "sl/program_generator.h"
#include "sl/skinning.h"
#include "trees.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void checkGolden(const std::string& name, const std::string& text) {
  const std::string path = std::string(MORVANE_TEST_DATA_DIR) + "/" + name;
  if (std::getenv("MORVANE_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(readFile(path), text) << name;
}

struct GoldenCase {
  const char* name;
  std::function<SL::CNode*()> tree;
  bool fog;
  std::function<void(SL::CShaderBuildDesc&)> desc;
};

const Driver3D::TVertexFormat kNormalTangent1 =
    SLTest::withSets(Driver3D::kFormatPosition | Driver3D::kFormatNormal, 2, true);

const GoldenCase kGoldenCases[] = {
    {"plain_colour", SLTest::plainColourTree, false, nullptr},
    {"texture", SLTest::textureTree, false, [](SL::CShaderBuildDesc& d) { d.vertexFormat = kNormalTangent1; }},
    {"bump_specular", SLTest::bumpSpecularTree, false,
     [](SL::CShaderBuildDesc& d) { d.vertexFormat = kNormalTangent1; }},
    {"environment_cube", SLTest::environmentCubeTree, false,
     [](SL::CShaderBuildDesc& d) { d.vertexFormat = kNormalTangent1; }},
    {"skinned", SLTest::textureTree, false,
     [](SL::CShaderBuildDesc& d) {
       d.vertexFormat = kNormalTangent1 | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights;
       SL::addSkinning(d, true);
     }},
    {"fog", SLTest::textureTree, true, [](SL::CShaderBuildDesc& d) { d.vertexFormat = kNormalTangent1; }},
    {"vertex_colour_ps14", SLTest::vertexColourTree, false, [](SL::CShaderBuildDesc& d) { d.targetPS20 = 0; }},
};

TEST(GoldenPrograms, TextsOfSmallTrees) {
  for (const GoldenCase& c : kGoldenCases) {
    SCOPED_TRACE(c.name);
    SL::CNodePtr root(c.tree());
    SL::CShaderBuildDesc desc;
    if (c.desc) c.desc(desc);
    SL::CProgramTexts texts;
    std::string error;
    ASSERT_TRUE(SL::generateProgramTexts(root.get(), c.fog, desc, texts, error)) << error;
    checkGolden(std::string(c.name) + ".vs.hlsl", texts.vertexText);
    checkGolden(std::string(c.name) + ".ps.hlsl", texts.pixelText);
  }
}

}  // namespace
