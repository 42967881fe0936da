#include "engine/mesh.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "driver3d/driver.h"
#include "driver3d/dynamic_vb_pool.h"
#include "driver3d/render_states.h"
#include "engine/mesh_instance.h"
#include "engine/scene_render_context.h"
#include "sl/shader.h"
#include "util/counted_ref_stream.h"
#include "util/stream.h"

namespace Engine {

using Driver3D::TVertexFormat;
using Util::CVector;

CMesh::CMesh() = default;

CMesh::~CMesh() { delete m_vertexBuffer; }

// --- stored form -------------------------------------------------------------------

void CMesh::checkVertexFormat(TVertexFormat format, uint32_t vertexSize) const {
  uint32_t expected;
  try {
    expected = Driver3D::getVertexSize(format);
  } catch (const std::invalid_argument&) {
    throw std::runtime_error("Mesh '" + name + "': vertex format cannot be laid out");
  }
  if (vertexSize != expected)
    throw std::runtime_error("Mesh '" + name + "': vertex size " + std::to_string(vertexSize) +
                             " differs from its format's " + std::to_string(expected));
}

void CMesh::checkSkin() const {
  if (countSkinnedVertices(m_skinGroups) > m_vertexCount)
    throw std::runtime_error("Mesh '" + name + "': skin groups cover more vertices than the mesh has");
}

void CMesh::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("mesh"));
  stream.serialString(name);
  stream.serial(m_vertexFormat);
  stream.serial(m_vertexCount);
  stream.serial(m_vertexSize);
  if (stream.isReading()) {
    checkVertexFormat(m_vertexFormat, m_vertexSize);
    stream.checkRemaining(uint64_t(m_vertexCount) * m_vertexSize);
    m_vertexData.assign(size_t(m_vertexCount) * m_vertexSize, 0);
  }
  if (!m_vertexData.empty()) stream.serial(m_vertexData.data(), m_vertexData.size());
  stream.serial(m_bounds.min.x);
  stream.serial(m_bounds.min.y);
  stream.serial(m_bounds.min.z);
  stream.serial(m_bounds.max.x);
  stream.serial(m_bounds.max.y);
  stream.serial(m_bounds.max.z);

  serialSilhouetteRef(stream, m_silhouette, name);
  if (stream.isReading() && m_silhouette) m_silhouette->checkVertexIndices(m_vertexCount, name);

  // A group takes at least its tags, three counts and a material reference.
  uint32_t groupCount = uint32_t(m_groups.size());
  stream.serialCount(groupCount, 4 + 4 + 12 + 8);
  if (stream.isReading()) {
    m_groups.clear();
    m_groups.resize(groupCount);
  }
  for (CMaterialGroup& group : m_groups) {
    stream.serialTag(Util::chunkTag("mtbl"));
    group.primitives.serial(stream, m_vertexCount);
    Util::serialCountedPtr(stream, group.material);
  }

  stream.serial(m_skinned);
  if (m_skinned) {
    uint32_t count = uint32_t(m_skinGroups.size());
    stream.serialCount(count, 4 + 2 + 4 + 4);
    if (stream.isReading()) {
      m_skinGroups.clear();
      m_skinGroups.resize(count);
    }
    for (CSkinGroup& group : m_skinGroups) group.serial(stream);
    count = uint32_t(m_boneNames.size());
    stream.serialCount(count, 4);
    if (stream.isReading()) {
      m_boneNames.clear();
      m_boneNames.resize(count);
    }
    for (std::string& boneName : m_boneNames) stream.serialString(boneName);
  } else if (stream.isReading()) {
    m_skinGroups.clear();
    m_boneNames.clear();
  }

  if (stream.isReading()) {
    m_skinLayout = TSkinLayout();
    m_boneIndexLimit = 0;
    if (m_skinned) {
      // Skinned positions replace the silhouette's, one per vertex.
      if (m_silhouette && m_silhouette->getPositionCount() > m_vertexCount)
        throw std::runtime_error("Mesh '" + name +
                                 "': the silhouette of a skinned mesh has more positions than vertices");
      try {
        m_skinLayout = TSkinLayout::of(m_vertexFormat);
      } catch (const std::invalid_argument& error) {
        throw std::runtime_error("Mesh '" + name + "': " + error.what());
      }
      checkSkin();
      for (const CSkinGroup& group : m_skinGroups)
        for (uint32_t k = 0; k < group.boneCount; ++k)
          m_boneIndexLimit = std::max(m_boneIndexLimit, uint32_t(group.bones[k]) + 1);
    }
  }
}

