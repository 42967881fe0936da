#include "driver3d/render_states.h"

#include <stdexcept>

#include "util/format.h"

namespace Driver3D {

void CRenderStates::throwBadStage(uint32_t stage) {
  throw std::out_of_range(Util::format("Texture stage %u out of range (0 to %u)", stage, kNumStages - 1));
}

CRenderStates::CRenderStates()
    : flags(kFlagDepthWrite | kFlagDepthTest),
      depthBias(0.0f),
      alphaRef(127),
      depthFunc(kCmpLessEqual),
      alphaFunc(kCmpLessEqual),
      cullMode(kCullCounterClockwise),
      textureFactor(255, 255, 255, 255),
      blend(uint16_t((kBlendSrcColor << kSrcBlendShift) | (kBlendZero << kDestBlendShift) |
                     (kBlendOpAdd << kBlendOpShift))),
      diffuse(255, 255, 255, 255),
      specular(0, 0, 0, 255),
      ambient(0, 0, 0, 255),
      emissive(0, 0, 0, 255),
      specularPower(0.0f),
      colorWriteMask(15),
      stencilFail(kStencilKeep),
      stencilDepthFail(kStencilKeep),
      stencilPass(kStencilKeep),
      stencilFunc(kCmpAlways),
      stencilRef(0),
      stencilMask(255),
      stencilWriteMask(255),
      fillMode(kFillSolid) {
  stages[0] = stageWord(kArgTexture, kArgDiffuse, kOpModulate, kArgTexture, kArgDiffuse, kOpModulate);
  for (uint32_t i = 1; i < kNumStages; ++i)
    stages[i] = stageWord(kArgCurrent, kArgDiffuse, kOpDisable, kArgCurrent, kArgDiffuse, kOpDisable);
}

void CRenderStates::setAdditiveBlending() {
  enableBlending(true);
  setSrcBlend(kBlendOne);
  setDestBlend(kBlendOne);
}

void CRenderStates::setColorOperation(uint32_t stage, uint32_t first, uint32_t second, uint32_t op) {
  setColorArg1(stage, first);
  setColorArg2(stage, second);
  setColorOp(stage, op);
}

void CRenderStates::setConstantColor(Util::CRGBA color) {
  setColorArg1(0, kArgTextureFactor);
  setAlphaArg1(0, kArgTextureFactor);
  setColorOp(0, kOpSelectArg1);
  setAlphaOp(0, kOpSelectArg1);
  textureFactor = color;
}

void CRenderStates::setTextureTimesColor(Util::CRGBA color) {
  enableLighting(false);
  setColorOperation(0, kArgTexture, kArgTextureFactor, kOpModulate);
  setAlphaArg1(0, kArgTexture);
  setAlphaArg2(0, kArgTextureFactor);
  setAlphaOp(0, kOpModulate);
  textureFactor = color;
}

}  // namespace Driver3D
