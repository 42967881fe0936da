#include "sl/node.h"

#include <cstring>
#include <functional>
#include <stdexcept>

#include "sl/builders.h"
#include "sl/program_generator.h"
#include "test_support.h"
#include "trees.h"
#include "util/memory_stream.h"

namespace {

using SL::CEmitContext;
using SL::CNode;
using SL::CNodePtr;

CNode* node(int kind, int width) {
  CNode* n = new CNode;
  n->kind = kind;
  n->width = width;
  return n;
}

CNode* scalarParam(SL::CShaderParam* p) {
  CNode* n = SL::paramNode(p);
  n->width = SL::kWidthScalar;
  return n;
}

TEST(Nodes, FreshNodeAndWidthConversions) {
  CEmitContext context;
  CNodePtr fresh(new CNode);
  EXPECT_EQ(fresh->kind, SL::kNodeEmpty);
  EXPECT_EQ(fresh->emitHLSL(context), "\ntoFloat4()\n");
  SL::CShaderParamPtr p(new SL::CShaderParamConstant);
  context.pixelParams[p.get()] = 3;
  CNodePtr scalar(scalarParam(p.get()));
  EXPECT_EQ(scalar->emitHLSL(context), "\nParam3\n");
  scalar->width = SL::kWidthFloat4;
  EXPECT_EQ(scalar->emitHLSL(context), "\ntoFloat4(Param3)\n");
  scalar->width = SL::kWidthFloat3;
  EXPECT_EQ(scalar->emitHLSL(context), "\ntoFloat3(Param3)\n");
  CNodePtr unknown(node(42, SL::kWidthScalar));
  EXPECT_EQ(unknown->emitHLSL(context), "\n\n");
}

TEST(Nodes, ModifiersApplyInsideOutAndScaleGoesFirst) {
  CEmitContext context;
  CNodePtr n(SL::vertexColor0());
  n->biasX2 = n->negate = n->complement = n->saturate = true;
  n->scale = 4;
  EXPECT_EQ(n->emitHLSL(context), "\n(1.f / 2.f) * toFloat4(saturate((1 - (-biasX2(input.VertexColor0)))))\n");
  const char* prefixes[] = {"", "2.f * ", "4.f * ", "8.f * ", "(1.f / 2.f) * ", "(1.f / 4.f) * ", "(1.f / 8.f) * ", ""};
  for (int scale = 0; scale < 8; ++scale) EXPECT_STREQ(SL::scalePrefix(scale), prefixes[scale]);
  EXPECT_STREQ(SL::scalePrefix(-1), "");
}

// The expression of every kind, with the maps filled as a generator would.
TEST(Nodes, ExpressionOfEveryKind) {
  SL::CShaderParamPtr param(new SL::CShaderParamConstant);
  SL::CShaderTexturePtr tex2D(SLTest::texture2D("a.tga")), cube(new SL::CShaderTextureReflect(2)),
      volume(new SL::CShaderTextureFromPtr(nullptr));
  SL::CTexCoordGenPtr gen(new SL::CTexCoordGenStd(9)), projGen(new SL::CTexCoordGenStd(24));
  projGen->projective = true;
  CEmitContext context;
  context.pixelParams[param.get()] = 2;
  context.textures[tex2D.get()] = 1;
  context.textures[cube.get()] = 4;
  context.generators[gen.get()] = 5;
  context.generators[projGen.get()] = 6;
  CNodePtr scalar(scalarParam(param.get()));
  CNodePtr colour(SL::vertexColor1());

  struct Case {
    const char* name;
    std::function<CNode*()> make;
    bool ps20;
    const char* expected;
  };
  const Case cases[] = {
      {"param float4", [&] { return SL::paramNode(param.get()); }, true, "\ntoFloat4(Param2)\n"},
      {"param without parameter", [] { return node(SL::kNodeParam, SL::kWidthScalar); }, true, "\n\n"},
      {"pow of two scalars", [&] { return SL::makeBinaryOp(SL::kOpPow, scalar.get(), scalar.get()); }, true,
       "\npow(\nParam2\n, \nParam2\n)\n"},
      {"dot3 of float4s", [&] { return SL::makeBinaryOp(SL::kOpDot3, colour.get(), colour.get()); }, true,
       "\ndot(toFloat3(toFloat4(\ntoFloat4(input.VertexColor1)\n)), "
       "toFloat3(toFloat4(\ntoFloat4(input.VertexColor1)\n)))\n"},
      {"unknown op",
       [&] {
         CNode* n = SL::makeBinaryOp(SL::kOpAdd, scalar.get(), scalar.get());
         n->op = 13;
         return n;
       },
       true, "\n(\nParam2\n, \nParam2\n)\n"},
      {"fetch 2D at interpolated",
       [&] {
         CNode* n = node(SL::kNodeTexFetch, SL::kWidthFloat4);
         n->texture = tex2D;
         n->texCoordGen = gen;
         return n;
       },
       true, "\ntoFloat4(tex2D(Sampler1, input.TexCoord5))\n"},
      {"fetch 2D, projective generator",
       [&] {
         CNode* n = node(SL::kNodeTexFetch, SL::kWidthFloat4);
         n->texture = tex2D;
         n->texCoordGen = projGen;
         return n;
       },
       true, "\ntoFloat4(tex2Dproj(Sampler1, input.TexCoord6))\n"},
      {"fetch cube",
       [&] {
         CNode* n = node(SL::kNodeTexFetch, SL::kWidthFloat4);
         n->texture = cube;
         n->texCoordGen = gen;
         return n;
       },
       true, "\ntoFloat4(texCUBE(Sampler4, input.TexCoord5))\n"},
      {"coordinate ps_2_0 float3",
       [&] {
         CNode* n = node(SL::kNodeTexCoord, SL::kWidthFloat3);
         n->texCoordGen = gen;
         return n;
       },
       true, "\ntoFloat3(toFloat3(input.TexCoord5))\n"},
      {"coordinate ps_2_0 float4",
       [&] {
         CNode* n = node(SL::kNodeTexCoord, SL::kWidthFloat4);
         n->texCoordGen = gen;
         return n;
       },
       true, "\ntoFloat4(toFloat4(input.TexCoord5))\n"},
      {"coordinate ps_2_0 projective",
       [&] {
         CNode* n = node(SL::kNodeTexCoord, SL::kWidthFloat3);
         n->texCoordGen = projGen;
         return n;
       },
       true, "\ntoFloat3((toFloat3(input.TexCoord6) / input.TexCoord6.z))\n"},
      {"coordinate ps_1_4",
       [&] {
         CNode* n = node(SL::kNodeTexCoord, SL::kWidthFloat4);
         n->texCoordGen = projGen;
         return n;
       },
       false, "\ntoFloat4(toFloat3(input.TexCoord6))\n"},
      {"fetch at computed coordinate", [&] { return SL::tex(colour.get(), tex2D.get()); }, true,
       "\ntoFloat4(tex2D(Sampler1, toFloat3(toFloat4(\ntoFloat4(input.VertexColor1)\n))))\n"},
      {"projective fetch", [&] { return SL::texProj(colour.get(), tex2D.get()); }, true,
       "\ntoFloat4(tex2Dproj(Sampler1, toFloat4(\ntoFloat4(input.VertexColor1)\n)))\n"},
      {"separate alpha", [&] { return SL::alphaOfNode(colour.get(), scalar.get()); }, true,
       "\ntoFloat4(toSeparateAlpha(toFloat3(toFloat3(\ntoFloat4(input.VertexColor1)\n)), \nParam2\n))\n"},
      {"same inputs, other order",
       [&] {
         CNode* n = SL::combineChannels(colour.get(), colour.get(), colour.get(), scalar.get());
         std::swap(n->inputs[0], n->inputs[1]);
         return n;
       },
       true,
       "\ntoFloat4(float4(\ntoFloat4(input.VertexColor1)\n.y, \ntoFloat4(input.VertexColor1)\n.x, "
       "\ntoFloat4(input.VertexColor1)\n.z, \nParam2\n))\n"},
      {"two inputs", [&] { return SL::combineChannels(scalar.get(), colour.get()); }, true,
       "\ntoFloat4(float4(\nParam2\n, \ntoFloat4(input.VertexColor1)\n.y, 0.f, 0.f))\n"},
      {"alpha of a float3 input",
       [&] {
         CNode* n = node(SL::kNodeCombine, SL::kWidthFloat4);
         n->inputs.emplace_back(node(SL::kNodeVertexColor0, SL::kWidthFloat3), SL::kSelectW);
         return n;
       },
       true, "\ntoFloat4(float4(, 0.f, 0.f, 0.f))\n"},
      {"bracket", [&] { return SL::negate(colour.get()); }, true,
       "\ntoFloat4(-(toFloat4(\ntoFloat4(input.VertexColor1)\n)))\n"},
      {"vertex colour 0", [] { return SL::vertexColor0(); }, true, "\ntoFloat4(input.VertexColor0)\n"},
  };
  for (const Case& c : cases) {
    CNodePtr n(c.make());
    context.targetPS20 = c.ps20;
    EXPECT_EQ(n->emitHLSL(context), c.expected) << c.name;
    EXPECT_EQ(n->measureHLSL(context), std::strlen(c.expected)) << c.name << ": counted as written";
  }
}

TEST(Nodes, OperandTextBySelectorAndMode) {
  CEmitContext context;
  CNodePtr f4(SL::vertexColor0()), f3(node(SL::kNodeVertexColor0, SL::kWidthFloat3)),
      s(node(SL::kNodeVertexColor0, SL::kWidthScalar));
  const std::string t4 = "\ntoFloat4(input.VertexColor0)\n", t3 = "\ntoFloat3(input.VertexColor0)\n",
                    ts = "\ninput.VertexColor0\n";
  struct Case {
    CNode* n;
    int selector, mode;
    std::string expected;
  };
  const Case cases[] = {
      {f4.get(), 0, 0, "toFloat4(" + t4 + ")"},
      {f4.get(), 0, 2, t4 + ".w"},
      {f4.get(), 1, 0, "toFloat3(" + t4 + ")"},
      {f4.get(), 2, 2, t4 + ".x"},
      {f4.get(), 3, 2, t4 + ".y"},
      {f4.get(), 4, 2, t4 + ".z"},
      {s.get(), 3, 2, ts},
      {f4.get(), 5, 2, t4 + ".w"},
      {s.get(), 5, 2, ts},
      {f3.get(), 5, 2, ""},
      {f4.get(), 9, 2, ""},
      {f4.get(), 2, 1, "toFloat3(" + t4 + ".x)"},
  };
  for (const Case& c : cases) {
    SL::CNodeInput input(c.n, c.selector);
    EXPECT_EQ(input.emitHLSL(context, c.mode), c.expected) << c.selector << " " << c.mode;
  }
  // Selector 6 resolves from the node's width; no node reads as float3.
  EXPECT_EQ(SL::CNodeInput(f4.get(), 6).selector, 0);
  EXPECT_EQ(SL::CNodeInput(f3.get(), 6).selector, 1);
  EXPECT_EQ(SL::CNodeInput(s.get(), 6).selector, 5);
  EXPECT_EQ(SL::CNodeInput(nullptr, 6).selector, 1);
  const int widths[] = {0, 1, 2, 2, 2, 2};
  for (int sel = 0; sel < 6; ++sel) EXPECT_EQ(SL::CNodeInput(f4.get(), sel).getWidth(), widths[sel]);
}

TEST(Nodes, OpNames) {
  const char* names[] = {"mul", "add", "sub", "dot",       "dot",    "lerp", "mad",
                         "min", "max", "cmp", "normalize", "length", "pow",  ""};
  for (int op = 0; op < 14; ++op) EXPECT_STREQ(SL::opName(op), names[op]);
  EXPECT_STREQ(SL::opName(-1), "");
  EXPECT_EQ(SL::uintToString(4000000000u), "4000000000");
}

TEST(Nodes, CloneCopiesTheTreeButNotScaleOrSignModifiers) {
  CNodePtr root(SLTest::bumpSpecularTree());
  root->scale = 2;
  root->negate = root->complement = root->biasX2 = root->saturate = true;
  CNodePtr copy(root->clone({}));
  EXPECT_NE(copy.get(), root.get());
  EXPECT_EQ(copy->scale, 0);
  EXPECT_FALSE(copy->negate);
  EXPECT_FALSE(copy->complement);
  EXPECT_TRUE(copy->biasX2);
  EXPECT_TRUE(copy->saturate);
  // Same texts once the clones are numbered like the source.
  root->scale = 0;
  root->negate = root->complement = false;
  SL::CShaderBuildDesc desc;
  SL::CProgramTexts a, b;
  std::string error;
  ASSERT_TRUE(SL::generateProgramTexts(root.get(), false, desc, a, error));
  ASSERT_TRUE(SL::generateProgramTexts(copy.get(), false, desc, b, error));
  EXPECT_EQ(a.vertexText, b.vertexText);
  EXPECT_EQ(a.pixelText, b.pixelText);
  // The texture is shared, parameters and generators are new objects.
  EXPECT_EQ(a.textures[0].get(), b.textures[0].get());
  EXPECT_NE(a.pixelParams[0].get(), b.pixelParams[0].get());
  EXPECT_NE(a.generators[0].get(), b.generators[0].get());
  // A map entry replaces the node it names.
  CNodePtr replacement(SL::vertexColor0());
  CNodePtr mapped(root->clone({{root.get(), replacement.get()}}));
  EXPECT_EQ(mapped.get(), replacement.get());
}

TEST(Nodes, CollectAndCompileTexturesOncePerDistinctTexture) {
  Driver3DTest::CRecordingDriver driver;
  SL::CShaderTexturePtr shared(SLTest::texture2D("shared.tga"));
  CNodePtr a(SL::tex(SL::vertexColor0(), shared.get()));
  CNodePtr root(SL::combineChannels(a.get(), nullptr, SL::tex(a.get(), shared.get()), SLTest::textureTree()));
  std::set<SL::CShaderTexture*> textures;
  root->collectTextures(textures);
  EXPECT_EQ(textures.size(), 2u);
  root->compileTextures(&driver);
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 2u);
}

