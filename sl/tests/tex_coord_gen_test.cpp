#include "sl/tex_coord_gen.h"

#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>

#include "compile_support.h"
#include "sl/builders.h"
#include "sl/shader_params.h"
#include "test_support.h"
#include "trees.h"
#include "util/memory_stream.h"

namespace {

std::string body(int mode, int index = 0) {
  std::string text;
  SL::CTexCoordGenStd(mode, index).hlslBody(text);
  return text;
}

// The number of parameters a body names (highest ParamN + 1).
size_t paramsNamed(const std::string& text) {
  static const std::regex param(R"(Param(\d+))");
  size_t count = 0;
  for (std::sregex_iterator it(text.begin(), text.end(), param), end; it != end; ++it)
    count = std::max(count, size_t(std::stoul((*it)[1])) + 1);
  return count;
}

// All 35 bodies, as fixed text: the shader cache is keyed by them.
TEST(TexCoordGens, BodyOfEveryMode) {
  std::string all;
  for (int mode = 0; mode < SL::CTexCoordGenStd::kNumModes; ++mode)
    all += "=== mode " + std::to_string(mode) + "\n" + body(mode, 2) + "\n";
  const std::string path = std::string(MORVANE_TEST_DATA_DIR) + "/generator_bodies.txt";
  if (std::getenv("MORVANE_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary) << all;
  } else {
    std::ifstream in(path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(stored, all);
  }
  // The shared texts, and the coordinate set written into modes 1 and 11.
  EXPECT_EQ(body(3), body(25));
  EXPECT_EQ(body(4), body(28));
  EXPECT_EQ(body(1, 2), "return toVector4(vertex.TexCoord2);");
  EXPECT_EQ(body(11, 5), "return toVector4(vertex.TexCoord5) + Param0;\n");
  const size_t expectedParams[] = {0, 0, 2, 1, 1, 2, 2, 1, 1, 0, 0, 1, 1, 1, 2, 4, 4, 4,
                                   2, 2, 5, 4, 1, 4, 5, 1, 2, 0, 1, 2, 7, 2, 4, 1, 1};
  for (int mode = 0; mode < SL::CTexCoordGenStd::kNumModes; ++mode)
    EXPECT_EQ(paramsNamed(body(mode)), expectedParams[mode]) << "mode " << mode;
}

TEST(TexCoordGens, ModesOutsideTheTableGiveNoTextAndAnError) {
  for (int mode : {-1, -1000, 35, 1 << 30}) {
    std::string text = "stale";
    EXPECT_FALSE(SL::CTexCoordGenStd(mode).hlslBody(text)) << mode;
    EXPECT_EQ(text, "");
  }
  // A tree that uses one is refused by the program generator.
  SL::CNodePtr n(SL::vertexNormalNode(nullptr));
  static_cast<SL::CTexCoordGenStd*>(n->texCoordGen.get())->mode = -3;
  SL::CShaderBuildDesc desc;
  SL::CProgramTexts texts;
  std::string error;
  EXPECT_FALSE(SL::generateProgramTexts(n.get(), false, desc, texts, error));
  EXPECT_EQ(error, "Texture-coordinate generator 0 has no body");
}

// Every mode's body, with the parameters it names, is valid HLSL for vs_1_1.
TEST(TexCoordGens, EveryBodyCompiles) {
  for (int mode = 0; mode < SL::CTexCoordGenStd::kNumModes; ++mode) {
    SL::CTexCoordGenStd* gen = new SL::CTexCoordGenStd(mode, 0);
    for (size_t i = 0; i < paramsNamed(body(mode)); ++i)
      gen->params.push_back(new SL::CShaderParamConstant(1, 2, 3, float(i)));
    SL::CNodePtr n(new SL::CNode);
    n->kind = SL::kNodeTexCoord;
    n->texCoordGen = gen;
    SL::CShaderBuildDesc desc;
    desc.vertexFormat = SLTest::withSets(Driver3D::kFormatPosition | Driver3D::kFormatNormal, 2, true);
    SL::CProgramTexts texts;
    std::string error;
    ASSERT_TRUE(SL::generateProgramTexts(n.get(), true, desc, texts, error)) << mode << error;
    EXPECT_EQ(SLTest::compilePrograms(texts, true, error), SLTest::kCompiled) << "mode " << mode << ": " << error;
  }
}

TEST(TexCoordGens, Equality) {
  using G = SL::CTexCoordGenStd;
  const auto make = [](int mode, int index, std::vector<float> params, bool projective, float matrix) {
    G* g = new G(mode, index);
    for (float p : params) g->params.push_back(new SL::CShaderParamConstant(p, 0, 0, 0));
    g->projective = projective;
    if (matrix != 0) g->matrix = new SL::CShaderParamTexScaler(matrix, 1, 1);
    return SL::CTexCoordGenPtr(g);
  };
  struct Case {
    SL::CTexCoordGenPtr a, b;
    bool ps20, equal;
    const char* name;
  };
  const Case cases[] = {
      {make(9, 0, {}, false, 0), make(9, 3, {}, false, 0), true, true, "mode 9 whatever the index"},
      {make(1, 0, {}, false, 0), make(1, 1, {}, false, 0), true, false, "mode 1 reads another set"},
      {make(3, 0, {1}, false, 0), make(25, 0, {1}, false, 0), true, true, "modes 3 and 25 share their text"},
      {make(7, 0, {1}, false, 0), make(7, 0, {2}, false, 0), true, false, "different parameters"},
      {make(7, 0, {1}, false, 0), make(8, 0, {1}, false, 0), true, false, "different bodies"},
      {make(24, 0, {1}, true, 0), make(24, 0, {1}, false, 0), true, true, "projective ignored for ps_2_0"},
      {make(24, 0, {1}, true, 0), make(24, 0, {1}, false, 0), false, false, "projective counts for ps_1_4"},
      {make(1, 0, {}, false, 2), make(1, 0, {}, false, 0), true, false, "matrix and none"},
      {make(1, 0, {}, false, 2), make(1, 0, {}, false, 2), true, true, "equal matrices"},
      {make(1, 0, {}, false, 2), make(1, 0, {}, false, 3), true, false, "different matrices"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SL::equalTexCoordGens(*c.a, *c.b, c.ps20), c.equal) << c.name;
    EXPECT_EQ(SL::equalTexCoordGens(*c.b, *c.a, c.ps20), c.equal) << c.name;
  }
  SL::CTexCoordGenPtr bad(new G(99));
  EXPECT_TRUE(SL::equalTexCoordGens(*bad, *bad, false)) << "the same object";
  SL::CTexCoordGenPtr bad2(new G(99));
  EXPECT_FALSE(SL::equalTexCoordGens(*bad, *bad2, false)) << "no body, nothing to compare";
}

TEST(TexCoordGens, CloneAndConstantRows) {
  SL::CTexCoordGenPtr g(new SL::CTexCoordGenStd(16, 2));
  const float rows[4][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
  g->addConstantRows(rows);
  g->matrix = new SL::CShaderParamTexScaler(2, 2, 2);
  g->projective = true;
  ASSERT_EQ(g->params.size(), 4u);
  SL::CShadingContext context;
  EXPECT_EQ(SLTest::evaluateFloats(*g->params[2], context), (std::vector<float>{9, 10, 11, 12}));
  SL::CTexCoordGenPtr copy(g->clone());
  auto* c = static_cast<SL::CTexCoordGenStd*>(copy.get());
  EXPECT_EQ(c->mode, 16);
  EXPECT_EQ(c->texCoordIndex, 2);
  EXPECT_FALSE(c->projective) << "not carried over";
  ASSERT_EQ(c->params.size(), 4u);
  EXPECT_NE(c->params[0].get(), g->params[0].get());
  EXPECT_TRUE(c->params[3]->isEqual(*g->params[3]));
  EXPECT_NE(c->matrix.get(), g->matrix.get());
  EXPECT_TRUE(SL::equalTexCoordGens(*c, *g, true));
  EXPECT_EQ(c->getClassName(), "CTexCoordGenStd");
}

TEST(TexCoordGens, StoredForm) {
  SL::CTexCoordGenStd g(24, 3);
  g.projective = true;
  Util::CMemoryStream out(true);
  g.serial(out);
  // "tcgn" as n, g, c, t; no parameters; a null matrix; projective; then the
  // standard generator's mode and coordinate set.
  const std::vector<uint8_t> expected = {'n', 'g', 'c', 't', 0,  0, 0, 0, 0, 0, 0, 0, 0,
                                         0,   0,   0,   1,   24, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(out.getBuffer(), expected);
  std::vector<uint8_t> bytes = out.getBuffer();
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  SL::CTexCoordGenStd back(1, 1);
  back.projective = false;
  back.serial(in);
  EXPECT_TRUE(back.projective);
  EXPECT_TRUE(back.params.empty());
  EXPECT_EQ(back.mode, 24);
  EXPECT_EQ(back.texCoordIndex, 3);

  // A mode no computation has is refused and leaves the generator's mode.
  for (uint8_t mode : {uint8_t(35), uint8_t(0xff)}) {
    std::vector<uint8_t> bad = expected;
    bad[17] = bad[18] = bad[19] = bad[20] = mode;
    Util::CMemoryStream badIn(false);
    badIn.swapBuffer(bad);
    SL::CTexCoordGenStd refused(5, 0);
    EXPECT_THROW(refused.serial(badIn), std::runtime_error) << int(mode);
    EXPECT_EQ(refused.mode, 5);
  }
}

}  // namespace