CInstance* CMesh::createInstance(CSceneNodes* scene) { return new CMeshInstance(this); }

void CMesh::buildSilhouette(int mode, const CVector& light, std::vector<TSilhouetteEdge>& edges,
                            std::vector<uint16_t>& capIndices, const Util::CPlane* planes, const CVector* positions) {
  if (m_silhouette) {
    m_silhouette->build(mode, light, edges, capIndices, planes, positions);
  } else {
    edges.clear();
    capIndices.clear();
  }
}

// --- building in memory ----------------------------------------------------------------

void CMesh::setVertices(TVertexFormat format, uint32_t count, std::vector<uint8_t> data) {
  const uint32_t size = Driver3D::getVertexSize(format);
  if (data.size() != uint64_t(count) * size) throw std::invalid_argument("vertex data size differs from count x size");
  if (m_vertexBuffer) throw std::logic_error("the mesh's vertex buffer exists already");
  m_vertexFormat = format;
  m_vertexCount = count;
  m_vertexSize = size;
  m_vertexData = std::move(data);
}

void CMesh::addGroup(CMaterialBase* material, CPrimitiveSet primitives) {
  const char* why = nullptr;
  if (!primitives.isValid(m_vertexCount, &why)) throw std::invalid_argument(why);
  m_groups.emplace_back();
  m_groups.back().material = material;
  m_groups.back().primitives = std::move(primitives);
}

void CMesh::setSkin(std::vector<CSkinGroup> groups, std::vector<std::string> boneNames) {
  for (const CSkinGroup& group : groups)
    if (group.boneCount == 0 || group.boneCount > TMeshLimits::kMaxBonesPerVertex ||
        group.weights.size() % group.boneCount)
      throw std::invalid_argument("skin group with a bad bone or weight count");
  if (countSkinnedVertices(groups) > m_vertexCount)
    throw std::invalid_argument("skin groups cover more vertices than the mesh has");
  m_skinLayout = TSkinLayout::of(m_vertexFormat);
  m_skinned = true;
  m_skinGroups = std::move(groups);
  m_boneNames = std::move(boneNames);
  m_boneIndexLimit = 0;
  for (const CSkinGroup& group : m_skinGroups)
    for (uint32_t k = 0; k < group.boneCount; ++k)
      m_boneIndexLimit = std::max(m_boneIndexLimit, uint32_t(group.bones[k]) + 1);
}

void CMesh::computeBounds() {
  if (m_vertexCount == 0 || !(m_vertexFormat & Driver3D::kFormatPosition)) {
    m_bounds = Util::CAABBox();
    return;
  }
  CVector lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (uint32_t v = 0; v < m_vertexCount; ++v) {
    float p[3];
    std::memcpy(p, &m_vertexData[size_t(v) * m_vertexSize], sizeof(p));
    const CVector point(p[0], p[1], p[2]);
    lo.setMin(lo, point);
    hi.setMax(hi, point);
  }
  m_bounds = Util::CAABBox(lo, hi);
}

bool CMesh::hasPaletteElements() const {
  return (m_vertexFormat & Driver3D::kFormatSkinPalette) && (m_vertexFormat & Driver3D::kFormatSkinWeights);
}

// --- questions of the scene --------------------------------------------------------------

bool CMesh::needsAmbientPass(CSceneRenderContext& context) {
  for (CMaterialGroup& group : m_groups) {
    if (!group.material) continue;
    const CMaterialDesc& desc = group.material->getDesc(context);
    if ((desc.lighted && desc.ambient) || desc.emissive) return true;
  }
  return false;
}

