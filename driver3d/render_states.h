// The packed render-state block: how one batch of geometry is rasterised
// (texture stages or pixel shader, sampler textures, blending, depth, alpha
// and stencil tests, culling, lighting material, colour mask, fill mode).
// Plain data handed to IDriver::setRenderStates and read field by field by the
// backend, so the field order, widths and bit layouts are shared by both
// deliverables. Comparisons, stencil operations, blend factors and stage
// operations are small indices that the backend maps to device values.
#pragma once

#include <cstddef>
#include <cstdint>

#include "driver3d/shader.h"
#include "driver3d/texture.h"
#include "util/color.h"
#include "util/ref_counter.h"

namespace Driver3D {

enum TCmpFunc : uint32_t {
  kCmpNever = 0,
  kCmpLess = 1,
  kCmpEqual = 2,
  kCmpLessEqual = 3,
  kCmpGreater = 4,
  kCmpNotEqual = 5,
  kCmpGreaterEqual = 6,
  kCmpAlways = 7,
  kCmpCount  // the number of comparisons (tables are indexed by them)
};

enum TStencilOp : uint32_t {
  kStencilKeep = 0,
  kStencilZero = 1,
  kStencilReplace = 2,
  kStencilIncrSat = 3,
  kStencilDecrSat = 4,
  kStencilInvert = 5,
  kStencilIncr = 6,  // wraps
  kStencilDecr = 7,  // wraps
  kStencilOpCount
};

enum TBlendFactor : uint32_t {
  kBlendZero = 0,
  kBlendOne = 1,
  kBlendSrcColor = 2,
  kBlendSrcAlpha = 3,
  kBlendInvSrcColor = 4,
  kBlendInvSrcAlpha = 5,
  kBlendDestColor = 6,
  kBlendDestAlpha = 7,
  kBlendInvDestColor = 8,
  kBlendInvDestAlpha = 9,
  kBlendFactorCount
};

enum TBlendOp : uint32_t {
  kBlendOpAdd = 0,
  kBlendOpSubtract = 1,  // source minus destination
  kBlendOpRevSubtract = 2,
  kBlendOpMin = 3,
  kBlendOpMax = 4,
  kBlendOpCount
};

enum TCullMode : uint32_t { kCullClockwise = 0, kCullCounterClockwise = 1, kCullNone = 2, kCullModeCount };

enum TFillMode : uint32_t { kFillSolid = 0, kFillWireframe = 1, kFillPoint = 2, kFillModeCount };

enum TStageArg : uint32_t {
  kArgCurrent = 0,
  kArgDiffuse = 1,
  kArgSpecular = 2,
  kArgTexture = 3,
  kArgTextureFactor = 4,
  kArgTemp = 5,
  kStageArgCount
};

enum TStageOp : uint32_t {
  kOpDisable = 0,
  kOpSelectArg1 = 1,
  kOpSelectArg2 = 2,
  kOpModulate = 3,
  kOpModulate2x = 4,
  kOpModulate4x = 5,
  kOpDisable2 = 6,  // a second index for disable
  kOpAdd = 7,
  kOpAddSigned = 8,
  kOpAddSigned2x = 9,
  kOpBlendDiffuseAlpha = 10,
  kOpBlendCurrentAlpha = 11,
  kOpSubtract = 12,
  kOpAddSmooth = 13,
  kOpDotProduct3 = 14,
  kOpMultiplyAdd = 15,
  kOpLerp = 16,
  kOpBumpEnvMap = 17,
  kStageOpCount
};

class CRenderStates {
 public:
  static const uint32_t kNumTextures = 16;
  static const uint32_t kNumStages = 8;

  // Bits of `flags` (the other bits carry nothing).
  enum TFlag : uint8_t {
    kFlagLighting = 1 << 0,
    kFlagDepthWrite = 1 << 1,
    kFlagDepthTest = 1 << 2,
    kFlagStencil = 1 << 3,
    kFlagAlphaTest = 1 << 5,
  };

  // Stage word fields: (shift, width 5); bits 30-31 are kept by every setter.
  enum TStageField : uint32_t {
    kColorArg1Shift = 0,
    kColorArg2Shift = 5,
    kAlphaArg1Shift = 10,
    kAlphaArg2Shift = 15,
    kColorOpShift = 20,
    kAlphaOpShift = 25,
  };

