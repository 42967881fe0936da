// Rows 2 and 3 of the static batches: the light-pass shaders of merged parts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "engine/engine_classes.h"
#include "engine/omni_light.h"
#include "engine/static_batches.h"
#include "mesh_fixtures.h"
#include "render_test_support.h"
#include "sl/builders.h"

namespace {

using Engine::CStaticBatches;
using Engine::CStaticBatchRanges;
using MeshTest::CTestMaterial;

// Position, normal, the tangent in set 0 and a light-map set.
const Driver3D::TVertexFormat kFormat = Driver3D::kFormatPosition | Driver3D::kFormatNormal |
                                        Driver3D::texCoordCountFormat(2) | Driver3D::texCoordSetFormat(0, 3) |
                                        Driver3D::texCoordSetFormat(1, 2);

struct LightRowsTest : ::testing::Test {
  LightRowsTest() {
    context.driver = &driver;
    context.shaderModel = 1;
    material = new CTestMaterial;
    material->desc.ambient = SL::constant(0.1f, 0.1f, 0.1f, 1);
    for (uint32_t row : {CStaticBatches::kRowLight, CStaticBatches::kRowLightAdd}) {
      CStaticBatches::CPart& part = batches.addPart(row);
      part.vertexFormat = kFormat;
      part.vertexCount = 3;
      part.vertexData = MeshTest::makeVertices(kFormat, 3);
      part.material = material;
      part.ranges.resize(1);
      part.ranges[0].indices = {0, 1, 2};
    }
    batches.reserveRanges(ranges);
  }
  // Submits the range of both rows and draws them with the light.
  void draw(uint32_t index) {
    for (uint32_t row : {CStaticBatches::kRowLight, CStaticBatches::kRowLightAdd}) {
      batches.submitRange(ranges, row, 0, 0);
      batches.drawRow(context, row, ranges, &light, index, false, nullptr);
      states[row - CStaticBatches::kRowLight] = driver.lastStates;
    }
  }
  CStaticBatches::CPart& part(uint32_t row) { return *batches.getRow(row)[0]; }