bool CMesh::isLightable(CSceneRenderContext& context) {
  for (CMaterialGroup& group : m_groups)
    if (group.material && !group.material->getDesc(context).transparent) return true;
  return false;
}

// --- device buffers and drawing ------------------------------------------------------------

void CMesh::ensureDriverBuffers(Driver3D::IDriver& driver) {
  if (m_buffersCreated) return;
  if (m_vertexCount) {
    m_vertexBuffer = driver.createVertexBuffer(m_vertexFormat, m_vertexCount, Driver3D::IDriver::kUsageManaged);
    if (!m_vertexBuffer) throw std::runtime_error("Mesh '" + name + "': unable to allocate its vertex buffer");
    if (void* target = m_vertexBuffer->lock(0)) {
      std::memcpy(target, m_vertexData.data(), m_vertexData.size());
      m_vertexBuffer->unlock();
    }
  }
  for (CMaterialGroup& group : m_groups) group.drawRanges.upload(driver, group.primitives);
  m_buffersCreated = true;
}

uint32_t CMesh::bindVertexSource(Driver3D::IDriver& driver, Driver3D::CDynamicVB* dynamicVertices) {
  ensureDriverBuffers(driver);
  if (dynamicVertices && !dynamicVertices->isEmpty()) return dynamicVertices->bind(driver);
  driver.setVertexBuffer(m_vertexBuffer);
  return 0;
}

Driver3D::IVertexBuffer* CMesh::getDriverVertexBuffer(Driver3D::IDriver& driver) {
  ensureDriverBuffers(driver);
  return m_vertexBuffer;
}

void CMesh::drawGroup(CSceneRenderContext& context, unsigned i, SL::CShader* shader,
                      Driver3D::CDynamicVB* dynamicVertices) {
  CMaterialGroup& group = m_groups[i];
  if (group.material) context.shadingContext.specularFactor = group.material->getDesc(context).specularity;
  if (shader) shader->setup(context.driver, context.shadingContext);
  const uint32_t base = bindVertexSource(*context.driver, dynamicVertices);
  group.drawRanges.draw(*context.driver, base);
}

void CMesh::drawGroupGeometry(CSceneRenderContext& context, unsigned i, Driver3D::CDynamicVB* dynamicVertices) {
  const uint32_t base = bindVertexSource(*context.driver, dynamicVertices);
  m_groups[i].drawRanges.draw(*context.driver, base);
}

void CMesh::drawAllGeometry(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices) {
  const uint32_t base = bindVertexSource(*context.driver, dynamicVertices);
  for (const CMaterialGroup& group : m_groups) group.drawRanges.draw(*context.driver, base);
}

void CMesh::drawUnlit(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices, int variant,
                      CMaterialBase* overrideMaterial) {
  const uint32_t base = bindVertexSource(*context.driver, dynamicVertices);
  bool first = true, previousHadAlpha = false, previousDoubleSided = false;
  for (const CMaterialGroup& group : m_groups) {
    SL::CNode* alphaSource = nullptr;
    uint8_t alphaRef = 128;
    bool doubleSided = false;
    if (group.material) {
      const CMaterialDesc& desc = group.material->getDesc(context);
      if (desc.transparent) continue;
      if (desc.alpha_test) alphaSource = desc.diffuse.get();
      alphaRef = desc.alpha_test_threshold;
      doubleSided = desc.double_sided;
    }
    if (overrideMaterial && (first || previousHadAlpha || alphaSource || doubleSided != previousDoubleSided)) {
      SL::CShader* shader =
          overrideMaterial->getUnlitPassShader(context, getVertexFormat(), variant, alphaSource, alphaRef);
      if (shader) setupOverrideShader(context, *shader, doubleSided);
    }
    first = false;
    previousHadAlpha = alphaSource != nullptr;
    previousDoubleSided = doubleSided;
    group.drawRanges.draw(*context.driver, base);
  }
}