  // Blend word: bit 0 enabled, bits 1-4 source factor, 5-8 destination factor,
  // 9-11 operation; bits 12-15 are kept by every setter.
  enum TBlendField : uint32_t { kSrcBlendShift = 1, kDestBlendShift = 5, kBlendOpShift = 9 };

  // Blending off (source colour / zero, add), depth test less-or-equal with
  // writes, no alpha or stencil test, counter-clockwise culling, stage 0
  // texture times diffuse, stages 1-7 disabled, full colour mask, solid fill.
  CRenderStates();

  // --- blending
  void setSrcBlend(uint32_t factor) { blend = uint16_t(setBits(blend, kSrcBlendShift, 4, factor)); }
  void setDestBlend(uint32_t factor) { blend = uint16_t(setBits(blend, kDestBlendShift, 4, factor)); }
  void setBlendOp(uint32_t op) { blend = uint16_t(setBits(blend, kBlendOpShift, 3, op)); }
  void enableBlending(bool on) { blend = uint16_t(setBits(blend, 0, 1, on)); }
  bool isBlendingEnabled() const { return blend & 1; }
  uint32_t getSrcBlend() const { return getBits(blend, kSrcBlendShift, 4); }
  uint32_t getDestBlend() const { return getBits(blend, kDestBlendShift, 4); }
  uint32_t getBlendOp() const { return getBits(blend, kBlendOpShift, 3); }
  // Blending on, one + one; the operation is kept.
  void setAdditiveBlending();

  // --- texture stages (a stage number from 8 on throws std::out_of_range)
  void setColorArg1(uint32_t stage, uint32_t arg) { setStageField(stage, kColorArg1Shift, arg); }
  void setColorArg2(uint32_t stage, uint32_t arg) { setStageField(stage, kColorArg2Shift, arg); }
  void setColorOp(uint32_t stage, uint32_t op) { setStageField(stage, kColorOpShift, op); }
  void setAlphaArg1(uint32_t stage, uint32_t arg) { setStageField(stage, kAlphaArg1Shift, arg); }
  void setAlphaArg2(uint32_t stage, uint32_t arg) { setStageField(stage, kAlphaArg2Shift, arg); }
  void setAlphaOp(uint32_t stage, uint32_t op) { setStageField(stage, kAlphaOpShift, op); }
  // The three colour fields of a stage at once (alpha fields kept).
  void setColorOperation(uint32_t stage, uint32_t first, uint32_t second, uint32_t op);
  uint32_t getColorArg1(uint32_t stage) const { return getBits(stageAt(stage), kColorArg1Shift, 5); }
  uint32_t getColorArg2(uint32_t stage) const { return getBits(stageAt(stage), kColorArg2Shift, 5); }
  uint32_t getColorOp(uint32_t stage) const { return getBits(stageAt(stage), kColorOpShift, 5); }
  uint32_t getAlphaArg1(uint32_t stage) const { return getBits(stageAt(stage), kAlphaArg1Shift, 5); }
  uint32_t getAlphaArg2(uint32_t stage) const { return getBits(stageAt(stage), kAlphaArg2Shift, 5); }
  uint32_t getAlphaOp(uint32_t stage) const { return getBits(stageAt(stage), kAlphaOpShift, 5); }
  // Stage 0 selects the texture factor (colour and alpha argument 1), whose
  // colour becomes `color`; arguments 2 are kept.
  void setConstantColor(Util::CRGBA color);
  // Lighting off; stage 0 modulates texture and texture factor = color.
  void setTextureTimesColor(Util::CRGBA color);

  // --- flags and the other fields
  void enableLighting(bool on) { setFlag(kFlagLighting, on); }
  void enableDepthWrite(bool on) { setFlag(kFlagDepthWrite, on); }
  void enableDepthTest(bool on) { setFlag(kFlagDepthTest, on); }
  void enableStencil(bool on) { setFlag(kFlagStencil, on); }
  void enableAlphaTest(bool on) { setFlag(kFlagAlphaTest, on); }
  bool isLightingEnabled() const { return flags & kFlagLighting; }
  bool isDepthWriteEnabled() const { return flags & kFlagDepthWrite; }
  bool isDepthTestEnabled() const { return flags & kFlagDepthTest; }
  bool isStencilEnabled() const { return flags & kFlagStencil; }
  bool isAlphaTestEnabled() const { return flags & kFlagAlphaTest; }
  void setCullMode(uint32_t index) { cullMode = index; }
  void setColorWriteMask(uint32_t mask) { colorWriteMask = mask; }
  void setFillMode(uint32_t index) { fillMode = index; }
  void setAlphaFunc(uint32_t index) { alphaFunc = index; }

