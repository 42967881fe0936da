// The description a material hands the renderer for one render context: its
// flags, blending, the shade trees of its colour terms and the reflection and
// refraction blocks. A plain value; copying shares the nodes and the texture
// (counted references).
#pragma once

#include <cstdint>

#include "driver3d/render_states.h"
#include "driver3d/texture.h"
#include "sl/node.h"

namespace Engine {

// Blend kinds (gloss modes) of the probe and environment-map passes.
enum TGlossMode : int32_t {
  kGlossAlphaBlend = 0,  // source alpha, inverse source alpha
  kGlossAdditive = 1,    // source alpha, one
  kGlossModulate = 2,    // destination colour, one
};

// Reflection from, or refraction through, a probe.
struct TProbeBlock {
  bool on = false;
  float opacity = 0.0f;
  int32_t glossmode = 0;
  SL::CNodePtr glossmap;
  SL::CNodePtr color;
  // Reflection: the bump factor; refraction: the index of refraction. Both
  // also serve as the probe offset.
  float offset = 0.0f;
};

class CMaterialDesc {
 public:
  bool lighted = true;
  bool transparent = false;
  bool double_sided = false;
  bool force_z_write = false;
  bool alpha_test = false;
  uint8_t alpha_test_threshold = 128;
  uint8_t colorMask = 15;  // bits 0-2 also tell whether colour is written at all
  int32_t src_blend = Driver3D::kBlendOne;
  int32_t dest_blend = Driver3D::kBlendOne;
  int32_t blendOp = Driver3D::kBlendOpAdd;
  SL::CNodePtr ambient;
  SL::CNodePtr emissive;
  SL::CNodePtr diffuse;  // also the unlit and transparent colour
  SL::CNodePtr lightmap_alpha_test;
  SL::CNodePtr normal;
  SL::CNodePtr dudv;
  bool specular_on = false;
  SL::CNodePtr gloss;
  SL::CNodePtr specularity_map;
  float specularity = 0.5f;
  Util::CSmartPtr<Driver3D::CTexture> aniso_tex;
  TProbeBlock reflection;
  TProbeBlock refraction;
  SL::CNodePtr custom_envmap;
  int32_t custom_envmap_gloss_mode = 0;
  float chromatic_abberation = 0.0f;

  // The probe offset of the asked passes: max (0, reflection offset) when
  // reflection is on and asked, then the larger of that and the refraction
  // offset when refraction is on and asked; 0 otherwise.
  float getProbeOffset(bool reflectionAsked, bool refractionAsked) const;
  // Colour is written at all (any of colour mask bits 0-2).
  bool writesColor() const { return (colorMask & 7) != 0; }
};

// Applies blend kind mode to a block: blending on, with the kind's factors; a
// mode outside 0-2 keeps the block's factors.
void applyGlossMode(Driver3D::CRenderStates& states, int32_t mode);

}  // namespace Engine
