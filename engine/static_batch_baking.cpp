#include "engine/static_batch_baking.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/scene.h"
#include "engine/static_batches.h"

namespace Engine {

using Util::CMatrix3;
using Util::CMatrix34;
using Util::CVector;

namespace {

// Where the elements that move with the instance lie in a vertex.
struct TMovedElements {
  int32_t normal = -1;
  int32_t tangent = -1;  // texture-coordinate set 0 of at least three floats

  explicit TMovedElements(Driver3D::TVertexFormat format) {
    int32_t offsets[Driver3D::kNumVertexElements];
    uint32_t sizes[Driver3D::kNumVertexElements];
    Driver3D::computeVertexLayout(format, offsets, sizes);
    normal = offsets[Driver3D::kElementNormal];
    if (sizes[Driver3D::kElementTexCoord0] >= 3 * sizeof(float)) tangent = offsets[Driver3D::kElementTexCoord0];
  }
};

CVector read3(const uint8_t* p) {
  float f[3];
  std::memcpy(f, p, sizeof(f));
  return CVector(f[0], f[1], f[2]);
}

void write3(uint8_t* p, const CVector& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(p, f, sizeof(f));
}

// The triangles of a group as a list of indices: lists as they are, strips
// unrolled with alternating winding, degenerate triangles dropped.
std::vector<uint16_t> groupTriangles(const CPrimitiveSet& set) {
  std::vector<uint16_t> out;
  auto add = [&](uint16_t a, uint16_t b, uint16_t c) {
    if (a == b || b == c || a == c) return;
    out.insert(out.end(), {a, b, c});
  };
  const std::vector<uint16_t>& ix = set.indices;
  for (const TPrimitiveRange& list : set.lists)
    for (uint32_t t = 0; t < list.triangles; ++t)
      add(ix[list.first + 3 * t], ix[list.first + 3 * t + 1], ix[list.first + 3 * t + 2]);
  for (const TPrimitiveRange& strip : set.strips)
    for (uint32_t t = 0; t < strip.triangles; ++t) {
      const uint32_t i = strip.first + t;
      if (t & 1)
        add(ix[i + 1], ix[i], ix[i + 2]);
      else
        add(ix[i], ix[i + 1], ix[i + 2]);
    }
  return out;
}

class CBaker {
 public:
  CBaker(CStaticBatches& batches, CSceneRenderContext& context) : m_batches(batches), m_context(context) {}

  void bake(CMeshInstance& instance, bool lightRows) {
    CMesh& mesh = *instance.getMesh();
    const CMatrix34& world = instance.getWorldMatrix();
    const CMatrix3 normalMatrix = world.m.inverted().transposed();
    const TMovedElements moved(mesh.getVertexFormat());
    for (unsigned g = 0; g < mesh.getGroupCount(); ++g) {
      const std::vector<uint16_t> triangles = groupTriangles(mesh.getGroup(g).primitives);
      if (triangles.empty()) continue;
      CMaterialBase* material = mesh.getGroupMaterial(g);
      const bool transparent = material && material->getDesc(m_context).transparent;
      std::vector<uint32_t> rows{CStaticBatches::kRowTransparent};
      if (!transparent && lightRows)
        rows = {CStaticBatches::kRowDepth, CStaticBatches::kRowBase, CStaticBatches::kRowLightAdd};
      else if (!transparent)
        rows = {CStaticBatches::kRowDepth, CStaticBatches::kRowBase};
      for (uint32_t row : rows) {
        addRange(instance, row, material, mesh, triangles, world, normalMatrix, moved);
      }
    }
    bakeSilhouette(instance, mesh);
    instance.mergedBounds = instance.getWorldBBox();
    instance.mode = CInstance::ModeMerged;
    instance.setBBoxDirty();
  }

 private:
  using TKey = std::tuple<uint32_t, CMaterialBase*, Driver3D::TVertexFormat>;

