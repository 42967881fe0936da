#include <gtest/gtest.h>

#include <stdexcept>

#include "driver3d/render_states.h"
#include "driver3d/texture_kinds.h"

using namespace Driver3D;

namespace {

TEST(RenderStates, Defaults) {
  const CRenderStates s;
  EXPECT_EQ(s.flags, CRenderStates::kFlagDepthWrite | CRenderStates::kFlagDepthTest);
  EXPECT_FALSE(s.isLightingEnabled());
  EXPECT_TRUE(s.isDepthWriteEnabled());
  EXPECT_TRUE(s.isDepthTestEnabled());
  EXPECT_FALSE(s.isStencilEnabled());
  EXPECT_FALSE(s.isAlphaTestEnabled());
  EXPECT_EQ(s.depthBias, 0.0f);
  EXPECT_EQ(s.alphaRef, 127);
  EXPECT_EQ(s.depthFunc, kCmpLessEqual);
  EXPECT_EQ(s.alphaFunc, kCmpLessEqual);
  EXPECT_EQ(s.cullMode, kCullCounterClockwise);
  EXPECT_FALSE(s.pixelShader);
  for (const auto& texture : s.textures) EXPECT_FALSE(texture);
  // Stage 0: texture x diffuse for colour and alpha; stages 1-7 disabled.
  EXPECT_EQ(s.stages[0], 3u | (1u << 5) | (3u << 10) | (1u << 15) | (3u << 20) | (3u << 25));
  for (uint32_t i = 1; i < CRenderStates::kNumStages; ++i) EXPECT_EQ(s.stages[i], (1u << 5) | (1u << 15)) << i;
  EXPECT_EQ(s.textureFactor.value, 0xFFFFFFFFu);
  EXPECT_FALSE(s.isBlendingEnabled());
  EXPECT_EQ(s.blend, (2u << 1) | (0u << 5) | (0u << 9));
  EXPECT_EQ(s.colorWriteMask, 15u);
  EXPECT_EQ(s.stencilFail, kStencilKeep);
  EXPECT_EQ(s.stencilDepthFail, kStencilKeep);
  EXPECT_EQ(s.stencilPass, kStencilKeep);
  EXPECT_EQ(s.stencilFunc, kCmpAlways);
  EXPECT_EQ(s.stencilRef, 0);
  EXPECT_EQ(s.stencilMask, 255);
  EXPECT_EQ(s.stencilWriteMask, 255);
  EXPECT_EQ(s.fillMode, kFillSolid);
}

// Every stage setter writes its 5 bits masked, leaves the other fields of the
// word and the two unused top bits alone, and reads back through its getter.
TEST(RenderStates, StageFieldsAreMaskedAndIndependent) {
  struct TField {
    const char* name;
    uint32_t shift;
    void (CRenderStates::*set)(uint32_t, uint32_t);
    uint32_t (CRenderStates::*get)(uint32_t) const;
  };
  const TField fields[] = {
      {"colorArg1", 0, &CRenderStates::setColorArg1, &CRenderStates::getColorArg1},
      {"colorArg2", 5, &CRenderStates::setColorArg2, &CRenderStates::getColorArg2},
      {"alphaArg1", 10, &CRenderStates::setAlphaArg1, &CRenderStates::getAlphaArg1},
      {"alphaArg2", 15, &CRenderStates::setAlphaArg2, &CRenderStates::getAlphaArg2},
      {"colorOp", 20, &CRenderStates::setColorOp, &CRenderStates::getColorOp},
      {"alphaOp", 25, &CRenderStates::setAlphaOp, &CRenderStates::getAlphaOp},
  };
  for (const TField& f : fields) {
    SCOPED_TRACE(f.name);
    CRenderStates s;
    s.stages[5] = 0xC0000000u;  // unused bits set
    (s.*f.set)(5, 0x3F);        // 6 bits: only 5 are kept
    EXPECT_EQ(s.stages[5], 0xC0000000u | (31u << f.shift));
    EXPECT_EQ((s.*f.get)(5), 31u);
    (s.*f.set)(5, kOpLerp);
    EXPECT_EQ(s.stages[5], 0xC0000000u | (uint32_t(kOpLerp) << f.shift));
    EXPECT_EQ(s.stages[4], CRenderStates().stages[4]);
    // Stage 8 lies behind the array (the texture factor): refused, nothing written.
    EXPECT_THROW((s.*f.set)(8, kOpLerp), std::out_of_range);
    EXPECT_THROW((s.*f.get)(8), std::out_of_range);
    EXPECT_EQ(s.textureFactor.value, 0xFFFFFFFFu);
  }
  CRenderStates s;
  EXPECT_THROW(s.setColorOperation(8, kArgTexture, kArgDiffuse, kOpAdd), std::out_of_range);
  EXPECT_EQ(s.textureFactor.value, 0xFFFFFFFFu);
}

TEST(RenderStates, BlendFieldsAreMasked) {
  CRenderStates s;
  s.blend = 0xF000;  // unused bits set
  s.setSrcBlend(0x1F);
  s.setDestBlend(kBlendInvDestAlpha);
  s.setBlendOp(0xF);
  s.enableBlending(true);
  EXPECT_EQ(s.blend, 0xF000 | 1 | (15 << 1) | (9 << 5) | (7 << 9));
  EXPECT_EQ(s.getSrcBlend(), 15u);
  EXPECT_EQ(s.getDestBlend(), 9u);
  EXPECT_EQ(s.getBlendOp(), 7u);
  s.enableBlending(false);
  EXPECT_FALSE(s.isBlendingEnabled());
  EXPECT_EQ(s.blend & 0xF000, 0xF000);
}

TEST(RenderStates, AdditiveBlendingKeepsTheOperation) {
  CRenderStates s;
  s.setBlendOp(kBlendOpSubtract);
  s.setAdditiveBlending();
  EXPECT_TRUE(s.isBlendingEnabled());
  EXPECT_EQ(s.getSrcBlend(), kBlendOne);
  EXPECT_EQ(s.getDestBlend(), kBlendOne);
  EXPECT_EQ(s.getBlendOp(), kBlendOpSubtract);
}

TEST(RenderStates, CombinedStageSetters) {
  CRenderStates s;
  s.setAlphaArg1(2, kArgSpecular);
  s.setAlphaOp(2, kOpAdd);
  s.stages[2] |= 0x80000000u;
  s.setColorOperation(2, kArgTexture, kArgTemp, kOpDotProduct3);
  EXPECT_EQ(s.getColorArg1(2), kArgTexture);
  EXPECT_EQ(s.getColorArg2(2), kArgTemp);
  EXPECT_EQ(s.getColorOp(2), kOpDotProduct3);
  EXPECT_EQ(s.getAlphaArg1(2), kArgSpecular);
  EXPECT_EQ(s.getAlphaArg2(2), kArgDiffuse);
  EXPECT_EQ(s.getAlphaOp(2), kOpAdd);
  EXPECT_TRUE(s.stages[2] & 0x80000000u);

  CRenderStates c;
  c.setColorArg2(0, kArgSpecular);
  c.setConstantColor(Util::CRGBA(1, 2, 3, 4));
  EXPECT_EQ(c.getColorArg1(0), kArgTextureFactor);
  EXPECT_EQ(c.getAlphaArg1(0), kArgTextureFactor);
  EXPECT_EQ(c.getColorOp(0), kOpSelectArg1);
  EXPECT_EQ(c.getAlphaOp(0), kOpSelectArg1);
  EXPECT_EQ(c.getColorArg2(0), kArgSpecular);  // kept
  EXPECT_EQ(c.getAlphaArg2(0), kArgDiffuse);   // kept
  EXPECT_EQ(c.textureFactor.value, Util::CRGBA(1, 2, 3, 4).value);

  CRenderStates t;
  t.enableLighting(true);
  t.setTextureTimesColor(Util::CRGBA(10, 20, 30, 40));
  EXPECT_FALSE(t.isLightingEnabled());
  for (uint32_t (CRenderStates::*arg1)(uint32_t) const : {&CRenderStates::getColorArg1, &CRenderStates::getAlphaArg1})
    EXPECT_EQ((t.*arg1)(0), kArgTexture);
  EXPECT_EQ(t.getColorArg2(0), kArgTextureFactor);
  EXPECT_EQ(t.getAlphaArg2(0), kArgTextureFactor);
  EXPECT_EQ(t.getColorOp(0), kOpModulate);
  EXPECT_EQ(t.getAlphaOp(0), kOpModulate);
  EXPECT_EQ(t.textureFactor.value, Util::CRGBA(10, 20, 30, 40).value);
}

TEST(RenderStates, FlagsAreSingleBits) {
  struct TFlag {
    uint8_t bit;
    void (CRenderStates::*set)(bool);
    bool (CRenderStates::*get)() const;
  };
  const TFlag flags[] = {
      {1 << 0, &CRenderStates::enableLighting, &CRenderStates::isLightingEnabled},
      {1 << 1, &CRenderStates::enableDepthWrite, &CRenderStates::isDepthWriteEnabled},
      {1 << 2, &CRenderStates::enableDepthTest, &CRenderStates::isDepthTestEnabled},
      {1 << 3, &CRenderStates::enableStencil, &CRenderStates::isStencilEnabled},
      {1 << 5, &CRenderStates::enableAlphaTest, &CRenderStates::isAlphaTestEnabled},
  };
  for (const TFlag& f : flags) {
    CRenderStates s;
    s.flags = 0;
    (s.*f.set)(true);
    EXPECT_EQ(s.flags, f.bit);
    EXPECT_TRUE((s.*f.get)());
    s.flags = 0xFF;
    (s.*f.set)(false);
    EXPECT_EQ(s.flags, uint8_t(0xFF & ~f.bit));
  }
}

TEST(RenderStates, CopiesHoldTheirOwnReferences) {
  Util::CSmartPtr<CTexture> texture(new CTexture2DBitmap);
  Util::CSmartPtr<CPixelShader> shader(new CPixelShader("ps.1.4"));
  {
    CRenderStates a;
    a.textures[3] = texture;
    a.pixelShader = shader;
    CRenderStates b = a;
    CRenderStates c;
    c = b;
    EXPECT_EQ(texture->getRefCount(), 4);
    EXPECT_EQ(shader->getRefCount(), 4);
  }
  EXPECT_EQ(texture->getRefCount(), 1);
  EXPECT_EQ(shader->getRefCount(), 1);
}

}  // namespace