TEST(Nodes, StoredTreeKeepsSharingAndDropsScale) {
  CNodePtr shared(SL::vertexColor1());
  CNodePtr root(SL::makeBinaryOp(SL::kOpAdd, shared.get(), SL::negate(shared.get()), true));
  root->scale = 3;
  Util::CMemoryStream out(true);
  SL::serialNodePtr(out, root);
  std::vector<uint8_t> bytes = out.getBuffer();
  // kind, width, op, saturate, input count as the first 17 bytes after the id.
  ASSERT_GT(bytes.size(), 25u);
  EXPECT_EQ(bytes[8], SL::kNodeOp);
  EXPECT_EQ(bytes[20], 1);  // saturate
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  CNodePtr back;
  SL::serialNodePtr(in, back);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->scale, 0);
  EXPECT_TRUE(back->saturate);
  ASSERT_EQ(back->inputs.size(), 2u);
  const CNode* first = back->inputs[0].node.get();
  const CNode* second = back->inputs[1].node->inputs[0].node.get();
  EXPECT_EQ(first, second) << "the shared input is read once";
  EXPECT_FALSE(back->inputs[1].node->negate) << "modifier flags other than biasX2 and saturate are not stored";
  CNodePtr bracket(SL::negate(shared.get()));
  bracket->negate = false;
  CNodePtr expected(SL::makeBinaryOp(SL::kOpAdd, shared.get(), bracket.get(), true));
  CEmitContext c1, c2;
  EXPECT_EQ(back->emitHLSL(c1), expected->emitHLSL(c2));
}

