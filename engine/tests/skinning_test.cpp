// CPU skinning against an independent double-precision skinning of the same
// vertices, over one to four bones and formats with and without normal and
// tangent; the bytes skinning does not own must pass through unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "engine/skinning.h"
#include "util/memory_stream.h"

namespace {

using Driver3D::TVertexFormat;
using Engine::CSkinGroup;
using Engine::TBoneTransform;
using Engine::TSkinLayout;

// Doubles hold each float input exactly, so rounding in the reference stays far below the
// tolerances used later.
struct TDouble3 {
  double x, y, z;
};

// Bones with rotation, non-uniform scale and translation, so that normals
// and tangents transform differently.
std::vector<TBoneTransform> makeBones(int count, std::mt19937& random) {
  // No scale factor goes below 0.5, so each bone's 3x3 part stays invertible, which the normal
  // matrix needs.
  std::uniform_real_distribution<float> angle(-3.0f, 3.0f), scale(0.5f, 2.0f), shift(-5.0f, 5.0f);
  std::vector<TBoneTransform> bones(count);
  for (TBoneTransform& bone : bones) {
    const float a = angle(random), b = angle(random);
    const Util::CMatrix3 rx(1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a));
    const Util::CMatrix3 ry(std::cos(b), 0, std::sin(b), 0, 1, 0, -std::sin(b), 0, std::cos(b));
    const Util::CMatrix3 s(scale(random), 0, 0, 0, scale(random), 0, 0, 0, scale(random));
    bone.matrix = Util::CMatrix34(Util::CMatrix3::multiply(Util::CMatrix3::multiply(rx, ry), s),
                                  Util::CVector(shift(random), shift(random), shift(random)));
    // The inverse transpose keeps a normal perpendicular to its surface under uneven scale: a pure
    // scale of 2 on x gives 0.5 on x here. Translation plays no part.
    bone.normalMatrix = bone.matrix.m.inverted().transposed();
  }
  return bones;
}

// Vertex data is a plain byte array, so the floats are copied out rather than read through a cast
// pointer.
TDouble3 read3(const uint8_t* p) {
  float f[3];
  std::memcpy(f, p, sizeof(f));
  return {f[0], f[1], f[2]};
}

