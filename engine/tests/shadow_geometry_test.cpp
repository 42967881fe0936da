// Shadow volumes and wedges written on the CPU, the lookup textures, the
// depth ramp, the sample kernels, the bias matrix and the depth plane.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/shadow_limits.h"
#include "engine/shadow_lookup.h"
#include "engine/shadow_map_math.h"
#include "engine/shadow_volumes.h"

namespace {

using Engine::CShadowVolumeGeometry;
using Engine::TShadowLimits;
using Engine::TShadowRange;
using Engine::TSilhouetteEdge;
using Util::CMatrix34;
using Util::CVector;

// Reference for the far vertices: scales p about the light by 150. With light (1, 2, 3) the origin
// lands at (-149, -298, -447). The factor has to equal the one the geometry code uses.
CVector extruded(const CVector& light, const CVector& p) { return light + (p - light) * 150.0f; }

// The tolerance is absolute. Extruded coordinates reach several hundred, where neighbouring floats
// lie about 3e-5 apart, so 1e-3 still leaves room for rounding.
void expectNear(const CVector& a, const CVector& b) {
  EXPECT_NEAR(a.x, b.x, 1e-3f);
  EXPECT_NEAR(a.y, b.y, 1e-3f);
  EXPECT_NEAR(a.z, b.z, 1e-3f);
}

// The vectors get their sizes from countCaster, while the two counters are advanced by
// writeCaster, so a test can check how much was really written.
struct TVolumeOutput {
  std::vector<CVector> vertices;
  std::vector<uint16_t> indices;
  uint32_t vertexCount = 0, indexCount = 0;
};

// Works in two passes: count over all casters, size the buffers once, then write. The running
// counters go into each writeCaster call, so a caster appends behind the one before it. worlds,
// edges and caps are parallel and need one entry per caster.
TVolumeOutput writeCasters(CShadowVolumeGeometry& geometry, const CVector& light, const std::vector<CMatrix34>& worlds,
                           const std::vector<std::vector<TSilhouetteEdge>>& edges,
                           const std::vector<std::vector<uint16_t>>& caps) {
  TVolumeOutput out;
  geometry.reset(edges.size());
  uint32_t vertices = 0, indices = 0;
  for (size_t c = 0; c < edges.size(); ++c)
    CShadowVolumeGeometry::countCaster(edges[c].size(), caps[c].size(), vertices, indices);
  out.vertices.resize(vertices);
  out.indices.resize(indices);
  for (size_t c = 0; c < edges.size(); ++c)
    geometry.writeCaster(c, light, worlds[c], edges[c], caps[c], out.vertices.data(), out.indices.data(),
                         out.vertexCount, out.indexCount);
  return out;
}

TEST(ShadowVolumes, SidesCapsAndFarCapOfHandPlacedCasters) {
  const CVector light(1, 2, 3);
  CMatrix34 world;
  world.setIdentity();
  // The translation must not show up in the written vertices: they stay in the caster's own space,
  // as does the light passed in. Only farCap applies the world matrix.
  world.setTrans(CVector(10, 0, 0));
  const std::vector<TSilhouetteEdge> edges{{{0, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {1, 1, 0}}};
  CShadowVolumeGeometry geometry;
  const TVolumeOutput out = writeCasters(geometry, light, {world, world}, {edges, {}}, {{0, 1, 2}, {4, 5, 6, 7, 8, 9}});

  ASSERT_EQ(out.vertexCount, 8u);
  ASSERT_EQ(out.indexCount, 12u + 3 + 6);
  expectNear(out.vertices[0], CVector(0, 0, 0));
  expectNear(out.vertices[1], CVector(1, 0, 0));
  // An edge writes four vertices: near start, near end, far start, far end. Slot 2 is thus the far
  // start of edge 0, and slot 7 the far end of edge 1.
  expectNear(out.vertices[2], extruded(light, CVector(0, 0, 0)));
  expectNear(out.vertices[7], extruded(light, CVector(1, 1, 0)));
  const std::vector<uint16_t> sides(out.indices.begin(), out.indices.begin() + 12);
  // Two triangles per edge, (2, 1, 0) and (2, 3, 1), shifted by 4 for the second edge. The order
  // fixes the winding, on which face culling depends.
  EXPECT_EQ(sides, (std::vector<uint16_t>{2, 1, 0, 2, 3, 1, 6, 5, 4, 6, 7, 5}));
  EXPECT_EQ(out.indices[12], 0);
  EXPECT_EQ(out.indices[15], 4);  // the second caster's caps follow the first's

  // First caster: one side range, then its cap; second: caps only.
  ASSERT_EQ(geometry.sideEnd(0) - geometry.sideBegin(0), 1u);
  const TShadowRange& side = geometry.sideRanges()[0];
  EXPECT_EQ(side.firstIndex, 0u);
  EXPECT_EQ(side.baseVertex, 0u);
  EXPECT_EQ(side.triangleCount, 4u);
  EXPECT_EQ(geometry.capRange(0).firstIndex, 12u);
  EXPECT_EQ(geometry.capRange(0).triangleCount, 1u);
  EXPECT_EQ(geometry.sideEnd(1) - geometry.sideBegin(1), 0u);
  EXPECT_EQ(geometry.capRange(1).firstIndex, 15u);
  // The vertex count once the first caster's two edges have written four vertices each; the second
  // caster has no edges and adds none.
  EXPECT_EQ(geometry.capRange(1).baseVertex, 8u);
  EXPECT_EQ(geometry.capRange(1).triangleCount, 2u);

  // The far cap puts a cap vertex where its side ends, in world space.
  const CVector p(0.5f, -2, 4);
  // By hand: p extrudes to (-74, -598, 153) in caster space, and the translation by 10 makes it
  // (-64, -598, 153). Extruding after the world transform would give another point, as the light
  // is in caster space.
  expectNear(geometry.farCap(0).transformPoint(p), world.transformPoint(extruded(light, p)));
  // A merged caster: identity world, the light's world position.
  CMatrix34 identity;
  identity.setIdentity();
  expectNear(CShadowVolumeGeometry::farCapMatrix(identity, light).transformPoint(p), extruded(light, p));
}

// More than 16,384 edges: the side quads split, each part with its own base
// vertex, so no 16-bit index wraps.
TEST(ShadowVolumes, LongSilhouettesSplitTheirSideRanges) {
  // 20,000 edges need 80,000 vertices, more than 16 bits can address. A part of 16,384 edges uses
  // 65,536 vertices, so its highest index is exactly 65,535. The edges may be identical because
  // only ranges and indices are checked.
  std::vector<TSilhouetteEdge> edges(20000, TSilhouetteEdge{{0, 0, 0}, {1, 0, 0}});
  CShadowVolumeGeometry geometry;
  CMatrix34 identity;
  identity.setIdentity();
  const TVolumeOutput out = writeCasters(geometry, CVector(0, 5, 0), {identity}, {edges}, {{}});
  ASSERT_EQ(geometry.sideEnd(0), 2u);
  const TShadowRange& a = geometry.sideRanges()[0];
  const TShadowRange& b = geometry.sideRanges()[1];
  EXPECT_EQ(a.triangleCount, 2u * 16384);
  EXPECT_EQ(b.firstIndex, 6u * 16384);
  EXPECT_EQ(b.baseVertex, 4u * 16384);
  EXPECT_EQ(b.triangleCount, 2u * (20000 - 16384));
  // Every index of the second part addresses that part's vertices.
  uint16_t largest = 0;
  for (size_t i = b.firstIndex; i < b.firstIndex + 3 * b.triangleCount; ++i)
    largest = std::max(largest, out.indices[i]);
  // The second part holds 3,616 edges, hence 14,464 vertices and a highest index of 14,463.
  EXPECT_EQ(largest, 4u * (20000 - 16384) - 1);
  // Third index of the part's first triangle (2, 1, 0): numbering restarts at 0 and relies on
  // baseVertex for the offset.
  EXPECT_EQ(out.indices[b.firstIndex + 2], 0u);
}

TEST(ShadowVolumes, CoverageWedgeMovesTheFartherEndToTheGeometricMeanDistance) {
  const CVector light(0, 0, 0);
  CVector v[9];
  uint16_t idx[42];
  // d0 = 1 < d1 = 4: the far end moves to distance 2 along its ray.
  Engine::buildCoverageWedge(light, CVector(1, 0, 0), CVector(0, 4, 0), 0.5f, 0, v, idx);
  // Slot 0 takes the moved end and slot 1 the end that stays, whichever of the two was passed
  // first; the swapped call below expects the same point here.
  expectNear(v[0], CVector(0, 2, 0));
  expectNear(v[1], CVector(1, 0, 0));
  expectNear(v[3], CVector(150, 0, 0));
  // A = P0, B = M: e = 0.5 normalize(A - B), n = normalize((A + B) / 2), c = -(n x e) in run 0.
  const CVector a(1, 0, 0), b(0, 2, 0);
  const CVector e = (a - b).normed() * 0.5f;
  const CVector n = ((a + b) * 0.5f).normed();
  const CVector c = CVector::cross(n, e);
  // The light is at the origin, so a is also the ray from light to a. The offset starts at the
  // point itself, not at the light: without e this would be 151 times a, against 150 times for
  // v[3].
  expectNear(v[5], a + (a + e) * 150.0f);
  expectNear(v[6], b + (b - e) * 150.0f);
  expectNear(v[7], a + (a + e - c) * 150.0f);
  expectNear(v[8], b + (b - e - c) * 150.0f);
  EXPECT_EQ((std::vector<uint16_t>(idx + 9, idx + 18)), (std::vector<uint16_t>{1, 3, 5, 1, 5, 7, 0, 6, 2}));
  Engine::buildCoverageWedge(light, CVector(1, 0, 0), CVector(0, 4, 0), 0.5f, 1, v, idx);
  // Run 1 mirrors the wedge to the other side of the edge. Here c is (0, 0, -0.4), so v[7] has z =
  // 60 in run 0 and z = -60 in run 1.
  expectNear(v[7], a + (a + e + c) * 150.0f);

  // d0 = 4 >= d1 = 1: P0 moves; f = 0.
  Engine::buildCoverageWedge(light, CVector(0, 4, 0), CVector(1, 0, 0), 0.5f, 0, v, idx);
  expectNear(v[0], CVector(0, 2, 0));
  EXPECT_EQ((std::vector<uint16_t>(idx + 9, idx + 18)), (std::vector<uint16_t>{0, 1, 5, 5, 1, 3, 0, 5, 7}));
  EXPECT_EQ(idx[21], 2);  // (2 - 2f, 8, 6)

  // Both ends on the light: M = L, nothing divides by zero.
  Engine::buildCoverageWedge(light, light, light, 0.5f, 0, v, idx);
  for (const CVector& p : v) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  expectNear(v[0], light);
}

TEST(ShadowLookup, TexelsOfTheLookupTexturesAndTheRamp) {
  struct TAngle {
    CVector direction;
    uint8_t value;
  } const kAngles[] = {
      {{1, 0, 0}, 0},    {{0, 1, 0}, 63},       {{-1, 0, 0}, 127},
      {{0, -1, 0}, 191}, {{1, -1e-6f, 0}, 254}, {{0, 0, 1}, 0},  // the z axis: no angle (arccos of 0 / 0 otherwise)
      {{0, 0, -1}, 0},
  };
  // A full turn maps to 0..255 and the fraction is cut off: a quarter turn is 63.75 and gives 63,
  // and just short of a full turn gives 254, not 255.
  for (const TAngle& c : kAngles) EXPECT_EQ(Engine::angleLookupValue(c.direction), c.value) << c.direction.x;

  // The distance between the two values, times 255: 0.2 * 255 = 51.
  EXPECT_EQ(Engine::areaLookupValue(0.1f, 0.3f), 51);
  EXPECT_EQ(Engine::areaLookupValue(0.0f, 0.75f), 63);  // folded: 1 - 0.75
  EXPECT_EQ(Engine::areaLookupValue(0.5f, 0.5f), 0);

  EXPECT_EQ(Engine::packedLookupValue(1.0f), Util::CRGBA(3, 3, 3, 3));
  // The first component takes the lowest bit pair of 102, which is 10, or 2; the next pair up is
  // 01, or 1.
  EXPECT_EQ(Engine::packedLookupValue(0.4f), Util::CRGBA(2, 1, 2, 1));  // 102 = 01 10 01 10

  // The ramp position runs to 2047. Red keeps its low 8 bits and green the upper 3 bits times 32:
  // 2047 gives 255 and 7 * 32 = 224.
  EXPECT_EQ(Engine::depthRampValue(1.0f), Util::CRGBA(255, 224, 0, 0));
  EXPECT_EQ(Engine::depthRampValue(0.0f), Util::CRGBA(0, 0, 0, 0));
  const Util::CRGBA mid = Engine::depthRampValue(0.5f);  // x = 1023
  EXPECT_EQ(mid, Util::CRGBA(255, 96, 0, 0));
  // Decoding weighs red by 1/8, since its whole range spans one green step: 0.125 + 96 / 255 is
  // about 0.5015, hence the loose tolerance.
  EXPECT_NEAR(0.125f * mid.getR() / 255.0f + mid.getG() / 255.0f, 0.5f, 0.01f);

  // The textures: point sampled, no mipmaps, fixed addressing.
  Driver3D::CTexture* angle = Engine::angleLookupTexture();
  EXPECT_EQ(angle->getName(), "*ANGLE_LOOKUP_TEX");
  EXPECT_EQ(angle, Engine::angleLookupTexture());
  EXPECT_FALSE(angle->mipmaps);
  EXPECT_EQ(angle->minFilter, uint32_t(Driver3D::kFilterPoint));
  EXPECT_EQ(Engine::areaLookupTexture()->addressU, uint32_t(Driver3D::kAddressWrap));
  EXPECT_EQ(Engine::depthRampTexture()->addressU, uint32_t(Driver3D::kAddressClamp));
  // Has to stay last, as the pointers compared above belong to the shared textures released here.
  Engine::releaseShadowLookupTextures();
}

TEST(ShadowMaps, KernelsBiasMatrixAndDepthPlane) {
  const uint32_t kSamples[] = {0, 0, 0, 0, 1, 5, 9, 13, 21, 0};
  for (int mode = 0; mode < 10; ++mode) EXPECT_EQ(Engine::samplesOfShadowMode(mode), kSamples[mode]) << mode;
  EXPECT_EQ(Engine::kShadowSampleOffsets[0].x, 0);
  EXPECT_EQ(Engine::kShadowSampleOffsets[13].x, -2);
  EXPECT_EQ(Engine::kShadowSampleOffsets[13].y, 1);
  EXPECT_EQ(Engine::kShadowSampleOffsets[20].y, -1);

  for (int32_t size : {256, 1, 1024}) EXPECT_TRUE(Engine::isUsableShadowMapSize(size)) << size;
  // Sizes must be positive powers of two. Zero needs its own case, because the usual n & (n - 1)
  // bit test would accept it.
  for (int32_t size : {0, -256, 300}) EXPECT_FALSE(Engine::isUsableShadowMapSize(size)) << size;

  const Util::CMatrix4 bias = Engine::shadowMapBiasMatrix(256, 0.01f);
  EXPECT_FLOAT_EQ(bias(0, 0), 0.5f);
  // Maps clip -1..1 to texture 0..1 and adds half a texel, here 0.5 / 256. The y scale below is
  // negative because texture rows run downwards.
  EXPECT_FLOAT_EQ(bias(0, 3), 0.5f + 0.5f / 256);
  EXPECT_FLOAT_EQ(bias(1, 1), -0.5f);
  EXPECT_FLOAT_EQ(bias(1, 3), 0.5f + 0.5f / 256);
  EXPECT_FLOAT_EQ(bias(2, 3), -0.0003f * 0.01f);
  EXPECT_FLOAT_EQ(bias(3, 3), 1.0f);

  // A spot at (0, 0, 5) looking down -z, near 1, far 11.
  const CVector light(0, 0, 5), axis(0, 0, -1);
  const Util::CVector4 plane = Engine::spotDepthPlane(axis, light, 1, 11, 0.01f);
  auto depth = [&](const CVector& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; };
  // One unit along the axis is the near distance, so depth 0 less the bias of 0.01. The next point
  // is 11 units along the axis, giving 1 - 0.01; its x and y offsets do not count.
  EXPECT_NEAR(depth(CVector(0, 0, 4)), -0.01f, 1e-5f);
  EXPECT_NEAR(depth(CVector(3, 1, -6)), 0.99f, 1e-5f);
  // Near equals far, so the depth range is zero: the plane loses its normal and only the negative
  // bias remains, with no division by zero.
  const Util::CVector4 flat = Engine::spotDepthPlane(axis, light, 2, 2, 0.01f);
  EXPECT_EQ(flat.xyz(), CVector());
  EXPECT_FLOAT_EQ(flat.w, -0.01f);

  // In view space: the same values at the same points.
  CMatrix34 camera;
  camera.setIdentity();
  // A turned and shifted camera is needed here; with an identity matrix a plane returned unchanged
  // would pass too.
  camera.setRot(CVector(0, 0, 1), CVector(0, 1, 0), CVector(-1, 0, 0));
  camera.setTrans(CVector(4, 2, 1));
  const Util::CVector4 view = Engine::planeInSpaceOf(plane, camera);
  const CVector pView(1, 2, 3);
  const CVector pWorld = camera.transformPoint(pView);
  EXPECT_NEAR(view.x * pView.x + view.y * pView.y + view.z * pView.z + view.w, depth(pWorld), 1e-5f);

  // Hardware maps need the flag, depth textures and a nonzero model together. Each later row
  // switches off just one of them.
  struct TVariant {
    bool flag, depthTextures;
    int model;
    bool hardware;
  } const kVariants[] = {
      {true, true, 1, true},
      {false, true, 1, false},
      {true, false, 1, false},
      {true, true, 0, false},
  };
  for (const TVariant& v : kVariants)
    EXPECT_EQ(Engine::useHardwareShadowMaps(v.flag, v.depthTextures, v.model), v.hardware);
}

}  // namespace
