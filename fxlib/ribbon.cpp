#include "fxlib/ribbon.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "driver3d/driver.h"
#include "driver3d/vertex_buffer.h"
#include "fxlib/located.h"
#include "fxlib/owned_ref.h"
#include "fxlib/particle_limits.h"
#include "fxlib/step_state.h"
#include "fxlib/particle_system.h"
#include "fxlib/plane_basis.h"
#include "fxlib/quad.h"
#include "fxlib/texture_ref.h"

namespace FXLIB {

using namespace Driver3D;
using Util::CVector;

namespace {

// Configuration bits of the buffer cache.
enum : uint32_t { CfgFading = 1, CfgScheme = 2, CfgTexture = 4, CfgBrace = 8, CfgCount = 16 };

struct CRibbonBuffers {
  CVertexBuffer vb;
  CIndexBuffer ib;
};

// The cached buffers, per configuration and (slices, vertices per slice);
// the key keeps both counts whole, so no two sizes share an entry.
struct CRibbonCache {
  std::map<uint64_t, std::unique_ptr<CRibbonBuffers>> maps[CfgCount];
  Util::CObsPtr<IDriver> driver;
};

CRibbonCache& ribbonCache() {
  static CRibbonCache cache;
  return cache;
}

// The grey ramp of the colour fade: all channels u x 255.
class CGradBWFn : public I2DTexFn {
 public:
  Util::CRGBA evaluate(float u, float) override {
    const int g = int(u * 255.0f);
    return Util::CRGBA(g, g, g, g);
  }
};

// One ramp for untextured ribbons, one for textured ones.
CTexture* fadeRamp(bool textured) {
  static Util::CSmartPtr<CTexture> ramps[2];
  Util::CSmartPtr<CTexture>& ramp = ramps[textured ? 1 : 0];
  if (!ramp) ramp = new CTexture2DProc(new CGradBWFn, 16, 1, "*GradBW*");
  return ramp.get();
}

inline void put(uint8_t* v, const CVector& p) { std::memcpy(v, &p, sizeof(CVector)); }

}  // namespace

void releaseRibbonBuffers() {
  CRibbonCache& cache = ribbonCache();
  for (auto& map : cache.maps) map.clear();
  cache.driver = nullptr;
}

// The vertex layout of one configuration.
struct CPSRibbon::CLayout {
  uint32_t config = 0;
  bool colors = false;
  uint32_t sets = 0;
  int32_t textureSet = -1;  // set of the texture coordinates
  int32_t fadeSet = -1;     // set of the fade coordinates
  TVertexFormat format = kFormatPosition;

