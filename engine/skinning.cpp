#include "engine/skinning.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "engine/mesh_limits.h"
#include "util/stream.h"

namespace Engine {

using Util::CMatrix3;
using Util::CMatrix34;
using Util::CVector;

void CSkinGroup::serial(Util::IMStream& stream) {
  stream.serial(boneCount);
  if (stream.isReading() && (boneCount == 0 || boneCount > TMeshLimits::kMaxBonesPerVertex))
    throw std::runtime_error("Skin group with " + std::to_string(boneCount) + " bones per vertex (1 to 4 allowed)");
  for (uint32_t k = 0; k < boneCount; ++k) stream.serial(bones[k]);
  stream.serial(reserved);
  stream.serialVector(weights);
  if (stream.isReading() && weights.size() % boneCount != 0)
    throw std::runtime_error("Skin group weight count " + std::to_string(weights.size()) +
                             " is not a multiple of its " + std::to_string(boneCount) + " bones");
}

TSkinLayout TSkinLayout::of(Driver3D::TVertexFormat format) {
  if (!(format & Driver3D::kFormatPosition) || (format & Driver3D::kFormatTransformedPosition))
    throw std::invalid_argument("A skinned vertex format needs an untransformed position");
  int32_t offsets[Driver3D::kNumVertexElements];
  uint32_t sizes[Driver3D::kNumVertexElements];
  TSkinLayout layout;
  layout.vertexSize = Driver3D::computeVertexLayout(format, offsets, sizes);
  layout.normalOffset = offsets[Driver3D::kElementNormal];
  if (sizes[Driver3D::kElementTexCoord0] >= 3 * sizeof(float))
    layout.tangentOffset = offsets[Driver3D::kElementTexCoord0];
  return layout;
}

uint64_t countSkinnedVertices(const std::vector<CSkinGroup>& groups) {
  uint64_t count = 0;
  for (const CSkinGroup& group : groups) count += group.getVertexCount();
  return count;
}

namespace {

inline CVector load3(const uint8_t* p) {
  float v[3];
  std::memcpy(v, p, sizeof(v));
  return CVector(v[0], v[1], v[2]);
}

inline void store3(uint8_t* p, const CVector& v) {
  const float f[3] = {v.x, v.y, v.z};
  std::memcpy(p, f, sizeof(f));
}

inline CVector normalized(CVector v) {
  const float lengthSquared = v.x * v.x + v.y * v.y + v.z * v.z;
  if (lengthSquared > 0.0f) {
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    v.x *= inverse;
    v.y *= inverse;
    v.z *= inverse;
  }
  return v;
}

// One run of vertices with B bones; the flags say which of normal and
// tangent the layout holds. The weighted sum of the bones' transforms of a
// point equals the weighted sum of their matrices applied to it, so the
// matrices are blended first and applied once.
template <uint32_t B, bool Normal, bool Tangent>
void skinRun(const TSkinLayout& layout, const uint8_t* source, uint8_t* destination, uint32_t count,
             const float* weights, const TBoneTransform* const* bones, CVector* positions) {
  const uint32_t stride = layout.vertexSize;
  for (uint32_t v = 0; v < count; ++v, source += stride, destination += stride, weights += B) {
    std::memcpy(destination, source, stride);
    float m[12];
    float r[9];
    {
      const float w = weights[0];
      const float* a = bones[0]->matrix.m.m;
      const CVector& t = bones[0]->matrix.t;
      for (int i = 0; i < 9; ++i) m[i] = w * a[i];
      m[9] = w * t.x;
      m[10] = w * t.y;
      m[11] = w * t.z;
      if (Normal) {
        const float* n = bones[0]->normalMatrix.m;
        for (int i = 0; i < 9; ++i) r[i] = w * n[i];
      }
    }
    for (uint32_t k = 1; k < B; ++k) {
      const float w = weights[k];
      const float* a = bones[k]->matrix.m.m;
      const CVector& t = bones[k]->matrix.t;
      for (int i = 0; i < 9; ++i) m[i] += w * a[i];
      m[9] += w * t.x;
      m[10] += w * t.y;
      m[11] += w * t.z;
      if (Normal) {
        const float* n = bones[k]->normalMatrix.m;
        for (int i = 0; i < 9; ++i) r[i] += w * n[i];
      }
    }
    const CVector p = load3(source);
    const CVector skinned(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[9], m[3] * p.x + m[4] * p.y + m[5] * p.z + m[10],
                          m[6] * p.x + m[7] * p.y + m[8] * p.z + m[11]);
    store3(destination, skinned);
    if (positions) *positions++ = skinned;
    if (Normal) {
      const CVector n = load3(source + layout.normalOffset);
      store3(destination + layout.normalOffset,
             normalized(CVector(r[0] * n.x + r[1] * n.y + r[2] * n.z, r[3] * n.x + r[4] * n.y + r[5] * n.z,
                                r[6] * n.x + r[7] * n.y + r[8] * n.z)));
    }
    if (Tangent) {
      const CVector t = load3(source + layout.tangentOffset);
      store3(destination + layout.tangentOffset,
             normalized(CVector(m[0] * t.x + m[1] * t.y + m[2] * t.z, m[3] * t.x + m[4] * t.y + m[5] * t.z,
                                m[6] * t.x + m[7] * t.y + m[8] * t.z)));
    }
  }
}

typedef void (*TSkinRun)(const TSkinLayout&, const uint8_t*, uint8_t*, uint32_t, const float*,
                         const TBoneTransform* const*, CVector*);

template <uint32_t B>
TSkinRun pickRun(bool normal, bool tangent) {
  if (normal) return tangent ? &skinRun<B, true, true> : &skinRun<B, true, false>;
  return tangent ? &skinRun<B, false, true> : &skinRun<B, false, false>;
}

TSkinRun pickRun(uint32_t boneCount, bool normal, bool tangent) {
  switch (boneCount) {
    case 1:
      return pickRun<1>(normal, tangent);
    case 2:
      return pickRun<2>(normal, tangent);
    case 3:
      return pickRun<3>(normal, tangent);
    default:
      return pickRun<4>(normal, tangent);
  }
}

}  // namespace

void skinVertices(const TSkinLayout& layout, const uint8_t* source, uint8_t* destination, uint32_t vertexCount,
                  const std::vector<CSkinGroup>& groups, const TBoneTransform* bones, CVector* positions) {
  const bool normal = layout.normalOffset >= 0, tangent = layout.tangentOffset >= 0;
  uint32_t done = 0;
  for (const CSkinGroup& group : groups) {
    const uint32_t count = group.getVertexCount();
    if (count == 0) continue;
    const TBoneTransform* groupBones[TMeshLimits::kMaxBonesPerVertex];
    for (uint32_t k = 0; k < group.boneCount; ++k) groupBones[k] = &bones[group.bones[k]];
    const size_t offset = size_t(done) * layout.vertexSize;
    pickRun(group.boneCount, normal, tangent)(layout, source + offset, destination + offset, count,
                                              group.weights.data(), groupBones, positions ? positions + done : nullptr);
    done += count;
  }
  // Vertices no group covers stay in their bind pose.
  if (done < vertexCount) {
    const size_t offset = size_t(done) * layout.vertexSize;
    std::memcpy(destination + offset, source + offset, size_t(vertexCount - done) * layout.vertexSize);
    if (positions)
      for (uint32_t v = done; v < vertexCount; ++v) positions[v] = load3(source + size_t(v) * layout.vertexSize);
  }
}

}  // namespace Engine
