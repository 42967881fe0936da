/*
 * Carries out the switch between a constant and an owned scheme for five visual attributes, and
 * their stream form. The setters go through replaceScheme, which keeps a single pointer to delete
 * per attribute; a new scheme is then sized to the owner's elements, and colour and texture also
 * notify the renderer through their update operation. Streaming uses one code path for reading and
 * writing, and branches on isReading where old contents must go before new ones arrive.
 */
#include "fxlib/particle_mixins.h"

#include <stdexcept>

#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/texture_ref.h"
#include "util/color_serial.h"

namespace FXLIB {

// Capacity and size come from the owner together, so a scheme set while elements already exist
// covers them at once. A null scheme, a null owner or a scheme without per-element memory makes
// this a no-op.
template <class T>
void resizeSchemeToOwner(CPSAttribMaker<T>* scheme, const CPSLocated* owner) {
  if (scheme && owner && scheme->hasMemory) scheme->resize(owner->getMaxSize(), owner->getSize());
}

// Unlike resizeSchemeToOwner, the capacity is the caller's number; the owner supplies just the
// element count, taken as 0 without an owner.
template <class T>
void schemeResize(CPSAttribMaker<T>* scheme, uint32_t capacity, const CPSLocated* owner) {
  if (scheme && scheme->hasMemory) scheme->resize(capacity, owner ? owner->getSize() : 0);
}

// The template bodies are in this .cpp, so other sources link against these instantiations; a
// scheme of a further value type needs its own pair here.
template void resizeSchemeToOwner(CPSAttribMaker<float>*, const CPSLocated*);
template void resizeSchemeToOwner(CPSAttribMaker<int32_t>*, const CPSLocated*);
template void resizeSchemeToOwner(CPSAttribMaker<Util::CRGBA>*, const CPSLocated*);
template void resizeSchemeToOwner(CPSAttribMaker<CPlaneBasis>*, const CPSLocated*);
template void schemeResize(CPSAttribMaker<float>*, uint32_t, const CPSLocated*);
template void schemeResize(CPSAttribMaker<int32_t>*, uint32_t, const CPSLocated*);
template void schemeResize(CPSAttribMaker<Util::CRGBA>*, uint32_t, const CPSLocated*);
template void schemeResize(CPSAttribMaker<CPlaneBasis>*, uint32_t, const CPSLocated*);

namespace {

// Replaces an owned scheme (the old one is deleted).
template <class T>
void replaceScheme(CPSAttribMaker<T>*& held, CPSAttribMaker<T>* scheme) {
  // Setting the scheme already held must not delete it, or the member would keep a dangling
  // pointer.
  if (held == scheme) return;
  delete held;
  held = scheme;
}

// The stored form shared by the colour, size and angle mix-ins: version 1,
// has-scheme byte, then the scheme reference or the constant.
template <class T, class ConstantIO>
void serialSchemeOrConstant(Util::IMStream& stream, CPSAttribMaker<T>*& scheme, T& constant, ConstantIO io) {
  stream.serialVersion(1);
  if (stream.isReading()) {
    // Deleting first makes the has-scheme value below start as false, and leaves null instead of a
    // dangling pointer if the stream throws midway.
    delete scheme;
    scheme = nullptr;
  }
  // Writing stores this value and reading overwrites it, so the branch below follows the member in
  // one case and the stream in the other.
  bool hasScheme = scheme != nullptr;
  stream.serial(hasScheme);
  if (hasScheme)
    serialOwnedPtr(stream, scheme);
  else
    io(stream, constant);
}

void serialFloat(Util::IMStream& stream, float& v) { stream.serial(v); }

}  // namespace

// --- colour

CPSColoredParticle::~CPSColoredParticle() { delete m_colorScheme; }

void CPSColoredParticle::setColor(Util::CRGBA color) {
  replaceScheme<Util::CRGBA>(m_colorScheme, nullptr);
  m_color = color;
  // Runs last, so that the renderer sees the new colour with no scheme left.
  updateColor();
}

void CPSColoredParticle::setColorScheme(CPSAttribMaker<Util::CRGBA>* scheme) {
  replaceScheme(m_colorScheme, scheme);
  // Sizing comes before updateColor, so the renderer is notified when the scheme already covers
  // the owner's elements.
  resizeSchemeToOwner(scheme, getColorOwner());
  updateColor();
}

void CPSColoredParticle::serialColorScheme(Util::IMStream& stream) {
  serialSchemeOrConstant(stream, m_colorScheme, m_color, Util::serialColor);
}

// --- size

CPSSizedParticle::~CPSSizedParticle() { delete m_sizeScheme; }

void CPSSizedParticle::setSize(float size) {
  replaceScheme<float>(m_sizeScheme, nullptr);
  m_size = size;
}

void CPSSizedParticle::setSizeScheme(CPSAttribMaker<float>* scheme) {
  replaceScheme(m_sizeScheme, scheme);
  resizeSchemeToOwner(scheme, getSizeOwner());
}

void CPSSizedParticle::serialSizeScheme(Util::IMStream& stream) {
  serialSchemeOrConstant(stream, m_sizeScheme, m_size, serialFloat);
}

// --- 2D angle

CPSRotated2DParticle::~CPSRotated2DParticle() { delete m_angle2DScheme; }

void CPSRotated2DParticle::setAngle2D(float angle) {
  replaceScheme<float>(m_angle2DScheme, nullptr);
  m_angle2D = angle;
}

void CPSRotated2DParticle::setAngle2DScheme(CPSAttribMaker<float>* scheme) {
  replaceScheme(m_angle2DScheme, scheme);
  resizeSchemeToOwner(scheme, getAngle2DOwner());
}

void CPSRotated2DParticle::serialAngle2DScheme(Util::IMStream& stream) {
  serialSchemeOrConstant(stream, m_angle2DScheme, m_angle2D, serialFloat);
}

// --- plane basis

CPSRotated3DPlaneParticle::~CPSRotated3DPlaneParticle() { delete m_planeBasisScheme; }

void CPSRotated3DPlaneParticle::setPlaneBasis(const CPlaneBasis& basis) {
  replaceScheme<CPlaneBasis>(m_planeBasisScheme, nullptr);
  m_planeBasis = basis;
}

void CPSRotated3DPlaneParticle::setPlaneBasisScheme(CPSAttribMaker<CPlaneBasis>* scheme) {
  replaceScheme(m_planeBasisScheme, scheme);
  resizeSchemeToOwner(scheme, getPlaneBasisOwner());
}

void CPSRotated3DPlaneParticle::serialPlaneBasisScheme(Util::IMStream& stream) {
  stream.serialVersion(1);
  if (stream.isReading()) {
    delete m_planeBasisScheme;
    m_planeBasisScheme = nullptr;
  }
  // There is no has-scheme byte here: a null reference itself tells the reader that X and Y
  // follow.
  serialOwnedPtr(stream, m_planeBasisScheme);
  if (!m_planeBasisScheme) {
    m_planeBasis.X.serial(stream);
    m_planeBasis.Y.serial(stream);
  }
}

// --- texture

CPSTexturedParticle::~CPSTexturedParticle() { delete m_textureIndexScheme; }

void CPSTexturedParticle::setTextureGroup(CTextureGrouped* group) {
  m_texture = nullptr;
  m_textureGroup = group;
  updateTexture();
}

void CPSTexturedParticle::setTexture(Driver3D::CTexture* texture) {
  // An index scheme picks textures within a group, so a single texture leaves it nothing to index.
  replaceScheme<int32_t>(m_textureIndexScheme, nullptr);
  m_texture = texture;
  m_textureGroup = nullptr;
  updateTexture();
}

void CPSTexturedParticle::setTextureIndex(int32_t index) {
  replaceScheme<int32_t>(m_textureIndexScheme, nullptr);
  m_textureIndex = index;
}

void CPSTexturedParticle::setTextureIndexScheme(CPSAttribMaker<int32_t>* scheme) {
  replaceScheme(m_textureIndexScheme, scheme);
  resizeSchemeToOwner(scheme, getTextureOwner());
  updateTexture();
}

// Version 1; reading first deletes an index scheme and drops both textures.
// has-group byte; with a group: the group reference, has-index-scheme byte,
// then the index scheme (the index becomes 0) or the index (i32); without:
// the texture reference.
void CPSTexturedParticle::serialTextureScheme(Util::IMStream& stream) {
  stream.serialVersion(1);
  const bool reading = stream.isReading();
  if (reading && m_textureIndexScheme) {
    delete m_textureIndexScheme;
    m_textureIndexScheme = nullptr;
    m_texture = nullptr;
    m_textureGroup = nullptr;
  }
  bool hasGroup = m_textureGroup != nullptr;
  stream.serial(hasGroup);
  if (!hasGroup) {
    if (reading) m_textureGroup = nullptr;
    serialTextureRef(stream, m_texture);
    return;
  }
  if (reading) {
    // This smart pointer keeps the texture alive until m_textureGroup takes its own reference,
    // since group is a bare pointer. A null reference passes the check and leaves no group;
    // another kind of texture throws before the assignments below.
    Util::CSmartPtr<Driver3D::CTexture> read = readTextureRef(stream);
    auto* group = dynamic_cast<CTextureGrouped*>(read.get());
    if (read && !group) throw std::runtime_error("A texture group reference names another kind of texture");
    m_texture = nullptr;
    m_textureGroup = group;
  } else {
    writeTextureRef(stream, m_textureGroup.get());
  }
  bool hasScheme = m_textureIndexScheme != nullptr;
  stream.serial(hasScheme);
  if (hasScheme) {
    serialOwnedPtr(stream, m_textureIndexScheme);
    // The constant index is not in the stream when a scheme is, so it gets a fixed value in place
    // of a leftover from before the read.
    if (reading) m_textureIndex = 0;
  } else {
    stream.serial(m_textureIndex);
  }
}

}  // namespace FXLIB
