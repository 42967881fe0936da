#include "fxlib/quad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver3d/driver.h"
#include "driver3d/shader.h"
#include "fxlib/located.h"
#include "fxlib/particle_limits.h"
#include "fxlib/particle_system.h"
#include "fxlib/texture_grouped.h"

namespace FXLIB {

using namespace Driver3D;

namespace {

const uint32_t kBatch = CPSRendererLimits::kQuadBatch;

// The particle vertex shaders: registers 0-3 hold the model-view-projection
// matrix, register 4 the material colour (red, green, blue, alpha). Table A
// draws register 4 as the colour of every vertex; table B tints the vertex
// colour by it channel by channel. Index 3 exchanges the two sets (the bump
// texture then sits in stage 0).
const char* const kShaderTexts[2][4] = {
    {
        "vs.1.1  dcl_position v0   m4x4   oPos, v0, c[0]  mov    oD0, c[4]",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   m4x4   oPos, v0, c[0]  mov    oT0, v7  mov    oD0, c[4]",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   dcl_texcoord1 v8   m4x4   oPos, v0, c[0]  mov    oT0, v7  "
        "mov    oT1, v8  mov    oD0, c[4]",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   dcl_texcoord1 v8   m4x4   oPos, v0, c[0]  mov    oT1, v7  "
        "mov    oT0, v8  mov    oD0, c[4]",
    },
    {
        "vs.1.1  dcl_position v0   dcl_color0 v5   m4x4   oPos, v0, c[0]  mul    oD0, c[4], v5",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   dcl_color0 v5   m4x4   oPos, v0, c[0]  mov    oT0, v7  "
        "mul    oD0, c[4], v5",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   dcl_texcoord1 v8   dcl_color0 v5   m4x4   oPos, v0, c[0]  "
        "mov    oT0, v7  mov    oT1, v8  mul    oD0, c[4], v5",
        "vs.1.1  dcl_position v0   dcl_texcoord0 v7   dcl_texcoord1 v8   dcl_color0 v5   m4x4   oPos, v0, c[0]  "
        "mov    oT1, v7  mov    oT0, v8  mul    oD0, c[4], v5",
    },
};

struct CParticleShaders {
  CVertexShader shaders[2][4];
  CParticleShaders() {
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 4; ++i) shaders[t][i].text = kShaderTexts[t][i];
  }
};

CParticleShaders& particleShaders() {
  static CParticleShaders shaders;
  return shaders;
}

// The shared quad buffers and the driver they were built for.
struct CQuadVBTable {
  CVertexBuffer buffers[QuadNumFormats];
  Util::CObsPtr<IDriver> driver;
};

CQuadVBTable& quadTable() {
  static CQuadVBTable table;
  return table;
}

// The constant corner coordinates (u, v) of corners 0 to 3.
const float kCornerUV[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};

void resetBuffer(CVertexBuffer& buffer) {
  buffer.~CVertexBuffer();
  new (&buffer) CVertexBuffer();
}

// Writes the constant corners into set `set` of the first kBatch quads.
void writeConstantCorners(CVertexBuffer& buffer, uint32_t set) {
  uint8_t* v = buffer.lockDynamic(kBatch * 4);
  const uint32_t stride = buffer.getVertexSize();
  const int32_t offset = buffer.getElementOffset(kElementTexCoord0 + set);
  for (uint32_t q = 0; q < kBatch; ++q)
    for (uint32_t c = 0; c < 4; ++c) std::memcpy(v + (q * 4 + c) * stride + offset, kCornerUV[c], 8);
  buffer.unlock();
}

}  // namespace

// ---------------------------------------------------------------------------
// Program-wide resources

TVertexFormat quadVertexFormat(uint32_t index) {
  TVertexFormat format = kFormatPosition;
  if (index & QuadColor) format |= kFormatColor0;
  uint32_t sets = 0;
  if (index & (QuadTex0 | QuadTex0PerBatch)) format |= texCoordSetFormat(sets++, 2);
  if (index & (QuadTex1 | QuadTex1PerBatch)) format |= texCoordSetFormat(sets++, 2);
  return format | texCoordCountFormat(sets);
}