  void addRange(CMeshInstance& instance, uint32_t row, CMaterialBase* material, CMesh& mesh,
                const std::vector<uint16_t>& triangles, const CMatrix34& world, const CMatrix3& normalMatrix,
                const TMovedElements& moved) {
    // The vertices the triangles use, in order of first use.
    std::unordered_map<uint16_t, uint16_t> renumber;
    std::vector<uint16_t> used;
    for (uint16_t index : triangles)
      if (renumber.emplace(index, uint16_t(used.size())).second) used.push_back(index);

    CStaticBatches::CPart& part = partFor(row, material, mesh.getVertexFormat(), uint32_t(used.size()));
    const uint32_t base = part.vertexCount;
    const uint32_t size = mesh.getVertexSize();
    part.vertexData.resize(size_t(base + used.size()) * size);
    for (size_t v = 0; v < used.size(); ++v) {
      uint8_t* out = &part.vertexData[(base + v) * size];
      std::memcpy(out, &mesh.getVertexData()[size_t(used[v]) * size], size);
      write3(out, world.transformPoint(read3(out)));
      if (moved.normal >= 0) {
        CVector n = normalMatrix.transform(read3(out + moved.normal));
        n.normalize();
        write3(out + moved.normal, n);
      }
      if (moved.tangent >= 0) {
        CVector t = world.m.transform(read3(out + moved.tangent));
        t.normalize();
        write3(out + moved.tangent, t);
      }
    }
    part.vertexCount = base + uint32_t(used.size());

    CStaticBatches::CRange range;
    range.baseVertex = base;
    range.indices.reserve(triangles.size());
    for (uint16_t index : triangles) range.indices.push_back(uint16_t(base + renumber[index]));
    part.ranges.push_back(std::move(range));
    instance.batchRanges[row].push_back({m_partIndex, uint32_t(part.ranges.size() - 1)});
  }

  // A caster keeps casting once merged: its own silhouette, over the world
  // positions of its row-0 vertices, set 1 counted from its first row-0
  // range's base vertex (where its caps are drawn from). Its row-0 ranges
  // must then share one part; otherwise it is left without (and casts no
  // shadow).
  void bakeSilhouette(CMeshInstance& instance, const CMesh& mesh) {
    instance.silhouette = nullptr;
    const std::vector<CMeshInstance::TBatchRange>& depth = instance.batchRanges[CStaticBatches::kRowDepth];
    if (!mesh.getSilhouette() || depth.empty()) return;
    for (const CMeshInstance::TBatchRange& entry : depth)
      if (entry.part != depth.front().part) return;
    const CStaticBatches::CPart& part = *m_batches.getRow(CStaticBatches::kRowDepth)[depth.front().part];
    const uint32_t base = part.ranges[depth.front().range].baseVertex;
    const uint32_t size = Driver3D::getVertexSize(part.vertexFormat);
    std::vector<CVector> positions(part.vertexCount - base);
    for (size_t v = 0; v < positions.size(); ++v) positions[v] = read3(&part.vertexData[(base + v) * size]);
    std::vector<uint16_t> indices;
    for (const CMeshInstance::TBatchRange& entry : depth)
      for (uint16_t index : part.ranges[entry.range].indices) indices.push_back(uint16_t(index - base));
    instance.silhouette = CSilhouette::fromTriangles(positions, indices);
  }

  // The open part of (row, material, format) with room for n more vertices;
  // m_partIndex receives its index in the row.
  CStaticBatches::CPart& partFor(uint32_t row, CMaterialBase* material, Driver3D::TVertexFormat format, uint32_t n) {
    const TKey key(row, material, format);
    auto it = m_open.find(key);
    if (it == m_open.end() || m_batches.getRow(row)[it->second]->vertexCount + n > TMeshLimits::kMaxPartVertices) {
      CStaticBatches::CPart& part = m_batches.addPart(row);
      part.vertexFormat = format;
      part.material = material;
      m_open[key] = uint32_t(m_batches.getRow(row).size() - 1);
      it = m_open.find(key);
    }
    m_partIndex = it->second;
    return *m_batches.getRow(row)[m_partIndex];
  }

  CStaticBatches& m_batches;
  CSceneRenderContext& m_context;
  std::map<TKey, uint32_t> m_open;
  uint32_t m_partIndex = 0;
};

}  // namespace

void bakeStaticBatches(CScene& scene, const std::vector<CMeshInstance*>& instances, CSceneRenderContext& context,
                       const std::vector<CMeshInstance*>& withLightRows) {
  for (CMeshInstance* instance : instances) {
    if (!instance || instance->getScene() != &scene || !instance->getMesh())
      throw std::invalid_argument("bakeStaticBatches: an instance is not a mesh instance of the scene");
    if (instance->mode != CInstance::ModeOrdinary || instance->isSkinned())
      throw std::invalid_argument("bakeStaticBatches: \"" + instance->getName() +
                                  "\" is merged already or skinned; only still, ordinary instances merge");
  }
  scene.updateWorldMatrices();
  scene.clearDirtyList();
  CBaker baker(scene.getStaticBatches(), context);
  for (CMeshInstance* instance : instances)
    baker.bake(*instance, std::find(withLightRows.begin(), withLightRows.end(), instance) != withLightRows.end());
}

}  // namespace Engine
