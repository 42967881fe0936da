// The visual attributes of particle renderers, one mix-in each: colour, size,
// 2D angle, 3D plane basis and texture (or texture group with a per-element
// index). A mix-in holds a constant or an owned attribute maker (a scheme)
// that gives the value per element; setting one deletes the other. The
// renderer implements the owner and update operations; the mix-in calls them.
#pragma once

#include <cstdint>

#include "fxlib/attrib_maker.h"
#include "fxlib/plane_basis.h"
#include "fxlib/texture_grouped.h"
#include "util/color.h"
#include "util/ref_counter.h"

namespace FXLIB {

class CPSLocated;

// Hands a newly set scheme the owner's element counts when it keeps
// per-element memory.
template <class T>
void resizeSchemeToOwner(CPSAttribMaker<T>* scheme, const CPSLocated* owner);

// Forwards element upkeep to a scheme that keeps per-element memory (null ignored).
template <class T>
inline void schemeNewElement(CPSAttribMaker<T>* scheme, const CPSNewElementInfo& info) {
  if (scheme && scheme->hasMemory) scheme->newElement(info);
}
template <class T>
inline void schemeDeleteElement(CPSAttribMaker<T>* scheme, uint32_t index) {
  if (scheme && scheme->hasMemory) scheme->deleteElement(index);
}
template <class T>
void schemeResize(CPSAttribMaker<T>* scheme, uint32_t capacity, const CPSLocated* owner);

class CPSColoredParticle {
 public:
  virtual ~CPSColoredParticle();
  virtual CPSLocated* getColorOwner() const = 0;
  virtual void updateColor() = 0;

  void setColor(Util::CRGBA color);
  void setColorScheme(CPSAttribMaker<Util::CRGBA>* scheme);
  Util::CRGBA getColor() const { return m_color; }
  CPSAttribMaker<Util::CRGBA>* getColorScheme() const { return m_colorScheme; }
  // Version 1: has-scheme byte, then the scheme reference or the colour (r, g, b, a).
  void serialColorScheme(Util::IMStream& stream);

 protected:
  Util::CRGBA m_color{255, 255, 255, 255};
  CPSAttribMaker<Util::CRGBA>* m_colorScheme = nullptr;
};

class CPSSizedParticle {
 public:
  virtual ~CPSSizedParticle();
  virtual CPSLocated* getSizeOwner() const = 0;

  void setSize(float size);
  void setSizeScheme(CPSAttribMaker<float>* scheme);
  float getSize() const { return m_size; }
  CPSAttribMaker<float>* getSizeScheme() const { return m_sizeScheme; }
  // Version 1: has-scheme byte, then the scheme reference or the size.
  void serialSizeScheme(Util::IMStream& stream);

 protected:
  float m_size = 0.3f;
  CPSAttribMaker<float>* m_sizeScheme = nullptr;
};

class CPSRotated2DParticle {
 public:
  virtual ~CPSRotated2DParticle();
  virtual CPSLocated* getAngle2DOwner() const = 0;

  // In 256ths of a turn.
  void setAngle2D(float angle);
  void setAngle2DScheme(CPSAttribMaker<float>* scheme);
  float getAngle2D() const { return m_angle2D; }
  CPSAttribMaker<float>* getAngle2DScheme() const { return m_angle2DScheme; }
  // Version 1: has-scheme byte, then the scheme reference or the angle.
  void serialAngle2DScheme(Util::IMStream& stream);

 protected:
  float m_angle2D = 0.0f;
  CPSAttribMaker<float>* m_angle2DScheme = nullptr;
};

class CPSRotated3DPlaneParticle {
 public:
  virtual ~CPSRotated3DPlaneParticle();
  virtual CPSLocated* getPlaneBasisOwner() const = 0;

  void setPlaneBasis(const CPlaneBasis& basis);
  void setPlaneBasisScheme(CPSAttribMaker<CPlaneBasis>* scheme);
  const CPlaneBasis& getPlaneBasis() const { return m_planeBasis; }
  CPSAttribMaker<CPlaneBasis>* getPlaneBasisScheme() const { return m_planeBasisScheme; }
  // Version 1: the scheme reference (0 for none), then without one X and Y.
  void serialPlaneBasisScheme(Util::IMStream& stream);

 protected:
  CPSAttribMaker<CPlaneBasis>* m_planeBasisScheme = nullptr;
  CPlaneBasis m_planeBasis{Util::CVector(1, 0, 0), Util::CVector(0, 1, 0)};
};

class CPSTexturedParticle {
 public:
  // Drops the texture, holds the group (the index scheme is kept).
  virtual void setTextureGroup(CTextureGrouped* group);
  // Deletes the index scheme, holds the texture, drops the group.
  virtual void setTexture(Driver3D::CTexture* texture);
  virtual ~CPSTexturedParticle();
  virtual CPSLocated* getTextureOwner() const = 0;
  virtual void updateTexture() = 0;

  void setTextureIndex(int32_t index);
  void setTextureIndexScheme(CPSAttribMaker<int32_t>* scheme);
  Driver3D::CTexture* getTexture() const { return m_texture.get(); }
  CTextureGrouped* getTextureGroup() const { return m_textureGroup.get(); }
  int32_t getTextureIndex() const { return m_textureIndex; }
  CPSAttribMaker<int32_t>* getTextureIndexScheme() const { return m_textureIndexScheme; }
  // Version 1 (see the .cpp); texture references as readTextureRef reads them.
  void serialTextureScheme(Util::IMStream& stream);

 protected:
  Util::CSmartPtr<Driver3D::CTexture> m_texture;
  Util::CSmartPtr<CTextureGrouped> m_textureGroup;
  CPSAttribMaker<int32_t>* m_textureIndexScheme = nullptr;
  int32_t m_textureIndex = 0;
};

}  // namespace FXLIB
