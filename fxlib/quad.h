// The base of the renderers that draw one quad (four vertices, two triangles)
// per element: camera-facing quads and oriented faces. It owns what they
// share: the mix-ins, the per-element forwarding to their schemes, the
// program-wide streamed vertex buffers chosen by a 5-bit format index, the
// particle vertex shaders, the colour and texture-coordinate fill of each
// batch, the material colour, level of detail and the batch protocol. The
// subclasses write only the corner positions.
#pragma once

#include <cstdint>

#include "driver3d/vertex_buffer.h"
#include "fxlib/particle.h"
#include "fxlib/particle_material.h"
#include "fxlib/particle_mixins.h"

namespace Driver3D {
class CVertexShader;
}

namespace FXLIB {

// Bits of the quad vertex-format index.
enum TQuadFormatBit : uint32_t {
  QuadColor = 1,          // per-vertex colour (a colour scheme)
  QuadTex0 = 2,           // texture-coordinate set 0
  QuadTex0PerBatch = 4,   // set 0 written per batch (group or scrolling)
  QuadTex1 = 8,           // texture-coordinate set 1
  QuadTex1PerBatch = 16,  // set 1 written per batch (scrolling)
  QuadNumFormats = 32,
};

// The vertex format of a quad format index.
Driver3D::TVertexFormat quadVertexFormat(uint32_t index);
// Whether a format index is one of the 14 the renderers use.
bool isUsedQuadFormat(uint32_t index);

// Hands the eight particle vertex shaders to the driver (table A, then B).
void initParticleVertexShaders(Driver3D::IDriver& driver);
// Resets every shared quad buffer, dropping its device buffer.
void releaseQuadVBs();
// Builds the shared quad buffers for driver unless they were built for it.
void createQuadVBs(Driver3D::IDriver& driver);
// A particle vertex shader: table 0 (A, uniform colour) or 1 (B, vertex
// colour times register 4), index 0-2 texture sets, 3 two sets swapped.
Driver3D::CVertexShader& getParticleVertexShader(uint32_t table, uint32_t index);
// The shared buffer of a format index (as last built).
Driver3D::CVertexBuffer& getQuadVB(uint32_t index);

class CPSQuad : public CPSParticle,
                public CPSColoredParticle,
                public CPSTexturedParticle,
                public CPSMultiTexturedParticle,
                public CPSSizedParticle,
                public CPSMaterial {
 public:
  // One batch of quads whose corners a subclass writes.
  struct CBatch {
    uint8_t* vertices;  // corner 0 of the first quad, position at offset 0
    uint32_t stride;    // bytes per vertex
    uint32_t first;     // drawn index of the first quad of the batch
    uint32_t count;
    uint32_t srcStep;    // 16.16; drawn quad j shows element (j srcStep) >> 16
    const float* sizes;  // one per quad, sizeStride bytes apart
    uint32_t sizeStride;
  };

  explicit CPSQuad(Driver3D::CTexture* texture = nullptr);
  ~CPSQuad() override;

  // Version 2: version byte, the particle header, the size, colour and
  // texture mix-ins, the material, then (version 2) the second texture.
  void serial(Util::IMStream& stream) override;
  bool completeBBox(Util::CAABBox& box) const override;
  void enumTextures(TTextureList& list, Driver3D::IDriver& driver) override;
  void newElement(const CPSNewElementInfo& info) override;
  void deleteElement(uint32_t index) override;
  void resize(uint32_t capacity) override;
  bool hasTransparentFaces() override { return getBlendingMode() != alphaTest; }
  bool hasOpaqueFaces() override { return !hasTransparentFaces(); }
  uint32_t getNumWantedFaces() override;
  // One quad whose four corners are one point, drawn as a batch of draw is.
  void drawUnseen(bool opaque) override;

  // Culling off, then the colour and texture updates.
  virtual void updateMaterial();

  CPSLocated* getColorOwner() const override { return m_owner; }
  CPSLocated* getSizeOwner() const override { return m_owner; }
  CPSLocated* getTextureOwner() const override { return m_owner; }
  void updateColor() override {}
  void updateTexture() override;
  void setTexture(Driver3D::CTexture* texture) override;
  void setTextureGroup(CTextureGrouped* group) override;
  void updateTexWrapMode(Driver3D::IDriver& driver) override;

  // The format index of the renderer's current settings.
  uint32_t getFormatIndex() const;
  Driver3D::CVertexBuffer& getVBForFormat(Driver3D::IDriver& driver);
  // Stage set-up and the colour of vertex-shader register 4 (returned too).
  Util::CRGBA setupMaterialColor(Driver3D::IDriver& driver);
  // Colours and texture coordinates of count quads from drawn index first
  // into locked vertices.
  void fillAttributes(Driver3D::CVertexBuffer& vb, uint8_t* vertices, uint32_t first, uint32_t count, uint32_t srcStep);

 protected:
  // The batch protocol: buffers, level of detail, colour, world matrix,
  // vertex shader, then batches of at most 800 quads.
  void drawQuads();
  // Colour, world matrix and vertex shader of a draw; the buffer of the
  // renderer's format.
  Driver3D::CVertexBuffer& beginDraw(Driver3D::IDriver& driver);
  // Writes the four corners of each quad of the batch.
  virtual void writePositions(const CBatch& batch) = 0;

 private:
  // Scrolled coordinates of one set (vertices at its first element) for the batch.
  void writeScrolledCoords(uint8_t* vertices, uint32_t stride, const float* speed, uint32_t first, uint32_t count,
                           uint32_t srcStep);
};

}  // namespace FXLIB