void CMesh::compileMaterials(CSceneRenderContext& context, int variant) {
  if (m_materialsCompiled) return;
  ensureDriverBuffers(*context.driver);
  for (CMaterialGroup& group : m_groups)
    if (group.material) group.material->compileShaders(context, m_vertexFormat, variant);
  m_materialsCompiled = true;
}

// --- probes --------------------------------------------------------------------------------

void CMesh::gatherProbeInfo(CSceneRenderContext& context) {
  if (m_probeInfoReady) return;
  m_probeGroups.clear();
  std::fill(std::begin(m_probeOffsets), std::end(m_probeOffsets), 0.0f);
  for (uint32_t i = 0; i < m_groups.size(); ++i) {
    if (!m_groups[i].material) continue;
    const CMaterialDesc& desc = m_groups[i].material->getDesc(context);
    if (!desc.reflection.on && !desc.refraction.on) continue;
    m_probeGroups.push_back(i);
    m_probeOffsets[1] = std::max(m_probeOffsets[1], desc.getProbeOffset(true, false));
    m_probeOffsets[2] = std::max(m_probeOffsets[2], desc.getProbeOffset(false, true));
    m_probeOffsets[3] = std::max(m_probeOffsets[3], desc.getProbeOffset(true, true));
  }
  m_probeInfoReady = true;
}

const std::vector<uint32_t>& CMesh::getProbeGroups(CSceneRenderContext& context) {
  gatherProbeInfo(context);
  return m_probeGroups;
}

unsigned CMesh::getProbeCount(CSceneRenderContext& context) {
  gatherProbeInfo(context);
  return unsigned(m_probeGroups.size());
}

CInstance* CMesh::getProbe(unsigned j, CSceneNodes* scene, CSceneRenderContext& context) {
  gatherProbeInfo(context);
  if (j >= m_probeGroups.size()) return nullptr;
  CMaterialBase* material = m_groups[m_probeGroups[j]].material.get();
  return material ? material->getProbe(scene) : nullptr;
}

bool CMesh::needsReflection(unsigned j, CSceneRenderContext& context) {
  gatherProbeInfo(context);
  return j < m_probeGroups.size() && m_groups[m_probeGroups[j]].material->getDesc(context).reflection.on;
}

bool CMesh::needsRefraction(unsigned j, CSceneRenderContext& context) {
  gatherProbeInfo(context);
  return j < m_probeGroups.size() && m_groups[m_probeGroups[j]].material->getDesc(context).refraction.on;
}

float CMesh::getProbeOffset(bool reflection, bool refraction) const {
  return m_probeOffsets[(reflection ? 1 : 0) + (refraction ? 2 : 0)];
}

void CMesh::drawProbePasses(CSceneRenderContext& context, unsigned j, Driver3D::CDynamicVB* dynamicVertices,
                            int variant, float probeOffset) {
  gatherProbeInfo(context);
  if (j >= m_probeGroups.size()) return;
  context.shadingContext.screenProjectionScale = Util::CVector4(2.0f, 1.0f / (probeOffset + 1.0f), 1.0f, 1.0f);
  const unsigned g = m_probeGroups[j];
  CMaterialBase& material = *m_groups[g].material;
  const CMaterialDesc& desc = material.getDesc(context);
  const TVertexFormat format = getVertexFormat();
  auto drawWith = [&](SL::CShader* shader) {
    if (!shader) return;  // the material cannot make this pass here
    shader->setup(context.driver, context.shadingContext);
    const uint32_t base = bindVertexSource(*context.driver, dynamicVertices);
    m_groups[g].drawRanges.draw(*context.driver, base);
  };
  if (desc.custom_envmap) {
    drawWith(material.getCustomEnvmapPassShader(context, format, variant));
    return;
  }
  if (desc.refraction.on) drawWith(material.getRefractionPassShader(context, format, variant));
  if (desc.reflection.on) drawWith(material.getReflectionPassShader(context, format, variant));
}

// --- CPU skinning -------------------------------------------------------------------------------

void CMesh::skinVertices(uint8_t* destination, const TBoneTransform* bones, CVector* positions) const {
  Engine::skinVertices(m_skinLayout, m_vertexData.data(), destination, m_vertexCount, m_skinGroups, bones, positions);
}

