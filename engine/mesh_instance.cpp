#include "engine/mesh_instance.h"

#include <cstring>
#include <stdexcept>

#include "driver3d/driver.h"
#include "engine/light.h"
#include "engine/mesh.h"
#include "engine/scene.h"
#include "engine/scene_nodes.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"
#include "util/log.h"
#include "util/stream.h"

namespace Engine {

using Util::CAABBox;

CMeshInstance::CMeshInstance(CMesh* mesh) : CInstance(mesh) {}

// The base destructor takes the instance out of every dependant set it is in
// (the bones' among them) and releases the model.
CMeshInstance::~CMeshInstance() = default;

CMesh* CMeshInstance::getMesh() const { return static_cast<CMesh*>(getModel()); }

// --- stored form ---------------------------------------------------------------------

void CMeshInstance::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("mshi"));
  CInstance::serial(stream);
  static_assert(sizeof(TBatchRange) == 8, "a batch range is stored as two u32");
  for (auto& row : batchRanges) stream.serialVector(row);
  serialSilhouetteRef(stream, silhouette, getName());
  stream.serial(mergedBounds.min.x);
  stream.serial(mergedBounds.min.y);
  stream.serial(mergedBounds.min.z);
  stream.serial(mergedBounds.max.x);
  stream.serial(mergedBounds.max.y);
  stream.serial(mergedBounds.max.z);
}

void CMeshInstance::serialRelations(Util::IMStream& stream) {
  CInstance::serialRelations(stream);
  uint32_t count = uint32_t(lightBatchRanges.size());
  stream.serialCount(count, 4 + 8);
  if (stream.isReading()) {
    lightBatchRanges.clear();
    lightBatchRanges.resize(count);
  }
  for (TLightBatchRanges& entry : lightBatchRanges) {
    stream.serialVector(entry.ranges);
    CLight* light = entry.light.get();
    serialRelationRef(stream, light);
    entry.light = light;
  }
  count = uint32_t(m_bones.size());
  stream.serialCount(count, 8);
  if (stream.isReading()) {
    m_bones.clear();
    m_bones.resize(count);
  }
  for (Util::CObsPtr<CInstance>& bone : m_bones) {
    CInstance* raw = bone.get();
    serialRelationRef(stream, raw);
    bone = raw;
  }
  if (stream.isReading()) m_loggedBrokenBones = false;
}

bool CMeshInstance::checkBatchRanges(const CStaticBatches& batches, std::string& why) const {
  for (uint32_t row = 0; row < TMeshLimits::kBatchRows; ++row) {
    for (const TBatchRange& entry : batchRanges[row]) {
      if (!batches.hasRange(row, entry.part, entry.range)) {
        why = "Mesh instance '" + getName() + "' names static-batch range (" + std::to_string(entry.part) + ", " +
              std::to_string(entry.range) + ") missing from row " + std::to_string(row);
        return false;
      }
    }
  }
  for (const TLightBatchRanges& entry : lightBatchRanges) {
    for (const TBatchRange& range : entry.ranges) {
      if (!batches.hasRange(CStaticBatches::kRowBase, range.part, range.range)) {
        why = "Mesh instance '" + getName() + "' names a missing static-batch range for a light";
        return false;
      }
    }
  }
  // A merged caster's caps index (set 1) the vertices of its first row-0
  // range's part from that range's base vertex (bindVertexBuffer).
  if (isMerged() && silhouette && !silhouette->faces.empty()) {
    if (batchRanges[0].empty()) {
      why = "Merged mesh instance '" + getName() + "' has a silhouette but no row-0 range for its caps";
      return false;
    }
    const TBatchRange& first = batchRanges[0].front();
    const CStaticBatches::CPart& part = *batches.getRow(CStaticBatches::kRowDepth)[first.part];
    const uint32_t base = part.ranges[first.range].baseVertex;
    if (base >= part.vertexCount || !silhouette->vertexIndicesBelow(part.vertexCount - base)) {
      why = "Merged mesh instance '" + getName() + "': its silhouette names vertices past its static-batch part";
      return false;
    }
  }
  return true;
}

// --- bones and skinning ----------------------------------------------------------------

void CMeshInstance::setBones(const std::vector<CInstance*>& bones) {
  for (Util::CObsPtr<CInstance>& bone : m_bones)
    if (CInstance* live = bone.get()) live->removeDependant(this);
  m_bones.assign(bones.begin(), bones.end());
  for (CInstance* bone : bones)
    if (bone) bone->addDependant(this);
  m_loggedBrokenBones = false;
  setBBoxDirty();
}

