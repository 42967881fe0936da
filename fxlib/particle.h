// The particle renderer: the bound object that draws the elements of its
// owner located (one quad, face or ribbon per element). CPSParticle fixes the
// renderer's type and priority, the per-pass drawing protocol and its stored
// header; the visual attributes live in the mix-ins of particle_mixins.h.
#pragma once

#include <cstdint>
#include <vector>

#include "fxlib/bindable.h"
#include "fxlib/texture_list.h"

namespace Driver3D {
class CTexture;
class IDriver;
}  // namespace Driver3D

namespace FXLIB {

class CParticleSystem;

// Elements drawn by every renderer since the program started.
uint64_t& drawnElementCount();

class CPSParticle : public CPSLocatedBindable {
 public:
  // Version 3: version byte, the bound object's form, usesGlobalColorLighting
  // (from version 3), disableAutoLOD (from version 2).
  void serial(Util::IMStream& stream) override;

  uint32_t getType() const override { return PSParticle; }
  uint32_t getPriority() const override { return PSParticlePriority; }
  // Pass 1 draws opaque faces, pass 2 transparent ones, pass 3 the tool overlay.
  void step(uint32_t pass) override;
  bool hasParticles() const override;

  virtual bool hasTransparentFaces() = 0;
  virtual bool hasOpaqueFaces() = 0;
  virtual bool requiresGlobalColorLighting() = 0;
  virtual void draw(bool opaque) {}
  // What draw (opaque) first sends the device (buffers, states, shaders,
  // textures), with geometry that covers no pixel, elements or none: drawn
  // before the show, the device's first draw with them falls there rather
  // than in the frame of the first elements. Nothing by default.
  virtual void drawUnseen(bool opaque) {}
  // drawUnseen for the faces pass 1 (opaque) or 2 (transparent) would draw.
  void stepUnseen(uint32_t pass);
  virtual void drawToolOverlay() {}
  // Triangles the renderer wants for its current elements.
  virtual uint32_t getNumWantedFaces() = 0;

  bool getDisableAutoLOD() const { return m_disableAutoLOD; }
  void setDisableAutoLOD(bool on) { m_disableAutoLOD = on; }
  bool getUsesGlobalColorLighting() const { return m_usesGlobalColorLighting; }
  void setUsesGlobalColorLighting(bool on) { m_usesGlobalColorLighting = on; }

  // The drawing driver of the owner's system (null without one).
  Driver3D::IDriver* getDriver() const;
  // Level of detail shared by quads and ribbons: how many elements to draw and
  // the 16.16 step through the elements (1.0 = each in turn).
  void computeLODSourceStep(uint32_t& srcStep, uint32_t& numToDraw) const;

 protected:
  bool m_disableAutoLOD = false;
  bool m_usesGlobalColorLighting = false;
};

}  // namespace FXLIB
