// CPU skinning in vertices per second on one core, for 1, 2 and 4 bones with
// normal and tangent, against a plain loop doing the same arithmetic over the
// same arrays; the two alternate in one run and their medians are compared.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/skinning.h"

namespace {

using Engine::CSkinGroup;
using Engine::TBoneTransform;

const Driver3D::TVertexFormat kFormat = Driver3D::kFormatPosition | Driver3D::kFormatNormal |
                                        Driver3D::texCoordCountFormat(2) | Driver3D::texCoordSetFormat(0, 3) |
                                        Driver3D::texCoordSetFormat(1, 2);
const uint32_t kVertices = 20000;
// Must divide kVertices evenly: 20,000 / 250 gives 80 groups that cover the whole vertex array. A
// remainder would leave the last vertices without a group.
const uint32_t kVerticesPerGroup = 250;

// The same job written as one straightforward loop: copy the vertex, blend
// the bones' matrices by the weights, transform position, normal and
// tangent, normalise the two vectors.
void plainSkin(const Engine::TSkinLayout& layout, const uint8_t* source, uint8_t* destination,
               const std::vector<CSkinGroup>& groups, const TBoneTransform* bones) {
  const uint32_t stride = layout.vertexSize;
  for (const CSkinGroup& group : groups) {
    const uint32_t count = group.getVertexCount();
    const float* w = group.weights.data();
    // The vertex pointers run on from group to group, so the groups have to lie in vertex order.
    // Weights are stored boneCount to a vertex: with 2 bones, vertex 3 of a group starts at weight
    // 6.
    for (uint32_t v = 0; v < count; ++v, source += stride, destination += stride, w += group.boneCount) {
      // The whole vertex is copied first so that the fields skinning does not touch arrive
      // unchanged; position, normal and tangent are overwritten below.
      std::memcpy(destination, source, stride);
      // m holds the blended 3x3 matrix in its first nine floats and the translation in the last
      // three; r holds the blended normal matrix. The weights are used as given, without dividing
      // by their sum.
      float m[12] = {}, r[9] = {};
      for (uint32_t k = 0; k < group.boneCount; ++k) {
        const TBoneTransform& bone = bones[group.bones[k]];
        for (int i = 0; i < 9; ++i) m[i] += w[k] * bone.matrix.m.m[i];
        m[9] += w[k] * bone.matrix.t.x;
        m[10] += w[k] * bone.matrix.t.y;
        m[11] += w[k] * bone.matrix.t.z;
        for (int i = 0; i < 9; ++i) r[i] += w[k] * bone.normalMatrix.m[i];
      }
      float p[3], n[3], t[3];
      std::memcpy(p, source, 12);
      std::memcpy(n, source + layout.normalOffset, 12);
      std::memcpy(t, source + layout.tangentOffset, 12);
      float out[3];
      for (int i = 0; i < 3; ++i) out[i] = m[3 * i] * p[0] + m[3 * i + 1] * p[1] + m[3 * i + 2] * p[2] + m[9 + i];
      std::memcpy(destination, out, 12);
      for (int pass = 0; pass < 2; ++pass) {
        // The first pass turns the normal by the blended normal matrix, the second turns the
        // tangent by the 3x3 part of m. Both are directions, so the translation is left out.
        const float* a = pass ? m : r;
        const float* in = pass ? t : n;
        for (int i = 0; i < 3; ++i) out[i] = a[3 * i] * in[0] + a[3 * i + 1] * in[1] + a[3 * i + 2] * in[2];
        const float length = std::sqrt(out[0] * out[0] + out[1] * out[1] + out[2] * out[2]);
        // A vector of zero length stays zero instead of being divided into NaN.
        if (length > 0.0f)
          for (float& f : out) f /= length;
        std::memcpy(destination + (pass ? layout.tangentOffset : layout.normalOffset), out, 12);
      }
    }
  }
}

}  // namespace

int main() {
  // The fixed seed gives the same vertices, bones and weights on every run of the program, so
  // figures from two runs can be compared.
  std::mt19937 random(11);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.1f, 1.0f);
  const Engine::TSkinLayout layout = Engine::TSkinLayout::of(kFormat);
  std::vector<uint8_t> source(size_t(kVertices) * layout.vertexSize), destination(source.size());
  // Filling the array float by float keeps every field a finite number from -1 to 1, which random
  // bytes would not.
  for (size_t i = 0; i < source.size() / 4; ++i) {
    const float f = unit(random);
    std::memcpy(&source[4 * i], &f, 4);
  }
  std::vector<TBoneTransform> bones(40);
  for (TBoneTransform& bone : bones) {
    for (float& f : bone.matrix.m.m) f = unit(random);
    bone.matrix.t = Util::CVector(unit(random), unit(random), unit(random));
    // The random matrices are not pure rotations, so normals need the inverse transpose to stay
    // perpendicular to their surface.
    bone.normalMatrix = bone.matrix.m.inverted().transposed();
  }

  for (uint32_t boneCount : {1u, 2u, 4u}) {
    std::vector<CSkinGroup> groups(kVertices / kVerticesPerGroup);
    for (size_t g = 0; g < groups.size(); ++g) {
      groups[g].boneCount = boneCount;
      // Steps of 7 keep the bones of one group distinct, since 3 x 7 is below 40. Group 5 with two
      // bones uses bones 15 and 22.
      for (uint32_t k = 0; k < boneCount; ++k) groups[g].bones[k] = uint16_t((g * 3 + k * 7) % bones.size());
      for (uint32_t i = 0; i < kVerticesPerGroup * boneCount; ++i) groups[g].weights.push_back(positive(random));
    }
    std::vector<double> ours, plain;
    for (int run = 0; run < 31; ++run) {
      // Timing both loops in the same pass spreads any drift in the processor's speed over the two
      // of them.
      ours.push_back(Bench::seconds([&] {
        Engine::skinVertices(layout, source.data(), destination.data(), kVertices, groups, bones.data(), nullptr);
      }));
      plain.push_back(
          Bench::seconds([&] { plainSkin(layout, source.data(), destination.data(), groups, bones.data()); }));
    }
    // These are vertices per second, so a ratio above 1 means that skinVertices beats the plain
    // loop.
    const double oursRate = kVertices / Bench::median(ours), plainRate = kVertices / Bench::median(plain);
    const std::string suffix = std::to_string(boneCount) + (boneCount == 1 ? "_bone" : "_bones");
    Bench::report(("skinning_cpu_" + suffix).c_str(), oursRate / 1e6, "Mvertices/s");
    Bench::report(("skinning_plain_loop_" + suffix).c_str(), plainRate / 1e6, "Mvertices/s");
    Bench::report(("skinning_ratio_to_plain_" + suffix).c_str(), oursRate / plainRate, "x");
  }
  return 0;
}