bool CMeshInstance::bonesAreUsable() const {
  const CMesh* mesh = getMesh();
  if (!mesh) return false;
  if (m_bones.size() < mesh->getBoneIndexLimit()) return false;
  for (uint32_t i = 0; i < mesh->getBoneIndexLimit(); ++i)
    if (!m_bones[i].get()) return false;
  return true;
}

bool CMeshInstance::isSkinned() const { return !isMerged() && getMesh() && getMesh()->isSkinned(); }

CMeshInstance::TSkinPath CMeshInstance::getSkinPath(CSceneRenderContext& context) {
  if (!isSkinned()) return kSkinNone;
  if (!bonesAreUsable()) {
    if (!m_loggedBrokenBones)
      Util::log("Mesh instance '%s': a bone of its skin is missing or gone; drawing the bind pose", getName().c_str());
    m_loggedBrokenBones = true;
    return kSkinNone;
  }
  const CMesh& mesh = *getMesh();
  if (needsShadowCasting(context) || m_bones.size() > TMeshLimits::kPaletteSize || !mesh.hasPaletteElements())
    return kSkinCPU;
  return kSkinPalette;
}

int CMeshInstance::useHardwareSkinning(CSceneRenderContext& context) {
  return getSkinPath(context) == kSkinPalette ? 1 : 0;
}

Driver3D::CDynamicVB* CMeshInstance::getSkinningSource(CSceneRenderContext& context) {
  const TSkinPath path = getSkinPath(context);
  if (path == kSkinPalette) {
    std::vector<Util::CMatrix34>& palette = context.shadingContext.bones;
    palette.resize(m_bones.size());
    for (size_t i = 0; i < m_bones.size(); ++i) palette[i] = m_bones[i]->getPivotWorldMatrix();
    return nullptr;
  }
  if (path != kSkinCPU) return nullptr;

  const uint64_t frame = getScene() ? getScene()->getFrameStamp() : ~uint64_t(0) - 1;
  if (m_skinStamp == frame && m_skinnedVertices.isCurrent()) return &m_skinnedVertices;
  CMesh& mesh = *getMesh();
  if (m_skinnedVertices.isEmpty() || !m_skinnedVertices.isCurrent())
    m_skinnedVertices = context.dynamicVBPool.get(mesh.getVertexFormat(), mesh.getVertexCount());
  uint8_t* base = m_skinnedVertices.lock();
  if (!base) return nullptr;
  m_boneTransforms.resize(m_bones.size());
  for (size_t i = 0; i < m_bones.size(); ++i) {
    CInstance& bone = *m_bones[i];
    m_boneTransforms[i].matrix = bone.getPivotWorldMatrix();
    m_boneTransforms[i].normalMatrix = bone.getPivotNormalMatrix();
  }
  Util::CVector* positions = nullptr;
  if (needsShadowCasting(context)) {
    m_skinnedPositions.resize(mesh.getVertexCount());
    positions = m_skinnedPositions.data();
  }
  mesh.skinVertices(base + size_t(m_skinnedVertices.getFirstVertex()) * mesh.getVertexSize(), m_boneTransforms.data(),
                    positions);
  m_skinnedVertices.unlock();
  m_skinStamp = frame;
  return &m_skinnedVertices;
}

// --- box and questions ------------------------------------------------------------------

void CMeshInstance::computeBBox(CAABBox& box) {
  if (isMerged()) {
    box = mergedBounds;
    return;
  }
  CMesh* mesh = getMesh();
  if (!mesh) {
    box = CAABBox();
    return;
  }
  if (!mesh->isSkinned()) {
    mesh->getBounds().transform(getWorldMatrix(), box);
    return;
  }
  clearLightFlags();
  bool any = false;
  for (Util::CObsPtr<CInstance>& bone : m_bones) {
    CInstance* live = bone.get();
    if (!live) continue;
    const CAABBox& boneBox = live->getWorldBBox();
    if (any) {
      box.unionOf(boneBox, box);
    } else {
      box = boneBox;
      any = true;
    }
  }
  if (!any) box = CAABBox();
  moved = true;
}

unsigned CMeshInstance::getGroupCount() const { return getMesh() ? getMesh()->getGroupCount() : 0; }

CMaterialBase* CMeshInstance::getGroupMaterial(unsigned group) {
  return getMesh() && group < getMesh()->getGroupCount() ? getMesh()->getGroupMaterial(group) : nullptr;
}