  MeshTest::CRefusingDriver driver;
  Engine::CSceneRenderContext context;
  Util::CSmartPtr<CTestMaterial> material;
  CStaticBatches batches;
  CStaticBatchRanges ranges;
  Engine::COmniLight light;
  Driver3D::CRenderStates states[2];
};

TEST_F(LightRowsTest, PartsTakeTheirShaderOfTheModeAndTheLightPassStates) {
  light.shadowMode = 0;
  draw(0);
  EXPECT_EQ(driver.indexedDraws().size(), 2u);
  ASSERT_TRUE(part(CStaticBatches::kRowLight).shaders[0]);
  EXPECT_EQ((states[0].blend >> 5) & 15, uint32_t(Driver3D::kBlendZero));  // row 2 replaces
  EXPECT_EQ((states[1].blend >> 5) & 15, uint32_t(Driver3D::kBlendOne));   // row 3 adds
  EXPECT_EQ(states[0].depthFunc, uint32_t(Driver3D::kCmpEqual));
  EXPECT_FALSE(states[0].isStencilEnabled());

  // A part that receives no shadows takes slot 0 in mode 1, stencil-tested.
  light.shadowMode = 1;
  part(CStaticBatches::kRowLight).receivesShadows = false;
  draw(1);
  EXPECT_FALSE(part(CStaticBatches::kRowLight).shaders[1]);
  EXPECT_TRUE(part(CStaticBatches::kRowLightAdd).shaders[1]);
  EXPECT_TRUE(states[0].isStencilEnabled());
  EXPECT_EQ(driver.indexedDraws().size(), 4u);
}

TEST_F(LightRowsTest, FailedShadersAreNotBuiltAgainAndLitMaterialsNeedALight) {
  light.shadowMode = 6;
  driver.refuse = true;
  draw(6);
  EXPECT_TRUE(driver.indexedDraws().empty());
  EXPECT_EQ(part(CStaticBatches::kRowLight).failedShaders, 1u << 6);
  driver.refuse = false;
  draw(6);
  EXPECT_TRUE(driver.indexedDraws().empty());
  for (uint32_t row : {CStaticBatches::kRowLight, CStaticBatches::kRowLightAdd})
    EXPECT_TRUE(ranges.rows[row][0].positions.empty());  // emptied all the same

  // useLitMaterial: the material's per-light shader of the light.
  light.shadowMode = 0;
  part(CStaticBatches::kRowLight).useLitMaterial = true;
  batches.submitRange(ranges, CStaticBatches::kRowLight, 0, 0);
  batches.drawRow(context, CStaticBatches::kRowLight, ranges, nullptr, 0, false, nullptr);
  EXPECT_TRUE(driver.indexedDraws().empty());
  batches.submitRange(ranges, CStaticBatches::kRowLight, 0, 0);
  batches.drawRow(context, CStaticBatches::kRowLight, ranges, &light, 0, false, nullptr);
  EXPECT_EQ(driver.indexedDraws().size(), 1u);
  ASSERT_EQ(material->getLitMaterials(0).size(), 1u);
  EXPECT_EQ(material->getLitMaterials(0)[0]->light.get(), &light);
}

// The vertex sets (TEXCOORDn) a vertex program takes as texture coordinates.
std::set<int> coordinateInputs(const std::string& program) {
  std::set<int> sets;
  static const std::string kInput = " : TEXCOORD";
  for (size_t at = program.find("texCoord"); at != std::string::npos; at = program.find("texCoord", at + 1)) {
    const size_t colon = program.find(kInput, at);
    if (colon != std::string::npos && colon < program.find('\n', at))
      sets.insert(std::atoi(program.c_str() + colon + kInput.size()));
  }
  return sets;
}

// Parts whose vertices carry the light data (normal, the light's colour,
// the tangent, a light set of position and 1 / radius, and for light-map
// coordinate mode 1 the coordinates last) get light programs that the HLSL
// layer compiles, reading exactly those vertex sets: the light set as the
// tree's set, the light-map coordinates from the last set, never past it.
TEST(LightRowPrograms, PartsCarryingTheirLightDataCompileAndReadTheirSets) {
  using namespace Driver3D;
  const TVertexFormat lit =
      kFormatPosition | kFormatNormal | kFormatColor1 | texCoordSetFormat(0, 3) | texCoordSetFormat(1, 4);
  struct TCase {
    TVertexFormat format;
    int32_t mode;
    std::set<int> sets;
  } const kCases[] = {
      {lit | texCoordCountFormat(2), 0, {1}},
      {lit | texCoordCountFormat(3) | texCoordSetFormat(2, 2), 1, {1, 2}},
  };
  for (const TCase& c : kCases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(CStaticBatches::missingLightData(c.format, c.mode), nullptr);
    EngineTest::CScriptDriver driver;
    driver.realCompile = true;
    Engine::CSceneRenderContext context;
    context.driver = &driver;
    context.shaderModel = 1;
    CStaticBatches batches;
    CStaticBatches::CPart& part = batches.addPart(CStaticBatches::kRowLight);
    part.vertexFormat = c.format;
    part.lightMapCoordMode = c.mode;
    part.vertexCount = 3;
    part.vertexData = MeshTest::makeVertices(c.format, 3);
    part.material = new CTestMaterial;
    part.ranges.resize(1);
    part.ranges[0].indices = {0, 1, 2};
    CStaticBatchRanges ranges;
    batches.reserveRanges(ranges);
    batches.submitRange(ranges, CStaticBatches::kRowLight, 0, 0);
    Engine::COmniLight light;
    batches.drawRow(context, CStaticBatches::kRowLight, ranges, &light, 0, false, nullptr);
    ASSERT_TRUE(part.shaders[0]);
    ASSERT_FALSE(driver.vertexSources.empty());
    EXPECT_EQ(coordinateInputs(driver.vertexSources.back()), c.sets);
  }
  // Mode 1 needs the light-map coordinates after a light set.
  EXPECT_STREQ(CStaticBatches::missingLightData(lit | texCoordCountFormat(2), 1),
               "a light set (four floats) second to last and light-map coordinates (two floats) last");
}

}  // namespace