  CLayout(bool fading, bool scheme, bool texture, bool brace) {
    config = (fading ? uint32_t(CfgFading) : 0u) | (scheme ? uint32_t(CfgScheme) : 0u) |
             (texture ? uint32_t(CfgTexture) : 0u) | (brace ? uint32_t(CfgBrace) : 0u);
    colors = scheme || fading;
    const bool fadeCoords = fading && scheme;
    if (texture && fadeCoords) {
      fadeSet = 0;
      textureSet = 1;
      sets = 2;
    } else if (texture) {
      textureSet = 0;
      sets = 1;
    } else if (fadeCoords) {
      fadeSet = 0;
      sets = 1;
    }
    if (colors) format |= kFormatColor0;
    for (uint32_t s = 0; s < sets; ++s) format |= texCoordSetFormat(s, 2);
    format |= texCoordCountFormat(sets);
  }
};

CPSRibbon::CPSRibbon() {
  m_interpolationMode = linearInterpolation;
  m_segmentDuration = 0.06f;
  m_shape = {CVector(0, 1, 0), CVector(1, -1, 0), CVector(-1, -1, 0)};
  m_renderStates.setCullMode(kCullNone);
}

CPSRibbon::~CPSRibbon() = default;

void CPSRibbon::setShape(const CVector* vertices, uint32_t count, bool braceMode) {
  m_shape.assign(vertices, vertices + count);
  m_ribbonFlags = braceMode ? uint8_t(m_ribbonFlags | BraceMode) : uint8_t(m_ribbonFlags & ~BraceMode);
}

void CPSRibbon::setTrailFading(bool on) {
  m_ribbonFlags = on ? uint8_t(m_ribbonFlags | ColorFading) : uint8_t(m_ribbonFlags & ~ColorFading);
  m_ribbonFlags |= MaterialDirty;
}

void CPSRibbon::setTexture(CTexture* texture) {
  m_texture = texture;
  m_ribbonFlags |= MaterialDirty;
}

void CPSRibbon::enumTextures(TTextureList& list, IDriver&) {
  if (m_texture) list.push_back(m_texture);
}

uint32_t CPSRibbon::getNumWantedFaces() { return m_owner ? m_owner->getSize() * m_segmentCount : 0; }

void CPSRibbon::newElement(const CPSNewElementInfo& info) {
  CPSRibbonBase::newElement(info);
  schemeNewElement(m_colorScheme, info);
  schemeNewElement(m_sizeScheme, info);
}

void CPSRibbon::deleteElement(uint32_t index) {
  CPSRibbonBase::deleteElement(index);
  schemeDeleteElement(m_colorScheme, index);
  schemeDeleteElement(m_sizeScheme, index);
}

void CPSRibbon::resize(uint32_t capacity) {
  CPSRibbonBase::resize(capacity);
  schemeResize(m_colorScheme, capacity, m_owner);
  schemeResize(m_sizeScheme, capacity, m_owner);
}

void CPSRibbon::step(uint32_t pass) {
  if (pass == 0) {
    if (!(m_parametricMotion && !m_sampleByAge)) updateTrails(stepState().realStepTime);
    return;
  }
  if ((pass == 1 && hasOpaqueFaces()) || (pass == 2 && hasTransparentFaces())) {
    uint32_t srcStep, numToDraw;
    computeLODSourceStep(srcStep, numToDraw);
    if (numToDraw) drawRibbons(numToDraw, srcStep);
  }
}

void CPSRibbon::setupMaterial(bool globalModulation) {
  CRenderStates& states = m_renderStates;
  const bool textured = m_texture != nullptr;
  const bool fading = hasTrailFading();
  auto clampedRamp = [textured]() {
    CTexture* ramp = fadeRamp(textured);
    if (ramp->addressU != kAddressClamp || ramp->addressV != kAddressClamp)
      ramp->setAddressUV(kAddressClamp, kAddressClamp);
    return ramp;
  };
  if (m_colorScheme) {
    if (globalModulation && fading) {
      if (textured) {
        states.textures[0] = clampedRamp();
        states.textures[1] = m_texture;
      } else {
        states.textures[0] = fadeRamp(false);
      }
    } else if (textured) {
      states.textures[0] = m_texture;
    } else if (fading) {
      states.textures[0] = clampedRamp();
      setWhiteTextures(1);
      states.setColorOperation(0, kArgTexture, kArgDiffuse, kOpModulate);
      states.setAlphaArg1(0, kArgTexture);
      states.setAlphaArg2(0, kArgDiffuse);
      states.setAlphaOp(0, kOpModulate);
    } else if (!globalModulation) {
      setWhiteTextures(0);
    }
  } else if (textured) {
    states.textures[0] = m_texture;
    if (fading) setWhiteTextures(2);
  }
  m_ribbonFlags &= uint8_t(~MaterialDirty);
}

void CPSRibbon::drawRibbons(uint32_t numToDraw, uint32_t srcStep, bool unseen) {
  IDriver* driver = getDriver();
  CParticleSystem* system = getOwnerSystem();
  if (!driver || !system || !m_owner || numToDraw == 0) return;
  refreshDetailLevel();
  const uint32_t n = uint32_t(m_shape.size());
  // A shape of fewer than two vertices makes no surface; a located moved
  // parametrically leaves no trail positions to draw from.
  if (n < 2 || m_parametricMotion) return;
  const bool brace = isBraceMode(), textured = m_texture != nullptr;
  const uint32_t vertsPerSlice = n + (textured && !brace ? 1 : 0);
  // Indices are 16-bit: a ribbon keeps its vertices within their range.
  const uint32_t maxSlices = (CPSRendererLimits::kMaxIndexedVertex + 1) / vertsPerSlice;
  if (m_drawnSegmentCount + 1 > maxSlices) m_drawnSegmentCount = maxSlices ? maxSlices - 1 : 0;
  const uint32_t L = m_drawnSegmentCount;
  if (L < 2) return;
  const uint32_t slices = L + 1;
  const uint32_t ribbonVerts = slices * vertsPerSlice;
  const uint32_t perBatch = std::max(1u, CPSRendererLimits::kRibbonBatchVertices / ribbonVerts);
  const uint32_t pairs = brace ? n / 2 : n;
  const uint32_t trianglesPerRibbon = L * pairs * 2;

  // --- cached buffers of this configuration and size
  const CLayout layout(hasTrailFading(), m_colorScheme != nullptr, textured, brace);
  CRibbonCache& cache = ribbonCache();
  if (cache.driver.get() != driver) {
    for (auto& map : cache.maps) map.clear();
    cache.driver = driver;
  }
  std::unique_ptr<CRibbonBuffers>& entry = cache.maps[layout.config][(uint64_t(slices) << 32) | vertsPerSlice];
  if (!entry) {
    entry.reset(new CRibbonBuffers);
    entry->vb.init(layout.format, IDriver::kUsageStreamed, perBatch * ribbonVerts, true);
    uint8_t* v = entry->vb.lockDynamic(perBatch * ribbonVerts);
    const uint32_t stride = entry->vb.getVertexSize();
    const int32_t colorOffset = entry->vb.getElementOffset(kElementColor0);
    for (uint32_t r = 0; r < perBatch; ++r)
      for (uint32_t i = 0; i < slices; ++i)
        for (uint32_t j = 0; j < vertsPerSlice; ++j) {
          uint8_t* vertex = v + (size_t(r) * ribbonVerts + i * vertsPerSlice + j) * stride;
          const float fi = float(i) / float(L);
          if (layout.textureSet >= 0) {
            float uv[2] = {fi, 0.0f};
            if (brace)
              uv[1] = (j & 1) ? 1.0f : 0.0f;
            else
              uv[1] = j >= n ? 0.0f : 1.0f - float(j) / float(n);
            std::memcpy(vertex + entry->vb.getElementOffset(kElementTexCoord0 + layout.textureSet), uv, 8);
          }
          if (layout.fadeSet >= 0) {
            const float uv[2] = {0.5f - 0.5f * fi, 0.0f};
            std::memcpy(vertex + entry->vb.getElementOffset(kElementTexCoord0 + layout.fadeSet), uv, 8);
          } else if (hasTrailFading() && colorOffset >= 0) {
            const int g = int((1.0f - fi) * 255.0f);
            const Util::CRGBA grey(g, g, g, g);
            std::memcpy(vertex + colorOffset, &grey, 4);
          }
        }
    entry->vb.unlock();
    const uint32_t indexCount = perBatch * trianglesPerRibbon * 3;
    entry->ib.init(IDriver::kUsageManaged, indexCount, true);
    uint16_t* idx = entry->ib.lock(0);
    auto tri = [&idx](uint32_t a, uint32_t b, uint32_t c) {
      *idx++ = uint16_t(a);
      *idx++ = uint16_t(b);
      *idx++ = uint16_t(c);
    };
    const uint32_t V = vertsPerSlice;
    for (uint32_t r = 0; r < perBatch; ++r)
      for (uint32_t i = 0; i < L; ++i) {
        const uint32_t base = r * ribbonVerts + i * V;
        if (brace) {
          for (uint32_t k = 0; k < pairs; ++k) {
            const uint32_t a = base + 2 * k;
            tri(a, a + V, a + V + 1);
            tri(a, a + V + 1, a + 1);
          }
          continue;
        }
        for (uint32_t j = 0; j + 1 < n; ++j) {
          const uint32_t a = base + j;
          tri(a, a + V, a + V + 1);
          tri(a, a + V + 1, a + 1);
        }
        const uint32_t a = base + n - 1, b = base + (textured ? n : 0);
        tri(a, a + V, b + V);
        tri(a, b + V, b);
      }
    entry->ib.unlock();
  }
  CVertexBuffer& vb = entry->vb;
  CIndexBuffer& ib = entry->ib;

  // --- matrices, shader, counters
  const uint32_t mode = trailMode();
  driver->setWorldMatrix(toEngineAxes(system->matrixBetweenModes(PSIdentityMatrix, mode)));
  // Vertex colours (a scheme or the fade's grey) need the shaders that read them.
  driver->setVertexShader(&getParticleVertexShader(layout.colors ? 1 : 0, layout.sets));
  driver->setVertexShaderConstantModelViewProj(0);
  if (!unseen) drawnElementCount() += numToDraw;

  // --- material and colour
  const bool systemLighting = (system->getFlagsB() & CParticleSystem::GlobalColorLighting) != 0;
  const bool globalInUse = system->hasGlobalColorModulation();
  const uint8_t state = uint8_t((globalInUse ? GlobalColorState : 0) | (m_usesGlobalColorLighting ? LightingState : 0) |
                                (systemLighting ? SystemLightingState : 0));
  const uint8_t stateMask = GlobalColorState | LightingState | SystemLightingState;
  if ((m_ribbonFlags & stateMask) != state)
    m_ribbonFlags = uint8_t((m_ribbonFlags & ~stateMask) | state | MaterialDirty);
  const bool lighted = systemLighting || m_usesGlobalColorLighting;
  if (m_ribbonFlags & MaterialDirty) setupMaterial(lighted || globalInUse);
  Util::CRGBA color = m_color;
  if (m_colorScheme)
    color = lighted || textured ? system->getGlobalColorLighted() : system->getGlobalColor();
  else if (lighted)
    color.modulate(system->getGlobalColorLighted(), m_color);
  else if (globalInUse)
    color.modulate(system->getGlobalColor(), m_color);
  driver->setVertexShaderConstant4f(4, color.getR() / 255.0f, color.getG() / 255.0f, color.getB() / 255.0f,
                                    color.getA() / 255.0f);

  // --- batches
  const uint32_t stride = vb.getVertexSize();
  if (unseen) {
    // One ribbon whose vertices are one point: no pixel, no element read.
    uint8_t* v = vb.lockDynamic(ribbonVerts);
    for (uint32_t i = 0; i < ribbonVerts; ++i) put(v + size_t(i) * stride, CVector(0.0f, 0.0f, 0.0f));
    vb.unlock();
    vb.bind(*driver);
    driver->setRenderStates(m_renderStates);
    driver->drawIndexedTriangles(ib.bind(*driver), 0, trianglesPerRibbon, 0);
    return;
  }
  const int32_t colorOffset = vb.getElementOffset(kElementColor0);
  const int32_t texOffset = layout.textureSet >= 0 ? vb.getElementOffset(kElementTexCoord0 + layout.textureSet) : -1;
  float sizeBuffer[CPSRendererLimits::kRibbonBatchVertices];
  CVector points[CPSRendererLimits::kMaxTrailSegments + 1];
  uint64_t accumulator = 0;  // runs on across batches
  for (uint32_t first = 0; first < numToDraw;) {
    const uint32_t m = std::min(perBatch, numToDraw - first);
    uint8_t* v = vb.lockDynamic(m * ribbonVerts);
    const float* sizes = &m_size;
    uint32_t sizeStep = 0;
    if (m_sizeScheme) {
      sizes = static_cast<const float*>(m_sizeScheme->make(*m_owner, first, sizeBuffer, 4, m, true, srcStep));
      sizeStep = 1;
    }
    if (m_colorScheme) m_colorScheme->makeN(*m_owner, first, v + colorOffset, stride, m, ribbonVerts, srcStep);
    for (uint32_t k = 0; k < m; ++k, accumulator += srcStep) {
      const uint32_t element = uint32_t(accumulator >> 16);
      uint8_t* ribbon = v + size_t(k) * ribbonVerts * stride;
      const float size = sizes[k * sizeStep];
      const float step = size / float(L - 1);
      computeTrail(element, points, sizeof(CVector));
      const float t = getTrailFraction(element);
      if (texOffset >= 0 && m_sampleByAge) {
        for (uint32_t i = 0; i < slices; ++i) {
          float u;
          if (i == 0)
            u = 1.0f;
          else if (i == L)
            u = 0.0f;
          else
            u = 1.0f - t / float(L - 1) - float(i - 1) / float(L - 1);
          for (uint32_t j = 0; j < vertsPerSlice; ++j)
            std::memcpy(ribbon + (i * vertsPerSlice + j) * stride + texOffset, &u, 4);
        }
      }
      // The slices: each shape vertex turned along the trail and scaled, around its trail point.
      Util::CMatrix3 R = Util::CMatrix3();  // follow motion: zero until the trail moves
      float dx = 0.0f, dy = 0.0f;           // keep upright: the last horizontal direction
      auto turn = [&](const CVector& c) {
        if (m_orientation == followMotion) return R.transform(c);
        if (m_orientation == keepUpright) return CVector(-dy * c.x + dx * c.z, dx * c.x + dy * c.z, c.y);
        return c;
      };
      float s = size;
      for (uint32_t i = 0; i < L; ++i) {
        const CVector D = points[i] - points[i + 1];
        if (m_orientation == followMotion &&
            (std::fabs(D.x) > 0.0001f || std::fabs(D.y) > 0.0001f || std::fabs(D.z) > 0.0001f)) {
          Util::CMatrix34 frame;
          makeMatrixFromK(D, frame);
          R = frame.m;
        } else if (m_orientation == keepUpright && (std::fabs(D.x) > 0.0001f || std::fabs(D.y) > 0.0001f)) {
          const float len = std::sqrt(D.x * D.x + D.y * D.y);
          dx = len > 0.0f ? D.x / len : 0.0f;
          dy = len > 0.0f ? D.y / len : 0.0f;
        }
        const float sliceSize = textured && !brace && s < 0.0f ? 0.0f : s;
        uint8_t* slice = ribbon + size_t(i) * vertsPerSlice * stride;
        for (uint32_t j = 0; j < n; ++j) put(slice + j * stride, points[i] + turn(m_shape[j]) * sliceSize);
        if (vertsPerSlice > n) put(slice + n * stride, points[i] + turn(m_shape[0]) * sliceSize);
        s -= i == 0 ? t * step : step;
      }
      uint8_t* last = ribbon + size_t(L) * vertsPerSlice * stride;
      for (uint32_t j = 0; j < vertsPerSlice; ++j) put(last + j * stride, points[L]);
    }
    vb.unlock();
    vb.bind(*driver);
    driver->setRenderStates(m_renderStates);
    driver->drawIndexedTriangles(ib.bind(*driver), 0, m * trianglesPerRibbon, 0);
    first += m;
  }
}

void CPSRibbon::serialShape(Util::IMStream& stream) {
  if (m_texture) m_texture->mipmaps = false;
  uint32_t count = uint32_t(m_shape.size());
  if (stream.isReading()) {
    stream.serialCount(count, sizeof(CVector));
    m_shape.resize(count);
  } else {
    stream.serial(count);
  }
  for (CVector& v : m_shape) v.serial(stream);
}

void CPSRibbon::readVersion1(Util::IMStream& stream) {
  const int rendererVersion = stream.serialVersion(2);
  CPSLocatedBindable::serial(stream);
  if (rendererVersion >= 2) stream.serial(m_disableAutoLOD);
  serialColorScheme(stream);
  serialSizeScheme(stream);
  {
    // A 2D-angle mix-in that ribbons no longer use: read and dropped.
    stream.serialVersion(1);
    bool hasScheme = false;
    stream.serial(hasScheme);
    if (hasScheme) {
      CPSAttribMaker<float>* dropped = nullptr;
      try {
        serialOwnedPtr(stream, dropped);
      } catch (...) {
        delete dropped;
        throw;
      }
      delete dropped;
    } else {
      float angle;
      stream.serial(angle);
    }
  }
  uint8_t unused[2];
  stream.serial(unused[0]);
  stream.serial(unused[1]);
  serialMaterial(stream);
  stream.serial(unused[0]);
  uint32_t c = 0;
  stream.serial(c);
  m_segmentCount = c < 2 ? 2 : std::min(c / 2, CPSRendererLimits::kMaxTrailSegments);
  CTexture* texture = nullptr;
  try {
    stream.serialPtr(texture);
  } catch (...) {
    m_texture = texture;
    throw;
  }
  m_texture = texture;
  if (m_texture) {
    stream.serial(m_uScale);
    stream.serial(m_vScale);
  }
  serialShape(stream);
  m_interpolationMode = linearInterpolation;
  if (m_owner) resize(m_owner->getMaxSize());
  refillDates();
}

// Version 3: version byte; the trail base; the colour and size mix-ins; the
// material; the shape (u32 count, 3 floats each); colour fading (byte); the
// segment count again (u32, ignored on reading); the texture reference and,
// with a texture, the u and v scales; from version 3 brace mode (byte) and
// the orientation (u32). Version 1 is read in its own layout.
void CPSRibbon::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(3);
  const bool reading = stream.isReading();
  if (version == 1 && reading) {
    readVersion1(stream);
  } else {
    CPSRibbonBase::serial(stream);
    serialColorScheme(stream);
    serialSizeScheme(stream);
    serialMaterial(stream);
    serialShape(stream);
    bool fading = hasTrailFading();
    stream.serial(fading);
    if (reading) setTrailFading(fading);
    uint32_t count = m_segmentCount;
    stream.serial(count);
    if (reading) setTrailSegmentCount(m_segmentCount);
    serialTextureRef(stream, m_texture);
    if (m_texture) {
      stream.serial(m_uScale);
      stream.serial(m_vScale);
    }
    if (version >= 3) {
      bool brace = isBraceMode();
      stream.serial(brace);
      m_ribbonFlags = brace ? uint8_t(m_ribbonFlags | BraceMode) : uint8_t(m_ribbonFlags & ~BraceMode);
      stream.serial(m_orientation);
    }
  }
  if (reading) m_ribbonFlags |= MaterialDirty;
  // Ribbons that went through a stream never fade.
  m_ribbonFlags &= uint8_t(~ColorFading);
}

}  // namespace FXLIB