bool CMeshInstance::isLightable(CSceneRenderContext& context) {
  if (isMerged()) return !batchRanges[0].empty();
  return getMesh() && getMesh()->isLightable(context);
}

bool CMeshInstance::needsAmbientPass(CSceneRenderContext& context) {
  return getMesh() && getMesh()->needsAmbientPass(context);
}

// --- drawing ------------------------------------------------------------------------------

void CMeshInstance::drawGroupGeometry(CSceneRenderContext& context, unsigned group) {
  Driver3D::CDynamicVB* source = getSkinningSource(context);
  getMesh()->drawGroupGeometry(context, group, source);
}

void CMeshInstance::drawGroup(CSceneRenderContext& context, unsigned group, SL::CShader* shader) {
  Driver3D::CDynamicVB* source = getSkinningSource(context);
  getMesh()->drawGroup(context, group, shader, source);
}

void CMeshInstance::drawAll(CSceneRenderContext& context, CMaterialBase* material) {
  Driver3D::CDynamicVB* source = getSkinningSource(context);
  getMesh()->drawUnlit(context, source, useHardwareSkinning(context), material);
}

void CMeshInstance::render(CSceneRenderContext& context) {
  Driver3D::CDynamicVB* source = getSkinningSource(context);
  getMesh()->drawAllGeometry(context, source);
}

void CMeshInstance::drawWithProbe(CSceneRenderContext& context, unsigned probe, float offset) {
  if (isMerged()) return;
  context.driver->setWorldMatrix(getWorldMatrix());
  context.shadingContext.updateWorldMatrix();
  Driver3D::CDynamicVB* source = getSkinningSource(context);
  getMesh()->drawProbePasses(context, probe, source, useHardwareSkinning(context), offset);
}

void CMeshInstance::drawTangentLines(CSceneRenderContext& context, float length) {
  context.driver->setWorldMatrix(getWorldMatrix());
  getMesh()->drawTangentLines(context, length, getSkinningSource(context));
}

void CMeshInstance::drawNormalLines(CSceneRenderContext& context, float length) {
  if (isMerged()) return;
  context.driver->setWorldMatrix(getWorldMatrix());
  getMesh()->drawNormalLines(context, length, getSkinningSource(context));
}

void CMeshInstance::drawBinormalLines(CSceneRenderContext& context, float length) {
  if (isMerged()) return;
  context.driver->setWorldMatrix(getWorldMatrix());
  getMesh()->drawBinormalLines(context, length, getSkinningSource(context));
}

void CMeshInstance::drawDebug(CSceneRenderContext& context) {
  if (isMerged()) return;
  context.driver->setWorldMatrix(getWorldMatrix());
  getMesh()->drawWireframe(context, getSkinningSource(context));
}

// --- shadow geometry ------------------------------------------------------------------------

unsigned CMeshInstance::getVertexCount() const {
  if (isMerged()) return silhouette ? silhouette->getPositionCount() : 0;
  if (isSkinned()) return getMesh()->getVertexCount();
  const CSilhouette* record = getMesh()->getSilhouette();
  return record ? record->getPositionCount() : 0;
}

TShadowVertex* CMeshInstance::getVertexPositions(TShadowVertex* output, uint8_t flag) {
  if (isMerged()) return silhouette ? silhouette->getPositions(output, flag) : output;
  if (isSkinned()) {
    for (const Util::CVector& p : m_skinnedPositions) *output++ = TShadowVertex{p.x, p.y, p.z, flag};
    return output;
  }
  const CSilhouette* record = getMesh()->getSilhouette();
  return record ? record->getPositions(output, flag) : output;
}

void CMeshInstance::computeSilhouette(int mode, CSceneRenderContext& context, const Util::CVector& lightPosition,
                                      std::vector<TSilhouetteEdge>& edges, std::vector<uint16_t>& capIndices) {
  if (isMerged()) {
    if (silhouette) {
      silhouette->build(mode, lightPosition, edges, capIndices);
    } else {
      edges.clear();
      capIndices.clear();
    }
    return;
  }
  CMesh* mesh = getMesh();
  const CSilhouette* record = mesh->getSilhouette();
  if (isSkinned() && record) {
    updateFacePlanes(context, *record);
    // Without this frame's skinned positions the bind pose casts.
    if (m_skinnedPositions.size() == mesh->getVertexCount()) {
      mesh->buildSilhouette(CSilhouette::kCapPositions, lightPosition, edges, capIndices, m_facePlanes.data(),
                            m_skinnedPositions.data());
      return;
    }
    mode = CSilhouette::kCapPositions;
  }
  mesh->buildSilhouette(mode, lightPosition, edges, capIndices);
}