bool isUsedQuadFormat(uint32_t index) {
  if (index >= QuadNumFormats) return false;
  // Bit 2 goes with bit 1, bit 3 with bit 1, bit 4 with bit 3.
  if ((index & QuadTex0PerBatch) && !(index & QuadTex0)) return false;
  if ((index & QuadTex1) && !(index & QuadTex0)) return false;
  if ((index & QuadTex1PerBatch) && !(index & QuadTex1)) return false;
  return true;
}

void initParticleVertexShaders(IDriver& driver) {
  for (auto& table : particleShaders().shaders)
    for (CVertexShader& shader : table) driver.createVertexShader(&shader);
}

CVertexShader& getParticleVertexShader(uint32_t table, uint32_t index) {
  return particleShaders().shaders[table & 1][index & 3];
}

void releaseQuadVBs() {
  CQuadVBTable& table = quadTable();
  for (CVertexBuffer& buffer : table.buffers) resetBuffer(buffer);
  table.driver = nullptr;
}

void createQuadVBs(IDriver& driver) {
  CQuadVBTable& table = quadTable();
  if (table.driver.get() == &driver) return;
  table.driver = &driver;
  for (uint32_t i = 0; i < QuadNumFormats; ++i) {
    CVertexBuffer& buffer = table.buffers[i];
    resetBuffer(buffer);
    if (!isUsedQuadFormat(i)) continue;
    buffer.init(quadVertexFormat(i), IDriver::kUsageStreamed, 0, true);
    if ((i & QuadTex0) && !(i & QuadTex0PerBatch)) writeConstantCorners(buffer, 0);
    if ((i & QuadTex1) && !(i & QuadTex1PerBatch)) writeConstantCorners(buffer, 1);
  }
}

CVertexBuffer& getQuadVB(uint32_t index) { return quadTable().buffers[index % QuadNumFormats]; }

// ---------------------------------------------------------------------------
// CPSQuad

CPSQuad::CPSQuad(CTexture* texture) {
  CPSQuad::setTexture(texture);
  m_renderStates.setCullMode(kCullNone);
  updateColor();
  updateTexture();
}

CPSQuad::~CPSQuad() = default;

void CPSQuad::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(2);
  CPSParticle::serial(stream);
  serialSizeScheme(stream);
  serialColorScheme(stream);
  serialTextureScheme(stream);
  serialMaterial(stream);
  if (version > 1) serialMultiTex(stream);
}

bool CPSQuad::completeBBox(Util::CAABBox& box) const {
  float m = m_size;
  if (m_sizeScheme) {
    const float lo = std::fabs(m_sizeScheme->getMinValue()), hi = std::fabs(m_sizeScheme->getMaxValue());
    m = lo > hi ? lo : hi;
  }
  const Util::CVector grow(m, m, m);
  box.min -= grow;
  box.max += grow;
  return true;
}

void CPSQuad::enumTextures(TTextureList& list, IDriver&) {
  if (m_texture) list.push_back(m_texture);
  if (m_textureGroup) list.push_back(Util::CSmartPtr<CTexture>(m_textureGroup.get()));
  if (m_texture2) list.push_back(m_texture2);
}

void CPSQuad::newElement(const CPSNewElementInfo& info) {
  schemeNewElement(m_colorScheme, info);
  schemeNewElement(m_sizeScheme, info);
  schemeNewElement(m_textureIndexScheme, info);
}

void CPSQuad::deleteElement(uint32_t index) {
  schemeDeleteElement(m_colorScheme, index);
  schemeDeleteElement(m_sizeScheme, index);
  schemeDeleteElement(m_textureIndexScheme, index);
}

void CPSQuad::resize(uint32_t capacity) {
  schemeResize(m_sizeScheme, capacity, m_owner);
  schemeResize(m_colorScheme, capacity, m_owner);
  schemeResize(m_textureIndexScheme, capacity, m_owner);
}

uint32_t CPSQuad::getNumWantedFaces() { return m_owner ? 2 * m_owner->getSize() : 0; }

void CPSQuad::updateMaterial() {
  m_renderStates.setCullMode(kCullNone);
  updateColor();
  updateTexture();
}

void CPSQuad::updateTexture() {
  if (isMultiTextureEnabled()) {
    setFlag(Dirty, true);
    return;
  }
  if (m_textureGroup)
    m_renderStates.textures[0] = m_textureGroup.get();
  else
    m_renderStates.textures[0] = m_texture;
}

