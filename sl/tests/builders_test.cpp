#include "sl/builders.h"

#include <cstring>

#include "test_support.h"
#include "trees.h"

namespace {

using SL::CNode;
using SL::CNodePtr;

CNode* ofWidth(int width) {
  CNode* n = SL::vertexColor0();
  n->width = width;
  return n;
}

const int F4 = SL::kWidthFloat4, F3 = SL::kWidthFloat3, S = SL::kWidthScalar;

TEST(Builders, OperationWidths) {
  struct Case {
    int op;
    std::vector<int> widths;
    int expected;
  };
  const Case cases[] = {
      {SL::kOpMul, {S, F3}, F3},      {SL::kOpMul, {F4, S}, F4},     {SL::kOpMul, {S, S}, S},
      {SL::kOpMul, {F3, F4}, F3},     {SL::kOpMul, {F4, F4}, F4},    {SL::kOpAdd, {S, F3}, F3},
      {SL::kOpAdd, {S, F4}, F4},      {SL::kOpAdd, {F3, F4}, F4},    {SL::kOpSub, {S, S}, S},
      {SL::kOpPow, {S, S}, S},        {SL::kOpDot3, {F4, F4}, S},    {SL::kOpDot4, {F3, F4}, S},
      {SL::kOpLerp, {F4, F4, S}, F4}, {SL::kOpLerp, {S, S, F3}, F3}, {SL::kOpLerp, {F3, F3, S}, F3},
      {SL::kOpCmp, {S, S, F3}, F3},   {SL::kOpCmp, {F4, S, S}, S},   {SL::kOpMad, {S, F3, F4}, F4},
      {SL::kOpMad, {S, S, S}, S},     {SL::kOpMad, {S, F3, S}, F3},  {SL::kOpMin, {F3, F3, F3}, F4},
  };
  for (const Case& c : cases) {
    CNodePtr n(c.widths.size() == 2
                   ? SL::makeBinaryOp(c.op, ofWidth(c.widths[0]), ofWidth(c.widths[1]))
                   : SL::makeTernaryOp(c.op, ofWidth(c.widths[0]), ofWidth(c.widths[1]), ofWidth(c.widths[2])));
    EXPECT_EQ(n->width, c.expected) << "op " << c.op << " widths " << c.widths[0] << " " << c.widths[1];
    EXPECT_EQ(n->kind, SL::kNodeOp);
  }
  // From inputs: the selector decides the width.
  CNodePtr f4(SL::vertexColor0());
  CNodePtr n(SL::makeBinaryOpFromInputs(SL::kOpAdd, SL::CNodeInput(f4.get(), SL::kSelectX),
                                        SL::CNodeInput(f4.get(), SL::kSelectXYZ), true));
  EXPECT_EQ(n->width, F3);
  EXPECT_TRUE(n->saturate);
}

TEST(Builders, CombineChannels) {
  CNodePtr a(SL::vertexColor0()), c(SL::vertexColor1());
  CNodePtr n(SL::combineChannels(a.get(), nullptr, c.get(), nullptr));
  ASSERT_EQ(n->inputs.size(), 3u);
  EXPECT_EQ(n->inputs[1].node.get(), nullptr);
  EXPECT_EQ(n->inputs[0].selector, SL::kSelectX);
  EXPECT_EQ(n->inputs[1].selector, SL::kSelectY);
  EXPECT_EQ(n->inputs[2].selector, SL::kSelectZ);
  EXPECT_EQ(n->width, F4);
  CNodePtr four(SL::alphaOfNode(a.get(), SL::alpha(c.get())));
  ASSERT_EQ(four->inputs.size(), 4u);
  EXPECT_EQ(four->inputs[3].selector, SL::kSelectW);
  EXPECT_EQ(CNodePtr(SL::combineChannels(a.get()))->inputs.size(), 1u);
}

TEST(Builders, ModifiersAndChannels) {
  CNodePtr f3(ofWidth(F3));
  struct Case {
    CNode* n;
    int width, selector;
    bool CNode::*flag;
    int scale;
  };
  const Case cases[] = {
      {SL::negate(f3.get()), F3, SL::kSelectXYZ, &CNode::negate, 0},
      {SL::complement(f3.get()), F3, SL::kSelectXYZ, &CNode::complement, 0},
      {SL::biasX2(f3.get()), F3, SL::kSelectXYZ, &CNode::biasX2, 0},
      {SL::times2(f3.get()), F3, SL::kSelectXYZ, nullptr, 1},
      {SL::alpha(SL::vertexColor0()), S, SL::kSelectAll4, nullptr, 0},  // read in scalar mode: ".w"
      {SL::red(f3.get()), S, SL::kSelectX, nullptr, 0},
      {SL::green(f3.get()), S, SL::kSelectY, nullptr, 0},
      {SL::blue(f3.get()), S, SL::kSelectZ, nullptr, 0},
  };
  for (const Case& c : cases) {
    CNodePtr n(c.n);
    EXPECT_EQ(n->kind, SL::kNodeBracket);
    EXPECT_EQ(n->width, c.width);
    ASSERT_EQ(n->inputs.size(), 1u);
    EXPECT_EQ(n->inputs[0].selector, c.selector);
    if (c.flag) EXPECT_TRUE((*n).*c.flag);
    EXPECT_EQ(n->scale, c.scale);
  }
  CNodePtr norm(SL::normalize3(SL::vertexColor0()));
  EXPECT_EQ(norm->op, SL::kOpNormalize);
  EXPECT_EQ(norm->width, F3);
}

SL::CTexCoordGenStd* genOf(const CNodePtr& n) { return static_cast<SL::CTexCoordGenStd*>(n->texCoordGen.get()); }

TEST(Builders, PerVertexNodes) {
  CNodePtr row1(SL::tangentSpaceModelRow(1, 1.0f));
  EXPECT_EQ(genOf(row1)->mode, 22);
  ASSERT_EQ(genOf(row1)->params.size(), 1u);
  EXPECT_EQ(row1->kind, SL::kNodeTexCoord);
  EXPECT_EQ(row1->width, F3);
  CNodePtr row2(SL::tangentSpaceModelRow(1, 0.5f));
  EXPECT_EQ(genOf(row2)->mode, 26);
  ASSERT_EQ(genOf(row2)->params.size(), 2u);
  EXPECT_TRUE(genOf(row2)->params[1]->isEqual(SL::CShaderParamConstant(0.5f, 0, 0, 0)));
  EXPECT_TRUE(genOf(row2)->params[0]->isEqual(SL::CShaderParamNormalModelRow(1)));
  CNodePtr viewRow(SL::tangentSpaceModelViewRow(2, 1.0f));
  EXPECT_TRUE(genOf(viewRow)->params[0]->isEqual(SL::CShaderParamNormalModelViewRow(2)));

  CNodePtr bare(SL::lightVector(nullptr));
  EXPECT_EQ(bare->kind, SL::kNodeTexCoord);
  EXPECT_EQ(bare->width, F3);
  EXPECT_FALSE(bare->texture);
  CNodePtr fetched(SL::lightVector(Driver3D::createNormalizerCubeMap(4)));
  EXPECT_EQ(fetched->kind, SL::kNodeTexFetch);
  EXPECT_EQ(fetched->width, F4);
  EXPECT_EQ(fetched->texture->getTextureKind(), uint32_t(Driver3D::kTextureCube));
  EXPECT_EQ(genOf(fetched)->mode, 7);

  struct ModeCase {
    CNode* n;
    int mode;
    size_t params;
    bool projective;
  };
  SL::CShaderParamPtr projection(new SL::CShaderParamScreenProjectionScale);
  const ModeCase modes[] = {
      {SL::refractionVectorNode(new SL::CShaderTextureRefract(2), 0.5f), 20, 5, false},
      {SL::reflectionVectorNode(new SL::CShaderTextureReflect(2)), 21, 4, false},
      {SL::viewVectorByNormalRows(8), 23, 4, false},
      {SL::screenProjectTex(new SL::CShaderTextureReflect(0), projection.get()), 24, 5, true},
      {SL::screenProjectTexScaled(new SL::CShaderTextureReflect(0), 0.25f, projection.get()), 30, 7, true},
      {SL::screenProjectTexCoord(projection.get()), 24, 5, true},
      {SL::tangentLightVector(nullptr), 3, 1, false},
      {SL::tangentViewVector(nullptr), 25, 1, false},
      {SL::halfVector(nullptr), 29, 2, false},
      {SL::tangentHalfVector(nullptr), 6, 2, false},
      {SL::tangentHalfVectorFromPtr(nullptr), 6, 2, false},
      {SL::lightViewVectorNode(nullptr, 5), 5, 2, false},
      {SL::lightingLookupCoord(nullptr), 31, 2, false},
      {SL::vertexNormalNode(nullptr), 9, 0, false},
      {SL::vertexTangentNode(nullptr), 10, 0, false},
  };
  for (const ModeCase& m : modes) {
    CNodePtr n(m.n);
    EXPECT_EQ(genOf(n)->mode, m.mode);
    EXPECT_EQ(genOf(n)->params.size(), m.params) << m.mode;
    EXPECT_EQ(genOf(n)->projective, m.projective) << m.mode;
    EXPECT_EQ(genOf(n)->texCoordIndex, 0);
  }
  CNodePtr refraction(SL::refractionVectorNode(nullptr, 0.5f));
  EXPECT_TRUE(genOf(refraction)->params[0]->isEqual(SL::CShaderParamConstant(0, 0.5f, 0.25f, 0.75f)));
  CNodePtr view(SL::viewVectorByNormalRows(8));
  EXPECT_TRUE(view->biasX2);
  EXPECT_EQ(view->texture->getTextureKind(), uint32_t(Driver3D::kTextureCube));
  // The scaled projection's two products share one strength constant.
  CNodePtr scaled(SL::screenProjectTexScaled(nullptr, 0.25f, projection.get()));
  auto* m5 = static_cast<SL::CShaderParamMultiply*>(genOf(scaled)->params[5].get());
  auto* m6 = static_cast<SL::CShaderParamMultiply*>(genOf(scaled)->params[6].get());
  EXPECT_EQ(m5->b.get(), m6->b.get());
  EXPECT_TRUE(m5->b->isEqual(SL::CShaderParamConstant(0.25f, 0.25f, 0.25f, 0)));
  EXPECT_TRUE(m6->a->isEqual(SL::CShaderParamNormalModelViewRow(1)));
}

TEST(Builders, LightingLookupClampsItsTexture) {
  Util::CSmartPtr<Driver3D::CTexture> ramp(new SLTest::CNamedTexture2D("ramp.tga"));
  ramp->addressChanged = false;
  CNodePtr n(SL::lightingLookupCoord(ramp.get()));
  EXPECT_EQ(ramp->addressU, uint32_t(Driver3D::kAddressClamp));
  EXPECT_EQ(ramp->addressV, uint32_t(Driver3D::kAddressClamp));
  EXPECT_TRUE(ramp->addressChanged);
  EXPECT_EQ(n->texture->getTexture(*std::make_unique<SL::CShadingContext>()), ramp.get());
}

TEST(Builders, Fresnel) {
  // s = 1, x = 1, no normal: the alpha of the fresnel cube lookup itself.
  CNodePtr plain(SL::fresnel(1, 1, nullptr, 1));
  EXPECT_EQ(plain->kind, SL::kNodeBracket);
  EXPECT_EQ(plain->width, S);
  const CNode* lookup = plain->inputs[0].node.get();
  EXPECT_EQ(genOf(plain->inputs[0].node)->mode, 25);
  EXPECT_EQ(lookup->texture->getTextureKind(), uint32_t(Driver3D::kTextureCube));
  auto* fromPtr = static_cast<SL::CShaderTextureFromPtr*>(lookup->texture.get());
  EXPECT_EQ(fromPtr->getHeldTexture()->getName(), "fresnelCubeMap:128");
  // Strength alone: a product; mix: a mad of the strength-1 term.
  CNodePtr strong(SL::fresnel(0.5f, 1, nullptr, 1));
  EXPECT_EQ(strong->op, SL::kOpMul);
  CNodePtr mixed(SL::fresnel(0.5f, 0.25f, nullptr, 1));
  EXPECT_EQ(mixed->op, SL::kOpMad);
  EXPECT_EQ(mixed->inputs[0].node->op, SL::kOpMul) << "the strength is applied twice";
  // With a normal: (1 - saturate(N . V)) squared.
  CNodePtr withNormal(SL::fresnel(1, 1, SL::vertexColor0(), 1));
  EXPECT_EQ(withNormal->op, SL::kOpMul);
  EXPECT_EQ(withNormal->inputs[0].node.get(), withNormal->inputs[1].node.get());
  EXPECT_TRUE(withNormal->inputs[0].node->complement);
  EXPECT_TRUE(withNormal->inputs[0].node->inputs[0].node->saturate);
}

// Texel (column, row) of the 8 x 8 pattern shows character
// 8 trunc (7 row / 8) + trunc (7 column / 8).
TEST(Builders, NullShaderPattern) {
  CNodePtr root(SL::nullShader());
  ASSERT_EQ(root->op, SL::kOpAdd);
  const CNode* product = root->inputs[1].node.get();
  const CNode* pattern = product->inputs[0].node.get();
  EXPECT_EQ(static_cast<SL::CTexCoordGenStd*>(pattern->texCoordGen.get())->mode, 16);
  EXPECT_TRUE(pattern->texCoordGen->projective);
  EXPECT_EQ(pattern->texCoordGen->params.size(), 4u);
  auto* texture = static_cast<Driver3D::CTexture2DProc*>(
      static_cast<SL::CShaderTextureFromPtr*>(pattern->texture.get())->getHeldTexture());
  EXPECT_EQ(texture->getName(), "null shader");
  Util::CBitmap& bitmap = texture->getBitmap();
  ASSERT_EQ(bitmap.getWidth(), 8u);
  const std::string text = "----------****---**---*--*-*--*--*--*-*--*---**---****----------";
  const int columns[8] = {0, 0, 1, 2, 3, 4, 5, 6};
  for (int column = 0; column < 8; ++column) {
    uint32_t texel;
    memcpy(&texel, bitmap.getLevel(0).bytes.data() + 4 * (3 * 8 + column), 4);
    const bool lit = text[16 + columns[column]] == '*';
    EXPECT_EQ(texel, lit ? 0xFFFFFFFFu : 0xFF000000u) << column;
  }
  const CNode* tint = product->inputs[1].node.get();
  auto* blender = static_cast<SL::CShaderParamColorBlender*>(tint->params[0].get());
  EXPECT_TRUE(blender->isEqual(SL::CShaderParamColorBlender(2, {1, 0, 0, 1}, {1, 0, 1, 1}, true, false, false)));
  CNodePtr complex(SL::complexShader());
  const CNode* complexPattern = complex->inputs[1].node->inputs[0].node.get();
  EXPECT_EQ(static_cast<SL::CShaderTextureFromPtr*>(complexPattern->texture.get())->getHeldTexture()->getName(),
            "complex shader");
  SL::CPatternTexFn shortPattern("*");
  EXPECT_EQ(shortPattern.evaluate(0.9f, 0.9f).value, 0xFF000000u) << "a short pattern reads as unlit";
  EXPECT_EQ(shortPattern.evaluate(0, 0).value, 0xFFFFFFFFu);
}

TEST(Builders, Composites) {
  CNodePtr v(SL::vertexColor0()), n(SL::vertexColor1());
  CNodePtr r(SL::reflect(v.get(), n.get()));
  EXPECT_EQ(r->op, SL::kOpMad);
  EXPECT_EQ(r->inputs[0].node->op, SL::kOpDot3);
  EXPECT_TRUE(r->inputs[1].node->negate);
  EXPECT_EQ(r->inputs[2].node->inputs[0].node->scale, 1);
  CNodePtr l(SL::lerpNodes(v.get(), n.get(), SL::alpha(v.get())));
  EXPECT_EQ(l->op, SL::kOpAdd);
  EXPECT_EQ(l->inputs[1].node->op, SL::kOpMul);
  EXPECT_EQ(l->inputs[1].node->inputs[1].node->op, SL::kOpSub);
  CNodePtr t(SL::transformByNormalModelRows(v.get(), 1));
  EXPECT_EQ(t->kind, SL::kNodeCombine);
  EXPECT_EQ(t->inputs.size(), 3u);
  CNodePtr p(SL::projectByNormalModelViewRows(v.get(), 1));
  EXPECT_EQ(p->inputs.size(), 2u);
  EXPECT_TRUE(p->inputs[1].node->negate);
  EXPECT_EQ(v->getRefCount(), 1 + 2 + 3 + 3 + 2) << "v held by each use, nothing leaked";
}

}  // namespace