// --- debug drawing ---------------------------------------------------------------------------------

void CMesh::drawWireframe(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices) {
  Driver3D::IDriver& driver = *context.driver;
  driver.setVertexShader(nullptr);
  Driver3D::CRenderStates states;
  states.setFillMode(Driver3D::kFillWireframe);
  states.setConstantColor(Util::CRGBA(255, 0, 0, 255));
  states.setColorOperation(0, Driver3D::kArgTextureFactor, Driver3D::kArgTextureFactor, Driver3D::kOpSelectArg1);
  states.enableDepthTest(false);
  driver.setRenderStates(states);
  drawAllGeometry(context, dynamicVertices);
}

void CMesh::drawTangentLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices) {
  drawLines(context, length, dynamicVertices, kTangentLines);
}

void CMesh::drawNormalLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices) {
  drawLines(context, length, dynamicVertices, kNormalLines);
}

void CMesh::drawBinormalLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices) {
  drawLines(context, length, dynamicVertices, kBinormalLines);
}

void CMesh::drawLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices,
                      TLineKind kind) {
  if (m_skinned || m_vertexCount == 0) return;
  int32_t offsets[Driver3D::kNumVertexElements];
  uint32_t sizes[Driver3D::kNumVertexElements];
  Driver3D::computeVertexLayout(m_vertexFormat, offsets, sizes);
  const int32_t normal = offsets[Driver3D::kElementNormal];
  // The tangent is texture-coordinate set 0 when it holds three floats.
  const int32_t tangent = sizes[Driver3D::kElementTexCoord0] >= 12 ? offsets[Driver3D::kElementTexCoord0] : -1;
  if ((kind != kNormalLines && tangent < 0) || (kind != kTangentLines && normal < 0)) return;
  // Colours as bytes in blue, green, red, alpha order, at p and at the end.
  static const uint8_t kColors[3][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}},
                                           {{127, 127, 127, 255}, {255, 255, 255, 255}},
                                           {{0, 0, 255, 255}, {255, 0, 255, 255}}};

  // The vertices drawn: the mesh's own (a non-skinned mesh has no others).
  (void)dynamicVertices;
  const TVertexFormat lineFormat = Driver3D::kFormatPosition | Driver3D::kFormatColor0;
  Driver3D::IDriver& driver = *context.driver;
  Driver3D::IVertexBuffer* lines =
      driver.createVertexBuffer(lineFormat, 2 * m_vertexCount, Driver3D::IDriver::kUsageManaged);
  if (!lines) return;
  if (uint8_t* out = static_cast<uint8_t*>(lines->lock(0))) {
    auto read3 = [&](uint32_t v, int32_t offset) {
      float f[3];
      std::memcpy(f, &m_vertexData[size_t(v) * m_vertexSize + offset], sizeof(f));
      return CVector(f[0], f[1], f[2]);
    };
    for (uint32_t v = 0; v < m_vertexCount; ++v) {
      const CVector p = read3(v, 0);
      CVector direction = kind == kTangentLines  ? read3(v, tangent)
                          : kind == kNormalLines ? read3(v, normal)
                                                 : CVector::cross(read3(v, normal), read3(v, tangent));
      const CVector end = p + direction * length;
      const CVector points[2] = {p, end};
      for (int e = 0; e < 2; ++e, out += 16) {
        const float f[3] = {points[e].x, points[e].y, points[e].z};
        std::memcpy(out, f, 12);
        std::memcpy(out + 12, kColors[kind][e], 4);
      }
    }
    lines->unlock();
  }
  Driver3D::CRenderStates states;
  states.setFillMode(Driver3D::kFillWireframe);
  states.setColorOperation(0, Driver3D::kArgDiffuse, Driver3D::kArgDiffuse, Driver3D::kOpSelectArg1);
  driver.setRenderStates(states);
  driver.setVertexShader(nullptr);
  driver.setVertexBuffer(lines);
  driver.drawLines(0, m_vertexCount);
  delete lines;
}

}  // namespace Engine
