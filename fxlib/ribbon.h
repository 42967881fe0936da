// Ribbons: a cross-section shape, scaled by the element's size and tapering
// to a point, swept along the element's trail. Drawn with cached vertex and
// index buffers per configuration, the particle vertex shaders, a material of
// their own and an optional colour fade along the trail.
#pragma once

#include <cstdint>
#include <vector>

#include "fxlib/particle_material.h"
#include "fxlib/particle_mixins.h"
#include "fxlib/ribbon_base.h"

namespace FXLIB {

// A renderer with one texture and no per-element texture choice.
class CPSTexturedParticleNoAnim {
 public:
  virtual void setTexture(Driver3D::CTexture* texture) = 0;
  virtual Driver3D::CTexture* getTexture() const = 0;
  virtual ~CPSTexturedParticleNoAnim() = default;
};

// Empties the ribbons' buffer cache (effect shut-down).
void releaseRibbonBuffers();

class CPSRibbon : public CPSRibbonBase,
                  public CPSColoredParticle,
                  public CPSSizedParticle,
                  public CPSMaterial,
                  public CPSTexturedParticleNoAnim {
 public:
  // Orientations of the shape along the trail.
  enum TOrientation : uint32_t { followMotion = 0, keepUpright = 1, fixed = 2 };
  enum TFlag : uint8_t {
    BraceMode = 1 << 0,
    ColorFading = 1 << 1,
    GlobalColorState = 1 << 2,
    LightingState = 1 << 3,
    SystemLightingState = 1 << 4,
    MaterialDirty = 1 << 5,
  };

  CPSRibbon();
  ~CPSRibbon() override;

  std::string getClassName() const override { return "CPSRibbon"; }
  // Version 3 (see the .cpp); reading also takes version 1.
  void serial(Util::IMStream& stream) override;
  void step(uint32_t pass) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  void enumTextures(TTextureList& list, Driver3D::IDriver& driver) override;
  bool hasTransparentFaces() override { return getBlendingMode() != alphaTest; }
  bool hasOpaqueFaces() override { return !hasTransparentFaces(); }
  bool requiresGlobalColorLighting() override { return false; }
  uint32_t getNumWantedFaces() override;

  void setTrailFading(bool on) override;
  bool hasTrailFading() const override { return (m_ribbonFlags & ColorFading) != 0; }
  void setTexture(Driver3D::CTexture* texture) override;
  Driver3D::CTexture* getTexture() const override { return m_texture.get(); }
  CPSLocated* getColorOwner() const override { return m_owner; }
  CPSLocated* getSizeOwner() const override { return m_owner; }
  void updateColor() override { m_ribbonFlags |= MaterialDirty; }

  void setShape(const Util::CVector* vertices, uint32_t count, bool braceMode);
  const std::vector<Util::CVector>& getShape() const { return m_shape; }
  uint32_t getShapeVertexCount() const { return uint32_t(m_shape.size()); }
  bool isBraceMode() const { return (m_ribbonFlags & BraceMode) != 0; }
  void setOrientation(uint32_t orientation) { m_orientation = orientation; }
  uint32_t getOrientation() const { return m_orientation; }
  uint8_t getRibbonFlags() const { return m_ribbonFlags; }
  float getUScale() const { return m_uScale; }
  float getVScale() const { return m_vScale; }

  // Draws numToDraw ribbons through the elements in 16.16 steps; unseen: one
  // ribbon whose vertices are all one point, reading no element.
  void drawRibbons(uint32_t numToDraw, uint32_t srcStep, bool unseen = false);
  // One ribbon that covers no pixel, with the buffers and states of the
  // current level of detail.
  void drawUnseen(bool opaque) override { drawRibbons(1, 1u << 16, true); }

 private:
  struct CLayout;
  // Stage textures for the current configuration (bit 5).
  void setupMaterial(bool globalModulation);
  void serialShape(Util::IMStream& stream);
  void readVersion1(Util::IMStream& stream);

  Util::CSmartPtr<Driver3D::CTexture> m_texture;
  std::vector<Util::CVector> m_shape;
  float m_uScale = 1.0f;
  float m_vScale = 1.0f;
  uint32_t m_orientation = followMotion;
  uint8_t m_ribbonFlags = ColorFading | MaterialDirty;
};

}  // namespace FXLIB
