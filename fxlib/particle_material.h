// The render states of a particle renderer (blending mode, depth test, stage
// textures) and the second-texture settings of the quad renderers.
#pragma once

#include <cstdint>

#include "driver3d/render_states.h"
#include "driver3d/texture_kinds.h"
#include "util/ref_counter.h"

namespace Driver3D {
class IDriver;
}

namespace FXLIB {

class CPSMaterial {
 public:
  enum TBlendingMode : uint32_t { add = 0, modulate = 1, alphaBlend = 2, alphaTest = 3 };

  // Opaque white for every texel.
  class CWhiteTexFn : public Driver3D::I2DTexFn {
   public:
    Util::CRGBA evaluate(float, float) override { return Util::CRGBA(255, 255, 255, 255); }
  };

  // Stage 0 texture times diffuse (colour and alpha), stage 1 off, additive
  // blending, no depth writes.
  CPSMaterial();

  // Version 3: version byte, blending mode (i32), then a byte (version 2: z
  // test) or flag byte (version 3: bit 0 z test; bit 1 announces an ignored u32).
  void serialMaterial(Util::IMStream& stream);

  // Modes 0 to 3 (other values change nothing).
  void setBlendingMode(uint32_t mode);
  // Read back from the block: 3 for blending off or an unknown factor pair.
  uint32_t getBlendingMode() const;
  void enableZTest(bool on);
  bool isZTestEnabled() const;
  // Stages below count without a texture get one shared 1 x 1 white texture;
  // stages count to 3 lose theirs.
  void setWhiteTextures(uint32_t count);

  Driver3D::CRenderStates& getRenderStates() { return m_renderStates; }
  const Driver3D::CRenderStates& getRenderStates() const { return m_renderStates; }

 protected:
  Driver3D::CRenderStates m_renderStates;
};

// Second texture of the quad renderers; the alternate settings are stored
// and copied but never drawn with (the basic-capabilities switch is off).
class CPSMultiTexturedParticle {
 public:
  enum TOperation : uint32_t { opAdd = 0, opModulate = 1, opDecal = 2, opEnvBumpMap = 3 };
  enum TFlag : uint8_t {
    Dirty = 1 << 0,
    MultiTextureEnabled = 1 << 1,
    AlternateTextureEnabled = 1 << 2,
    AlternateTextureUsed = 1 << 3,
    EnvBumpMapUsed = 1 << 4,
    BasicCapsForced = 1 << 5,
    ScrollUseLocalDate = 1 << 6,
    ScrollUseLocalDateAlternate = 1 << 7,
  };
  // Whether the renderers draw with the alternate settings; nothing sets it.
  static bool s_forceBasicCaps;

  virtual ~CPSMultiTexturedParticle();
  // Address modes of the main texture and texture2 from the scroll speeds.
  virtual void updateTexWrapMode(Driver3D::IDriver& driver) = 0;

  void setMainTexOp(uint32_t op);
  void setAlternateTexOp(uint32_t op);
  void setTexture2(Driver3D::CTexture* texture);
  void setAlternateTexture2(Driver3D::CTexture* texture);
  void setScrollSpeed(uint32_t stage, float u, float v);
  void setAlternateScrollSpeed(uint32_t stage, float u, float v);
  void setScrollUseLocalDate(bool on) { setFlag(ScrollUseLocalDate, on); }
  void setScrollUseLocalDateAlternate(bool on) { setFlag(ScrollUseLocalDateAlternate, on); }
  void enableMultiTexture(bool on);
  void enableAlternateTex(bool on);
  void setBumpFactor(float factor) { m_bumpFactor = factor; }
  bool isMultiTextureEnabled() const { return (m_multiTexFlags & MultiTextureEnabled) != 0; }
  bool isAlternateTexEnabled() const { return (m_multiTexFlags & AlternateTextureEnabled) != 0; }
  uint8_t getMultiTexFlags() const { return m_multiTexFlags; }
  uint32_t getMainTexOp() const { return m_mainOp; }
  Driver3D::CTexture* getTexture2() const { return m_texture2.get(); }
  Driver3D::CTexture* getAlternateTexture2() const { return m_alternateTexture2.get(); }
  const float* getScrollSpeed(uint32_t stage) const { return m_scrollSpeed[stage & 1]; }
  bool useAlternate() const;

  // Stage set-up at the start of a draw (see the .cpp).
  void setupMultiTexturing(Driver3D::CTexture* mainTexture, Driver3D::IDriver& driver, CPSMaterial& material);
  // Version 1 (see the .cpp); texture references as readTextureRef reads them.
  void serialMultiTex(Util::IMStream& stream);

 protected:
  void setFlag(uint8_t bit, bool on) {
    m_multiTexFlags = on ? uint8_t(m_multiTexFlags | bit) : uint8_t(m_multiTexFlags & ~bit);
  }
  // Wrap in u or v where the speed moves the coordinates, clamp elsewhere.
  static void applyWrapMode(Driver3D::CTexture* texture, const float* speed);

  uint32_t m_mainOp = opModulate;
  uint32_t m_alternateOp = opModulate;
  Util::CSmartPtr<Driver3D::CTexture> m_texture2;
  Util::CSmartPtr<Driver3D::CTexture> m_alternateTexture2;
  float m_scrollSpeed[2][2] = {{0, 0}, {0, 0}};
  float m_alternateScrollSpeed[2][2] = {{0, 0}, {0, 0}};
  uint8_t m_multiTexFlags = Dirty;
  float m_bumpFactor = 1.0f;
};

}  // namespace FXLIB