// Multiplies by rows, with m[0] to m[2] giving x. No translation is added, so the same helper
// serves positions, normals and tangents; the position code adds the bone's shift itself.
TDouble3 apply(const float* m, const TDouble3& v) {
  return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
          m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

// A zero vector comes back as it is, since dividing by its length would give NaN.
TDouble3 normalizedOrZero(TDouble3 v) {
  const double length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (length == 0.0) return v;
  return {v.x / length, v.y / length, v.z / length};
}

void expectNear(const uint8_t* p, const TDouble3& expected, double tolerance, const char* what, uint32_t v) {
  const TDouble3 got = read3(p);
  EXPECT_NEAR(got.x, expected.x, tolerance) << what << " of vertex " << v;
  EXPECT_NEAR(got.y, expected.y, tolerance) << what << " of vertex " << v;
  EXPECT_NEAR(got.z, expected.z, tolerance) << what << " of vertex " << v;
}

struct TFormatCase {
  const char* name;
  TVertexFormat format;
};

// Texture set 0 counts as a tangent only when it holds at least three floats: the two-float set
// must pass through untouched, and of the four-float one only the first 12 bytes are skinned. The
// palette and weights stored in a vertex are also just carried along, because the blend takes its
// bones and weights from the groups.
const TFormatCase kFormats[] = {
    {"position", Driver3D::kFormatPosition},
    {"position normal", Driver3D::kFormatPosition | Driver3D::kFormatNormal},
    {"position normal colour, tangent in set 0, uv in set 1",
     Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::kFormatColor0 | Driver3D::texCoordCountFormat(2) |
         Driver3D::texCoordSetFormat(0, 3) | Driver3D::texCoordSetFormat(1, 2)},
    {"position normal, set 0 of two floats", Driver3D::kFormatPosition | Driver3D::kFormatNormal |
                                                 Driver3D::texCoordCountFormat(1) | Driver3D::texCoordSetFormat(0, 2)},
    {"position, tangent without normal",
     Driver3D::kFormatPosition | Driver3D::texCoordCountFormat(1) | Driver3D::texCoordSetFormat(0, 3)},
    {"position palette weights normal, tangent of four floats",
     Driver3D::kFormatPosition | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights | Driver3D::kFormatNormal |
         Driver3D::texCoordCountFormat(1) | Driver3D::texCoordSetFormat(0, 4)},
};

TEST(Skinning, MatchesDoublePrecisionSkinningOverBoneCountsAndFormats) {
  // The fixed seed repeats the same data on each run with a given standard library, so a failure
  // can be reproduced.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), weight(0.05f, 1.0f);
  std::uniform_int_distribution<int> byte(0, 255);
  const std::vector<TBoneTransform> bones = makeBones(6, random);

  for (const TFormatCase& formatCase : kFormats) {
    int32_t offsets[Driver3D::kNumVertexElements];
    uint32_t sizes[Driver3D::kNumVertexElements];
    const uint32_t stride = Driver3D::computeVertexLayout(formatCase.format, offsets, sizes);
    const TSkinLayout layout = TSkinLayout::of(formatCase.format);
    const int32_t normal = offsets[Driver3D::kElementNormal];
    // Twelve bytes are three floats. A smaller or absent set 0 gives -1, the same mark the layout
    // must report for no tangent.
    const int32_t tangent = sizes[Driver3D::kElementTexCoord0] >= 12 ? offsets[Driver3D::kElementTexCoord0] : -1;
    EXPECT_EQ(layout.normalOffset, normal) << formatCase.name;
    EXPECT_EQ(layout.tangentOffset, tangent) << formatCase.name;

    for (uint32_t boneCount = 1; boneCount <= 4; ++boneCount) {
      SCOPED_TRACE(std::string(formatCase.name) + ", bones " + std::to_string(boneCount));
      // Two groups with different bones, and two vertices no group covers.
      std::vector<CSkinGroup> groups(2);
      for (size_t g = 0; g < groups.size(); ++g) {
        groups[g].boneCount = boneCount;
        // With six bones, group 0 takes 0, 2, 4 and group 1 takes 1, 3, 5. A fourth influence
        // wraps round to the group's first bone, so a bone listed twice must have both its weights
        // counted.
        for (uint32_t k = 0; k < boneCount; ++k) groups[g].bones[k] = uint16_t((g + 2 * k) % bones.size());
        for (int v = 0; v < 5; ++v) {
          float sum = 0.0f, w[4];
          for (uint32_t k = 0; k < boneCount; ++k) sum += (w[k] = weight(random));
          // Dividing by the sum makes each vertex's weights add up to one, within rounding. The
          // draws start at 0.05, so the sum cannot be zero. Weights lie vertex after vertex,
          // boneCount at a time.
          for (uint32_t k = 0; k < boneCount; ++k) groups[g].weights.push_back(w[k] / sum);
        }
      }
      // Two groups of five cover vertices 0 to 9, which leaves 10 and 11 without a group.
      const uint32_t vertexCount = 12;
      std::vector<uint8_t> source(size_t(vertexCount) * stride);
      // Random bytes go in first so that colours, palettes and other passed-through data have
      // content to compare. The floats that skinning reads are then overwritten with finite
      // values, as random bits could form a NaN.
      for (uint8_t& b : source) b = uint8_t(byte(random));
      for (uint32_t v = 0; v < vertexCount; ++v) {
        // A negative offset marks an element the format lacks, and nothing is written for it.
        auto put = [&](int32_t offset, int floats) {
          if (offset < 0) return;
          for (int i = 0; i < floats; ++i) {
            const float f = unit(random);
            std::memcpy(&source[size_t(v) * stride + offset + 4 * i], &f, 4);
          }
        };
        put(0, 3);
        put(normal, 3);
        put(offsets[Driver3D::kElementTexCoord0], int(sizes[Driver3D::kElementTexCoord0] / 4));
      }
      // The filler makes bytes that skinning fails to write stand out from the source.
      std::vector<uint8_t> destination(source.size(), 0xcd);
      std::vector<Util::CVector> positions(vertexCount);
      Engine::skinVertices(layout, source.data(), destination.data(), vertexCount, groups, bones.data(),
                           positions.data());

      // Groups cover consecutive vertices, so v runs on across them while i restarts in each to
      // index its weights. With three bones, vertex 6 is i = 1 of the second group and uses
      // weights 3 to 5.
      uint32_t v = 0;
      for (const CSkinGroup& group : groups) {
        for (uint32_t i = 0; i < group.getVertexCount(); ++i, ++v) {
          const uint8_t* in = &source[size_t(v) * stride];
          const uint8_t* out = &destination[size_t(v) * stride];
          TDouble3 p{0, 0, 0}, n{0, 0, 0}, t{0, 0, 0};
          for (uint32_t k = 0; k < boneCount; ++k) {
            const double w = group.weights[i * boneCount + k];
            const TBoneTransform& bone = bones[group.bones[k]];
            const TDouble3 mp = apply(bone.matrix.m.m, read3(in));
            // The translation is added before weighting, so each bone's shift counts by its share.
            p = {p.x + w * (mp.x + bone.matrix.t.x), p.y + w * (mp.y + bone.matrix.t.y),
                 p.z + w * (mp.z + bone.matrix.t.z)};
            if (normal >= 0) {
              const TDouble3 rn = apply(bone.normalMatrix.m, read3(in + normal));
              n = {n.x + w * rn.x, n.y + w * rn.y, n.z + w * rn.z};
            }
            if (tangent >= 0) {
              // A tangent lies along the surface, so it follows the bone matrix itself and not the
              // normal matrix.
              const TDouble3 rt = apply(bone.matrix.m.m, read3(in + tangent));
              t = {t.x + w * rt.x, t.y + w * rt.y, t.z + w * rt.z};
            }
          }
          // Position components can reach about 8.5 (a shift of 5 plus a scaled offset), so they
          // get a looser tolerance than the unit-length vectors.
          expectNear(out, p, 1e-4, "position", v);
          EXPECT_NEAR(positions[v].x, p.x, 1e-4);
          EXPECT_NEAR(positions[v].z, p.z, 1e-4);
          // Normals and tangents are normalised once, after the blend, because a weighted sum of
          // transformed vectors is generally not of unit length.
          if (normal >= 0) expectNear(out + normal, normalizedOrZero(n), 1e-5, "normal", v);
          if (tangent >= 0) expectNear(out + tangent, normalizedOrZero(t), 1e-5, "tangent", v);
          // Every other byte is the source's.
          for (uint32_t b = 12; b < stride; ++b) {
            const bool owned = (normal >= 0 && b >= uint32_t(normal) && b < uint32_t(normal) + 12) ||
                               (tangent >= 0 && b >= uint32_t(tangent) && b < uint32_t(tangent) + 12);
            if (!owned) {
              ASSERT_EQ(out[b], in[b]) << "byte " << b << " of vertex " << v;
            }
          }
        }
      }
      // Vertices past the groups keep their bind pose.
      for (; v < vertexCount; ++v) {
        // Uncovered vertices must be copied whole, and the separate position array must be filled
        // for them too. The zero tolerance asks for exact equality.
        EXPECT_EQ(0, std::memcmp(&destination[size_t(v) * stride], &source[size_t(v) * stride], stride));
        expectNear(&source[size_t(v) * stride], {positions[v].x, positions[v].y, positions[v].z}, 0.0, "bind", v);
      }
    }
  }
}

TEST(Skinning, ZeroNormalStaysZeroAndFormatsWithoutPositionAreRefused) {
  const TVertexFormat format = Driver3D::kFormatPosition | Driver3D::kFormatNormal;
  const TSkinLayout layout = TSkinLayout::of(format);
  std::mt19937 random(3);
  const std::vector<TBoneTransform> bones = makeBones(1, random);
  std::vector<CSkinGroup> groups(1);
  groups[0].boneCount = 1;
  groups[0].weights = {1.0f};
  const float source[6] = {1, 2, 3, 0, 0, 0};
  float destination[6];
  // The position array is optional: null is passed here.
  Engine::skinVertices(layout, reinterpret_cast<const uint8_t*>(source), reinterpret_cast<uint8_t*>(destination), 1,
                       groups, bones.data(), nullptr);
  // A NaN from dividing by zero length would fail these comparisons, as NaN equals nothing.
  EXPECT_EQ(destination[3], 0.0f);
  EXPECT_EQ(destination[5], 0.0f);
  EXPECT_THROW(TSkinLayout::of(Driver3D::kFormatNormal), std::invalid_argument);
  EXPECT_THROW(TSkinLayout::of(Driver3D::kFormatTransformedPosition), std::invalid_argument);
}

// Stored skin groups: u32 boneCount, the bone indices, u32 reserved, the
// weights. The bad counts are refused before anything uses them.
TEST(Skinning, StoredSkinGroupsRefuseBadCounts) {
  // An accepted record has one to four bones and a weight count divisible by the bone count: 6
  // weights over 2 bones make 3 vertices, while 4 over 3 do not divide. No weights at all is a
  // valid empty group. For refused rows the vertices field is not read.
  struct TCase {
    uint32_t boneCount;
    uint32_t weightCount;
    bool accepted;
    uint32_t vertices;
  } const kCases[] = {
      {2, 6, true, 3}, {1, 0, true, 0}, {4, 8, true, 2}, {0, 0, false, 0}, {5, 5, false, 0}, {3, 4, false, 0},
  };
  for (const TCase& c : kCases) {
    Util::CMemoryStream out(true);
    uint32_t boneCount = c.boneCount, reserved = 77, weightCount = c.weightCount;
    out.serial(boneCount);
    for (uint32_t k = 0; k < std::min(c.boneCount, 5u); ++k) {
      uint16_t bone = uint16_t(k);
      out.serial(bone);
    }
    out.serial(reserved);
    out.serial(weightCount);
    for (uint32_t i = 0; i < c.weightCount; ++i) {
      float w = 0.5f;
      out.serial(w);
    }
    std::vector<uint8_t> bytes;
    out.swapBuffer(bytes);
    Util::CMemoryStream in(false);
    // The input stream takes over the vector it is given, so it gets a copy and the original stays
    // for the final comparison.
    std::vector<uint8_t> copy = bytes;
    in.swapBuffer(copy);
    CSkinGroup group;
    if (!c.accepted) {
      EXPECT_THROW(group.serial(in), std::runtime_error) << c.boneCount << " bones, " << c.weightCount << " weights";
      continue;
    }
    group.serial(in);
    EXPECT_EQ(group.getVertexCount(), c.vertices);
    // The reserved word has to survive reading, and its nonzero value would show if it were
    // dropped.
    EXPECT_EQ(group.reserved, 77u);
    Util::CMemoryStream again(true);
    group.serial(again);
    std::vector<uint8_t> written;
    again.swapBuffer(written);
    EXPECT_EQ(written, bytes);
  }
}

}  // namespace