// A tree that contains itself: refused when read, generated, cloned or
// emitted, and textures are still collected once.
TEST(Nodes, CyclesAreRefused) {
  CNodePtr a(SL::vertexColor0());
  CNodePtr b(SL::makeBinaryOp(SL::kOpAdd, a.get(), a.get()));
  a->kind = SL::kNodeBracket;
  a->inputs.emplace_back(b.get(), SL::kSelectNode);  // a -> b -> a
  CEmitContext context;
  a->emitHLSL(context);
  EXPECT_TRUE(context.cycle);
  EXPECT_THROW(a->clone({}), std::runtime_error);
  std::set<SL::CShaderTexture*> textures;
  a->collectTextures(textures);
  SL::CShaderBuildDesc desc;
  SL::CProgramTexts texts;
  std::string error;
  EXPECT_FALSE(SL::generateProgramTexts(a.get(), false, desc, texts, error));
  EXPECT_EQ(error, "Shade tree refers to itself");
  EXPECT_TRUE(texts.vertexText.empty());

  // Written (each node once), then refused when read back.
  Util::CMemoryStream out(true);
  SL::serialNodePtr(out, a);
  std::vector<uint8_t> bytes = out.getBuffer();
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  CNodePtr back;
  EXPECT_THROW(SL::serialNodePtr(in, back), std::runtime_error);
  back.reset();
  a->inputs.clear();  // break the cycle so both nodes are freed
}

TEST(Nodes, TruncatedStoredTreeFailsCleanly) {
  CNodePtr root(SLTest::bumpSpecularTree());
  root->texCoordGen = nullptr;
  CNodePtr simple(SL::makeBinaryOp(SL::kOpAdd, SL::vertexColor0(), SL::vertexColor1()));
  Util::CMemoryStream out(true);
  SL::serialNodePtr(out, simple);
  const std::vector<uint8_t> whole = out.getBuffer();
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + cut);
    Util::CMemoryStream in(false);
    in.swapBuffer(bytes);
    CNodePtr back;
    EXPECT_THROW(SL::serialNodePtr(in, back), std::runtime_error) << cut;
  }
}

}  // namespace
