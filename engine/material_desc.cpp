#include "engine/material_desc.h"

#include <algorithm>

namespace Engine {

float CMaterialDesc::getProbeOffset(bool reflectionAsked, bool refractionAsked) const {
  float offset = 0.0f;
  if (reflection.on && reflectionAsked) offset = std::max(0.0f, reflection.offset);
  if (refraction.on && refractionAsked) offset = std::max(offset, refraction.offset);
  return offset;
}

namespace {
// Source and destination factors of the blend kinds 0-2.
struct TGlossBlend {
  uint32_t source, destination;
};
const TGlossBlend kGlossBlends[] = {
    {Driver3D::kBlendSrcAlpha, Driver3D::kBlendInvSrcAlpha},  // kGlossAlphaBlend
    {Driver3D::kBlendSrcAlpha, Driver3D::kBlendOne},          // kGlossAdditive
    {Driver3D::kBlendDestColor, Driver3D::kBlendOne},         // kGlossModulate
};
static_assert(sizeof(kGlossBlends) / sizeof(kGlossBlends[0]) == kGlossModulate + 1, "one row per blend kind");
}  // namespace

void applyGlossMode(Driver3D::CRenderStates& states, int32_t mode) {
  states.enableBlending(true);
  if (mode < 0 || mode > kGlossModulate) return;
  states.setSrcBlend(kGlossBlends[mode].source);
  states.setDestBlend(kGlossBlends[mode].destination);
}

}  // namespace Engine