  // Fields in their shared order. The lighting material (diffuse to
  // specularPower) is read only while lighting is on.
  uint8_t flags;
  float depthBias;  // sent while the depth test is on
  uint8_t alphaRef;
  uint32_t depthFunc;                         // TCmpFunc
  uint32_t alphaFunc;                         // TCmpFunc
  uint32_t cullMode;                          // TCullMode
  Util::CSmartPtr<CPixelShader> pixelShader;  // null: fixed-function stages
  Util::CSmartPtr<CTexture> textures[kNumTextures];
  uint32_t stages[kNumStages];
  Util::CRGBA textureFactor;
  uint16_t blend;
  Util::CRGBA diffuse;
  Util::CRGBA specular;
  Util::CRGBA ambient;
  Util::CRGBA emissive;
  float specularPower;
  uint32_t colorWriteMask;    // bit 0 red, 1 green, 2 blue, 3 alpha
  uint32_t stencilFail;       // TStencilOp
  uint32_t stencilDepthFail;  // TStencilOp
  uint32_t stencilPass;       // TStencilOp
  uint32_t stencilFunc;       // TCmpFunc
  uint8_t stencilRef;
  uint8_t stencilMask;
  uint8_t stencilWriteMask;
  uint32_t fillMode;  // TFillMode

  // Default stage words.
  static constexpr uint32_t stageWord(uint32_t colorArg1, uint32_t colorArg2, uint32_t colorOp, uint32_t alphaArg1,
                                      uint32_t alphaArg2, uint32_t alphaOp) {
    return (colorArg1 << kColorArg1Shift) | (colorArg2 << kColorArg2Shift) | (alphaArg1 << kAlphaArg1Shift) |
           (alphaArg2 << kAlphaArg2Shift) | (colorOp << kColorOpShift) | (alphaOp << kAlphaOpShift);
  }

 private:
  static uint32_t getBits(uint32_t word, uint32_t shift, uint32_t width) {
    return (word >> shift) & ((1u << width) - 1);
  }
  static uint32_t setBits(uint32_t word, uint32_t shift, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << shift;
    return (word & ~mask) | ((value << shift) & mask);
  }
  // The word of one stage; a stage number outside 0-7 throws instead of
  // reaching the fields behind the array.
  uint32_t& stageAt(uint32_t stage) {
    if (stage >= kNumStages) throwBadStage(stage);
    return stages[stage];
  }
  uint32_t stageAt(uint32_t stage) const {
    if (stage >= kNumStages) throwBadStage(stage);
    return stages[stage];
  }
  [[noreturn]] static void throwBadStage(uint32_t stage);
  void setStageField(uint32_t stage, uint32_t shift, uint32_t value) {
    uint32_t& word = stageAt(stage);
    word = setBits(word, shift, 5, value);
  }
  void setFlag(uint8_t flag, bool on) { flags = uint8_t(on ? flags | flag : flags & ~flag); }
};

// The block crosses between the program and the backend library (two
// compilers): both must lay it out alike. The layout of the 64-bit build.
static_assert(sizeof(void*) == 8, "the render-state block is laid out for 64-bit modules");
static_assert(sizeof(CRenderStates) == 248 && offsetof(CRenderStates, depthBias) == 4 &&
                  offsetof(CRenderStates, alphaRef) == 8 && offsetof(CRenderStates, cullMode) == 20 &&
                  offsetof(CRenderStates, pixelShader) == 24 && offsetof(CRenderStates, textures) == 32 &&
                  offsetof(CRenderStates, stages) == 160 && offsetof(CRenderStates, textureFactor) == 192 &&
                  offsetof(CRenderStates, blend) == 196 && offsetof(CRenderStates, diffuse) == 200 &&
                  offsetof(CRenderStates, emissive) == 212 && offsetof(CRenderStates, specularPower) == 216 &&
                  offsetof(CRenderStates, colorWriteMask) == 220 && offsetof(CRenderStates, stencilFail) == 224 &&
                  offsetof(CRenderStates, stencilFunc) == 236 && offsetof(CRenderStates, stencilRef) == 240 &&
                  offsetof(CRenderStates, stencilWriteMask) == 242 && offsetof(CRenderStates, fillMode) == 244,
              "CRenderStates layout");

}  // namespace Driver3D