void CPSQuad::setTexture(CTexture* texture) {
  CPSTexturedParticle::setTexture(texture);
  setFlag(Dirty, true);
}

void CPSQuad::setTextureGroup(CTextureGrouped* group) {
  CPSTexturedParticle::setTextureGroup(group);
  setFlag(Dirty, true);
}

void CPSQuad::updateTexWrapMode(IDriver&) {
  applyWrapMode(m_texture.get(), m_scrollSpeed[0]);
  applyWrapMode(m_texture2.get(), m_scrollSpeed[1]);
}

uint32_t CPSQuad::getFormatIndex() const {
  uint32_t index = m_colorScheme ? uint32_t(QuadColor) : 0u;
  if (m_textureGroup)
    index |= QuadTex0 | QuadTex0PerBatch;
  else if (m_texture)
    index |= QuadTex0;
  if ((index & QuadTex0) && isMultiTextureEnabled() && !useAlternate()) {
    if (m_scrollSpeed[0][0] != 0.0f || m_scrollSpeed[0][1] != 0.0f) index |= QuadTex0PerBatch;
    if (m_texture2) {
      index |= QuadTex1;
      if (m_mainOp != opDecal && (m_scrollSpeed[1][0] != 0.0f || m_scrollSpeed[1][1] != 0.0f))
        index |= QuadTex1PerBatch;
    }
  }
  return index;
}

CVertexBuffer& CPSQuad::getVBForFormat(IDriver&) { return getQuadVB(getFormatIndex()); }

Util::CRGBA CPSQuad::setupMaterialColor(IDriver& driver) {
  const CParticleSystem* system = getOwnerSystem();
  const bool lighting =
      m_usesGlobalColorLighting || (system && (system->getFlagsB() & CParticleSystem::GlobalColorLighting));
  const bool modulated = system && system->hasGlobalColorModulation();
  const Util::CRGBA white(255, 255, 255, 255);
  const Util::CRGBA global = system ? system->getGlobalColor() : white;
  const Util::CRGBA lighted = system ? system->getGlobalColorLighted() : white;
  Util::CRGBA color;
  if (isMultiTextureEnabled()) {
    setupMultiTexturing(m_texture.get(), driver, *this);
    color = lighting ? lighted : global;
  } else if (m_colorScheme && (modulated || lighting)) {
    color = lighting ? lighted : global;
  } else {
    m_renderStates.textures[1] = nullptr;
    if (lighting || modulated)
      color.modulate(lighting ? lighted : global, m_color);
    else
      color = m_color;
  }
  driver.setVertexShaderConstant4f(4, color.getR() / 255.0f, color.getG() / 255.0f, color.getB() / 255.0f,
                                   color.getA() / 255.0f);
  return color;
}

void CPSQuad::writeScrolledCoords(uint8_t* vertices, uint32_t stride, const float* speed, uint32_t first,
                                  uint32_t count, uint32_t srcStep) {
  const CParticleSystem* system = getOwnerSystem();
  const float date = system ? system->getSystemDate() : 0.0f;
  const uint8_t localBit = ScrollUseLocalDate;
  const bool local = (m_multiTexFlags & localBit) != 0 && m_owner;
  const float* times = local ? m_owner->getTime().data() : nullptr;
  uint8_t* v = vertices;
  uint64_t position = uint64_t(first) * srcStep;
  for (uint32_t q = 0; q < count; ++q, position += srcStep) {
    const float t = local ? times[uint32_t(position >> 16)] : date;
    const float u = speed[0] * t, w = speed[1] * t;
    const float corners[4][2] = {{u, w}, {u + 1, w}, {u + 1, w + 1}, {u, w + 1}};
    for (uint32_t c = 0; c < 4; ++c, v += stride) std::memcpy(v, corners[c], 8);
  }
}