void CMeshInstance::updateFacePlanes(CSceneRenderContext& context, const CSilhouette& record) {
  const uint64_t frame = getScene() ? getScene()->getFrameStamp() : 0;
  if (m_silhouetteStamp == frame && !m_facePlanes.empty()) return;
  getSkinningSource(context);
  if (m_skinnedPositions.size() != getMesh()->getVertexCount()) return;
  if (m_facePoints.size() != record.faces.size() * 3) {
    record.getFaceIndices(CSilhouette::kCapPositions, m_facePoints);
    m_facePlanes.assign(record.faces.size(), Util::CPlane());
  }
  const Util::CVector* p = m_skinnedPositions.data();
  for (size_t f = 0; f < m_facePlanes.size(); ++f)
    m_facePlanes[f].setFromPoints(p[m_facePoints[3 * f]], p[m_facePoints[3 * f + 1]], p[m_facePoints[3 * f + 2]]);
  m_silhouetteStamp = frame;
}

void CMeshInstance::bindVertexBuffer(CSceneRenderContext& context, uint32_t& baseVertex) {
  baseVertex = 0;
  if (isMerged()) {
    CScene* scene = dynamic_cast<CScene*>(getScene());
    if (!scene || batchRanges[0].empty()) return;
    CStaticBatches* batches = &scene->getStaticBatches();
    const TBatchRange& first = batchRanges[0].front();
    CStaticBatches::CPart& part = *batches->getRow(0)[first.part];
    part.ensureVertexBuffer();
    part.vertexBuffer.bind(*context.driver);
    baseVertex = part.ranges[first.range].baseVertex;
    return;
  }
  if (isSkinned()) {
    baseVertex = getMesh()->bindVertexSource(*context.driver, getSkinningSource(context));
    return;
  }
  context.driver->setVertexBuffer(getMesh()->getDriverVertexBuffer(*context.driver));
}

// --- probes -----------------------------------------------------------------------------------

unsigned CMeshInstance::getProbeCount(CSceneRenderContext& context) {
  return isMerged() ? 0 : getMesh()->getProbeCount(context);
}

CInstance* CMeshInstance::getProbe(unsigned index, CSceneRenderContext& context) {
  return isMerged() ? nullptr : getMesh()->getProbe(index, getScene(), context);
}

float CMeshInstance::getProbeOffset(CSceneRenderContext& context, bool reflection, bool refraction) {
  return isMerged() ? 0.0f : getMesh()->getProbeOffset(reflection, refraction);
}

bool CMeshInstance::needsReflection(unsigned group, CSceneRenderContext& context) {
  return !isMerged() && getMesh()->needsReflection(group, context);
}

bool CMeshInstance::needsRefraction(unsigned group, CSceneRenderContext& context) {
  return !isMerged() && getMesh()->needsRefraction(group, context);
}

// --- static batches ---------------------------------------------------------------------------

bool CMeshInstance::addStaticBatchRanges(CSceneRenderContext& context, CStaticBatches& batches,
                                         CStaticBatchRanges& ranges) {
  for (const TBatchRange& entry : batchRanges[0]) batches.submitRange(ranges, 0, entry.part, entry.range);
  if (!batchRanges[1].empty()) {
    for (const TBatchRange& entry : batchRanges[1]) batches.submitRange(ranges, 1, entry.part, entry.range);
    stampBase();
  }
  for (const TBatchRange& entry : batchRanges[4]) batches.submitRange(ranges, 4, entry.part, entry.range);
  for (const TLightBatchRanges& entry : lightBatchRanges) {
    CLight* light = entry.light.get();
    if (!light || !light->stencilShadowed) continue;
    for (const TBatchRange& range : entry.ranges) batches.submitRange(ranges, 1, range.part, range.range);
    stampBase();
  }
  stampLit();
  return true;
}

void CMeshInstance::addStaticBaseRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) {
  for (const TBatchRange& entry : batchRanges[0]) batches.submitRange(ranges, 0, entry.part, entry.range);
}

void CMeshInstance::addStaticLightRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) {
  for (const TBatchRange& entry : batchRanges[2]) batches.submitRange(ranges, 2, entry.part, entry.range);
  for (const TBatchRange& entry : batchRanges[3]) batches.submitRange(ranges, 3, entry.part, entry.range);
}

int CMeshInstance::getGeometryVertexFormat() const {
  return isMerged() || !getMesh() ? 0 : int(getMesh()->getVertexFormat());
}

}  // namespace Engine
