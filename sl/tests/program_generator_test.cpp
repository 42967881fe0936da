#include "sl/program_generator.h"

#include "compile_support.h"
#include "sl/builders.h"
#include "sl/skinning.h"
#include "test_support.h"
#include "trees.h"
#include "util/format.h"

namespace {

using SL::CNode;
using SL::CNodePtr;

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }
size_t count(const std::string& text, const std::string& piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

SL::CProgramTexts generate(CNode* root, const SL::CShaderBuildDesc& desc = SL::CShaderBuildDesc(), bool fog = false) {
  CNodePtr keep(root);
  SL::CProgramTexts texts;
  std::string error;
  EXPECT_TRUE(SL::generateProgramTexts(root, fog, desc, texts, error)) << error;
  return texts;
}

// A kind-3 node reading a new generator of a mode with constant parameters.
CNode* coordNode(int mode, std::vector<SL::CShaderParam*> params, bool projective = false) {
  SL::CTexCoordGenStd* g = new SL::CTexCoordGenStd(mode, 0);
  for (SL::CShaderParam* p : params) g->params.push_back(p);
  g->projective = projective;
  CNode* n = new CNode;
  n->kind = SL::kNodeTexCoord;
  n->width = SL::kWidthFloat3;
  n->texCoordGen = g;
  return n;
}

TEST(ProgramGenerator, VertexColourTreeHasNoGeneratorParameterOrSampler) {
  const SL::CProgramTexts t = generate(SL::vertexColor0());
  EXPECT_TRUE(t.generators.empty());
  EXPECT_TRUE(t.pixelParams.empty());
  EXPECT_TRUE(t.textures.empty());
  const std::string tail = "output.VertexColor0 = vertexColor0;\nreturn output;\n}\n";
  EXPECT_EQ(t.vertexText.substr(t.vertexText.size() - tail.size()), tail);
  EXPECT_FALSE(contains(t.pixelText, " Param"));
  EXPECT_FALSE(contains(t.pixelText, "sampler"));
  EXPECT_TRUE(contains(t.pixelText, "    float4 VertexColor0  : COLOR0;\n"));
  EXPECT_FALSE(contains(t.pixelText, "VertexColor1"));
}

TEST(ProgramGenerator, EqualGeneratorsAndParametersAreMerged) {
  // Two light vectors with equal (not identical) light-position parameters,
  // and two equal constants in the pixel program.
  CNode* root = SL::makeBinaryOp(SL::kOpAdd, SL::mul(SL::lightVector(nullptr), SL::constant(1, 2, 3, 4)),
                                 SL::mul(SL::lightVector(nullptr), SL::constant(1, 2, 3, 4)));
  const SL::CProgramTexts t = generate(root);
  EXPECT_EQ(t.generators.size(), 1u);
  EXPECT_EQ(count(t.vertexText, "float4 f"), 1u);
  EXPECT_EQ(t.vertexParams.size(), 1u);
  EXPECT_EQ(t.pixelParams.size(), 1u);
  EXPECT_EQ(count(t.pixelText, "float4 Param0;\n"), 1u);
  EXPECT_FALSE(contains(t.pixelText, "Param1"));
  EXPECT_EQ(t.context.generators.size(), 2u) << "every object is entered, merged ones with the shared index";
  for (const auto& entry : t.context.generators) EXPECT_EQ(entry.second, 0);
}

TEST(ProgramGenerator, ProjectiveGeneratorsMergeOnlyForPs20) {
  const auto tree = [] {
    return SL::makeBinaryOp(SL::kOpAdd, coordNode(7, {new SL::CShaderParamLightPos}, true),
                            coordNode(7, {new SL::CShaderParamLightPos}, false));
  };
  SL::CShaderBuildDesc desc;
  EXPECT_EQ(generate(tree(), desc).generators.size(), 1u);
  desc.targetPS20 = 0;
  EXPECT_EQ(generate(tree(), desc).generators.size(), 2u);
}

TEST(ProgramGenerator, GeneratorsWithMatricesAndVertexParameters) {
  CNode* n = coordNode(1, {});
  n->texCoordGen->matrix = new SL::CShaderParamTexPanner(1, 0, true);
  CNode* m = coordNode(11, {new SL::CShaderParamConstant(0.5f, 0, 0, 0)});
  const SL::CProgramTexts t = generate(SL::makeBinaryOp(SL::kOpAdd, n, m));
  EXPECT_TRUE(contains(t.vertexText, "float3x4 Param0;\nfloat4 Param1;\n"));
  EXPECT_TRUE(contains(t.vertexText, "output.TexCoord0 = toVector4(mul(Param0,  f0(vertex)));\n"));
  EXPECT_TRUE(contains(t.vertexText, "output.TexCoord1 = f1(vertex);\n"));
  EXPECT_TRUE(contains(t.vertexText, "   return toVector4(vertex.TexCoord0) + Param1;\n\n}\n"));
}

TEST(ProgramGenerator, PerVertexParametersAreReadFromCoordinates) {
  SL::CShaderBuildDesc desc;
  desc.perVertexLight.enabled = 1;
  desc.perVertexLight.texCoordSet = 4;  // tree set 3 with the default offset 1
  desc.vertexFormat = Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::texCoordCountFormat(5) |
                      Driver3D::texCoordSetFormat(0, 3) | Driver3D::texCoordSetFormat(1, 2) |
                      Driver3D::texCoordSetFormat(4, 4);
  const SL::CProgramTexts t =
      generate(coordNode(31, {new SL::CShaderParamLightPos, new SL::CShaderParamLocalViewer}), desc);
  EXPECT_FALSE(contains(t.vertexText, "float4 Param0;")) << "the light position is not a uniform";
  EXPECT_TRUE(contains(t.vertexText, "float4 Param1;"));
  EXPECT_TRUE(contains(t.vertexText,
                       "normalize(toVector3(float4(vertex.TexCoord3.x, vertex.TexCoord3.y, vertex.TexCoord3.z, 1.f) - "
                       "vertex.Position))"));
  EXPECT_TRUE(t.vertexInputs & (SL::kInputTexCoord0 << 3));
  EXPECT_TRUE(contains(t.vertexText, ", float4 texCoord3 : TEXCOORD4 \n"));
  std::string error;
  EXPECT_EQ(SLTest::compilePrograms(t, true, error), SLTest::kCompiled) << error;

  // A vertex set the tree's sets do not reach is refused, not written as
  // TexCoord-1 or TexCoord7: below the offset (set 0 carries the tangent)
  // and past the seventh tree set.
  for (const uint32_t set : {0u, 8u}) {
    desc.perVertexLight.texCoordSet = set;
    CNodePtr root = coordNode(2, {new SL::CShaderParamLightPos, new SL::CShaderParamLightAtten(1, 0)});
    SL::CProgramTexts refused;
    EXPECT_FALSE(SL::generateProgramTexts(root.get(), false, desc, refused, error)) << set;
    EXPECT_EQ(error, Util::format("Per-vertex light data in vertex texture-coordinate set %u, outside the tree's "
                                  "sets 1 to 7",
                                  set));
    EXPECT_TRUE(refused.vertexText.empty());
  }
}

TEST(ProgramGenerator, PreShaderParametersAndNames) {
  SL::CShaderBuildDesc desc;
  SL::addSkinning(desc, false);
  desc.preShaderParams.push_back({"Param3", new SL::CShaderParamConstant});
  const SL::CProgramTexts t = generate(SL::vertexColor0(), desc);
  EXPECT_TRUE(contains(t.vertexText, "float3x4 BoneMatrixArray[40];\n"));
  EXPECT_TRUE(contains(t.vertexText, "float1x4 Param3;\n") || contains(t.vertexText, "float1x4 Param3;"));
  EXPECT_TRUE(contains(t.vertexText, "    int4 SkinPalette;\n    float3 SkinWeight;\n"));
  EXPECT_TRUE(contains(t.vertexText, ", int4 skinPalette : BLENDINDICES \n, float3 skinWeight : BLENDWEIGHT \n"));
}

TEST(ProgramGenerator, TexCoordTypesAndOffsets) {
  // The tree's sets 0 and 2; the format has three sets (tangent, 4 floats, 1 float).
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = Driver3D::kFormatPosition | Driver3D::texCoordCountFormat(3) | Driver3D::texCoordSetFormat(0, 3) |
                      Driver3D::texCoordSetFormat(1, 4) | Driver3D::texCoordSetFormat(2, 1);
  SL::CTexCoordGenStd* g0 = new SL::CTexCoordGenStd(1, 0);
  SL::CTexCoordGenStd* g2 = new SL::CTexCoordGenStd(1, 2);
  CNode* a = coordNode(1, {});
  a->texCoordGen = g0;
  CNode* b = coordNode(1, {});
  b->texCoordGen = g2;
  CNode* root = SL::makeBinaryOp(SL::kOpAdd, SL::makeBinaryOp(SL::kOpAdd, a, b), SL::tangentLightVector(nullptr));
  const SL::CProgramTexts t = generate(root, desc);
  EXPECT_TRUE(contains(t.vertexText, "   float4 TexCoord0;\n   float2 TexCoord2;\n"))
      << "set 2 lies beyond the format's three sets";
  EXPECT_TRUE(
      contains(t.vertexText,
               ", float3 tangent : TEXCOORD0 \n, float4 texCoord0 : TEXCOORD1 \n, float2 texCoord2 : TEXCOORD3 \n"));
  EXPECT_TRUE(contains(t.vertexText, "    float4 TexCoord2 : TEXCOORD2; \n")) << "outputs count from 0";
  desc.texCoordOffset = 0;
  const SL::CProgramTexts u = generate(SLTest::textureTree(), desc);
  EXPECT_TRUE(contains(u.vertexText, ", float3 texCoord0 : TEXCOORD0 \n"));
}

TEST(ProgramGenerator, SkinnedNormalsDeclareTheTangentTheyRead) {
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = SLTest::withSets(
      Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights,
      2, true);
  SL::addSkinning(desc, true);
  const SL::CProgramTexts t = generate(SLTest::textureTree(), desc);
  EXPECT_TRUE(t.vertexInputs & SL::kInputTangent);
  EXPECT_TRUE(t.vertexInputs & SL::kInputNormal);
  EXPECT_TRUE(contains(t.vertexText, "vertex.Tangent = tangent;\n"));
  std::string error;
  EXPECT_EQ(SLTest::compilePrograms(t, true, error), SLTest::kCompiled) << error;
}

TEST(ProgramGenerator, FogVariant) {
  const SL::CProgramTexts t = generate(SLTest::textureTree(), SL::CShaderBuildDesc(), true);
  EXPECT_TRUE(contains(t.vertexText, "float4 FogGradient; \n"));
  EXPECT_TRUE(contains(t.vertexText, "    float\tFog  : FOG;\n"));
  EXPECT_TRUE(contains(t.vertexText, "output.Fog = dot(output.Position, FogGradient);\n"));
  EXPECT_TRUE(contains(t.pixelText, "    float\tFog  : FOG;\n"));
}

TEST(ProgramGenerator, AlphaFromColourAndSamplersByKind) {
  SL::CShaderBuildDesc desc;
  desc.alphaFromColor = true;
  CNode* root = SL::combineChannels(
      SL::red(SLTest::textureTree()),
      SL::green(SL::reflectionVectorNode(new SL::CShaderTextureReflect(Driver3D::kTextureCubeRenderTarget))),
      SL::blue(SL::tex(SL::vertexColor0(), new SL::CShaderTextureFromPtr(Driver3D::createAttenuationMap(8)))));
  const SL::CProgramTexts t = generate(root, desc);
  EXPECT_TRUE(contains(t.pixelText, "sampler2D Sampler0;\nsamplerCUBE Sampler1;\nsampler3D Sampler2;\n"));
  // The test reads the first channel of the comparison (the text is part of
  // the shader cache key).
  EXPECT_TRUE(contains(t.pixelText,
                       "output.color.w = toFloat3(output.color) == float3(0, 0, 0) ? 0 : 1;\nreturn output;\n} \n"));
}

TEST(ProgramGenerator, ReflectAndRefractShareOneSamplerEach) {
  CNode* root = SL::makeBinaryOp(SL::kOpAdd, SL::reflectionVectorNode(new SL::CShaderTextureReflect(0)),
                                 SL::reflectionVectorNode(new SL::CShaderTextureReflect(2)));
  const SL::CProgramTexts t = generate(root);
  EXPECT_EQ(t.textures.size(), 1u);
  EXPECT_EQ(t.generators.size(), 1u);
}

TEST(ProgramGenerator, BodyNamingAMissingParameterIsAnError) {
  CNode* n = coordNode(14, {new SL::CShaderParamConstant});  // the body names Param0 and Param1
  CNodePtr keep(n);
  SL::CProgramTexts t;
  std::string error;
  EXPECT_FALSE(SL::generateProgramTexts(n, false, SL::CShaderBuildDesc(), t, error));
  EXPECT_EQ(error, "Texture-coordinate generator body names Param1 but has 1 parameters");
  EXPECT_TRUE(t.vertexText.empty() && t.pixelText.empty());
  EXPECT_FALSE(SL::generateProgramTexts(nullptr, false, SL::CShaderBuildDesc(), t, error));
}

TEST(ProgramGenerator, PixelHelpersInOrder) {
  const std::string& h = SL::pixelHelperText();
  EXPECT_EQ(count(h, "\n"), 31u);
  EXPECT_EQ(h.find("float4 toSeparateAlpha(float3 rgb, float alpha)"), 0u);
  EXPECT_EQ(count(h, " cmp("), 8u);  // the table's eight overloads
  EXPECT_EQ(h.substr(h.size() - 57), "float3 biasX2(const float3 v) { return 2 * (v - 0.5); } \n");
}

}  // namespace