void CPSQuad::fillAttributes(CVertexBuffer& vb, uint8_t* vertices, uint32_t first, uint32_t count, uint32_t srcStep) {
  if (count == 0) return;
  const uint32_t stride = vb.getVertexSize();
  const uint32_t index = getFormatIndex();
  if (m_colorScheme)
    m_colorScheme->make4(*m_owner, first, vertices + vb.getElementOffset(kElementColor0), stride, count, srcStep);
  uint8_t* set0 = vertices + (vb.getElementOffset(kElementTexCoord0) < 0 ? 0 : vb.getElementOffset(kElementTexCoord0));
  if (m_textureGroup) {
    m_textureGroup->prepareCoords();
    int32_t buffer[kBatch];
    const int32_t* indices = buffer;
    uint32_t indexStride = 4;
    if (m_textureIndexScheme) {
      indices =
          static_cast<const int32_t*>(m_textureIndexScheme->make(*m_owner, first, buffer, 4, count, true, srcStep));
    } else {
      indices = &m_textureIndex;
      indexStride = 0;
    }
    uint8_t* v = set0;
    for (uint32_t q = 0; q < count; ++q) {
      const int32_t i = *reinterpret_cast<const int32_t*>(reinterpret_cast<const uint8_t*>(indices) + q * indexStride);
      const CTextureGrouped::CTexCoords& coords = m_textureGroup->getTexGroupCoords(i);
      for (uint32_t c = 0; c < 4; ++c, v += stride) std::memcpy(v, coords.uv[c], 8);
    }
  } else if (index & QuadTex0PerBatch) {
    writeScrolledCoords(set0, stride, m_scrollSpeed[0], first, count, srcStep);
  }
  if (index & QuadTex1PerBatch) {
    uint8_t* set1 = vertices + vb.getElementOffset(kElementTexCoord0 + 1);
    writeScrolledCoords(set1, stride, m_scrollSpeed[1], first, count, srcStep);
  }
}

CVertexBuffer& CPSQuad::beginDraw(IDriver& driver) {
  CVertexBuffer& vb = getVBForFormat(driver);
  setupMaterialColor(driver);
  m_owner->setDriverWorldMatrix();
  uint32_t shaderIndex = getNumTexCoordSets(vb.getFormat());
  if (isMultiTextureEnabled() && m_mainOp == opEnvBumpMap) shaderIndex = 3;
  driver.setVertexShader(&getParticleVertexShader(m_colorScheme ? 1 : 0, shaderIndex));
  driver.setVertexShaderConstantModelViewProj(0);
  return vb;
}

void CPSQuad::drawUnseen(bool) {
  IDriver* driver = getDriver();
  if (!driver || !m_owner) return;
  createQuadVBs(*driver);
  CVertexBuffer& vb = beginDraw(*driver);
  // Only the positions: the buffer keeps its constant corner coordinates.
  uint8_t* v = vb.lockDynamic(4);
  const uint32_t stride = vb.getVertexSize();
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  for (uint32_t c = 0; c < 4; ++c) std::memcpy(v + c * stride, origin, sizeof(origin));
  vb.unlock();
  vb.bind(*driver);
  driver->setRenderStates(m_renderStates);
  driver->drawQuads(0, 1);
}

void CPSQuad::drawQuads() {
  IDriver* driver = getDriver();
  if (!driver || !m_owner) return;
  createQuadVBs(*driver);
  if (m_owner->getSize() == 0) return;
  uint32_t srcStep, numToDraw;
  computeLODSourceStep(srcStep, numToDraw);
  if (numToDraw == 0) return;
  CVertexBuffer& vb = beginDraw(*driver);

  const uint32_t stride = vb.getVertexSize();
  float sizeBuffer[kBatch];
  for (uint32_t remaining = numToDraw; remaining > 0;) {
    const uint32_t count = std::min(remaining, kBatch);
    const uint32_t first = numToDraw - remaining;
    CBatch batch{nullptr, stride, first, count, srcStep, &m_size, 0};
    if (m_sizeScheme) {
      batch.sizes = static_cast<const float*>(m_sizeScheme->make(*m_owner, first, sizeBuffer, 4, count, true, srcStep));
      batch.sizeStride = 4;
    }
    batch.vertices = vb.lockDynamic(count * 4);
    fillAttributes(vb, batch.vertices, first, count, srcStep);
    writePositions(batch);
    vb.unlock();
    vb.bind(*driver);
    driver->setRenderStates(m_renderStates);
    driver->drawQuads(0, count);
    remaining -= count;
  }
  drawnElementCount() += numToDraw;
}

}  // namespace FXLIB
