// Shadow-volume figures on one core: a silhouette build of a closed
// 10,000-face mesh (ns per face), and the volume geometry of 100 casters
// written as the light pass writes it into its locked buffers (ns per
// silhouette edge, and the allocations of a warm frame, which must be 0).
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/shadow_volumes.h"
#include "engine/silhouette.h"

namespace {

std::atomic<long> g_allocations{0};

// A closed torus of rings x sides quads, two triangles each.
Engine::CSilhouettePtr torus(int rings, int sides, float major, float minor) {
  std::vector<Util::CVector> vertices;
  std::vector<uint16_t> indices;
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const float u = 6.2831853f * float(i) / float(rings), v = 6.2831853f * float(j) / float(sides);
      const float r = major + minor * std::cos(v);
      vertices.emplace_back(r * std::cos(u), minor * std::sin(v), r * std::sin(u));
    }
  auto at = [&](int i, int j) { return uint16_t((i % rings) * sides + (j % sides)); };
  for (int i = 0; i < rings; ++i)
    for (int j = 0; j < sides; ++j) {
      const uint16_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
      indices.insert(indices.end(), {a, b, c, a, c, d});
    }
  return Engine::CSilhouette::fromTriangles(vertices, indices);
}

}  // namespace

void* operator new(size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

int main() {
  // Build: 100 x 50 quads = 10,000 faces.
  Engine::CSilhouettePtr big = torus(100, 50, 3.0f, 1.0f);
  std::vector<Engine::TSilhouetteEdge> edges;
  std::vector<uint16_t> caps;
  const Util::CVector light(2, 6, 1);
  big->build(1, light, edges, caps);
  const double build = Bench::medianSeconds(50, [&] { big->build(1, light, edges, caps); });
  Bench::report("silhouette_build_per_face", build * 1e9 / double(big->faces.size()), "ns");

  // Volumes of 100 casters of 1,000 faces each, silhouettes already built.
  const int kCasters = 100;
  Engine::CSilhouettePtr small = torus(25, 20, 1.0f, 0.3f);
  std::vector<std::vector<Engine::TSilhouetteEdge>> casterEdges(kCasters);
  std::vector<std::vector<uint16_t>> casterCaps(kCasters);
  std::vector<Util::CVector> lights(kCasters);
  std::vector<Util::CMatrix34> worlds(kCasters, Util::g_identityMatrix34);
  size_t edgeCount = 0;
  for (int c = 0; c < kCasters; ++c) {
    lights[c] = Util::CVector(float(c % 7) - 3.0f, 4.0f, float(c % 5) - 2.0f);
    small->build(1, lights[c], casterEdges[c], casterCaps[c]);
    edgeCount += casterEdges[c].size();
  }
  Engine::CShadowVolumeGeometry geometry;
  std::vector<Util::CVector> vertices;
  std::vector<uint16_t> indices;
  auto frame = [&] {
    geometry.reset(kCasters);
    uint32_t vertexCount = 0, indexCount = 0;
    for (int c = 0; c < kCasters; ++c)
      Engine::CShadowVolumeGeometry::countCaster(casterEdges[c].size(), casterCaps[c].size(), vertexCount, indexCount);
    // The locked buffers: kept between frames like the driver's streamed room.
    if (vertices.size() < vertexCount) vertices.resize(vertexCount);
    if (indices.size() < indexCount) indices.resize(indexCount);
    uint32_t vertexCursor = 0, indexCursor = 0;
    for (int c = 0; c < kCasters; ++c)
      geometry.writeCaster(size_t(c), lights[c], worlds[c], casterEdges[c], casterCaps[c], vertices.data(),
                           indices.data(), vertexCursor, indexCursor);
  };
  frame();
  const long before = g_allocations.load();
  frame();
  const long warmAllocations = g_allocations.load() - before;
  const double volumes = Bench::medianSeconds(50, frame);
  Bench::report("shadow_volumes_per_edge", volumes * 1e9 / double(edgeCount), "ns");
  Bench::report("shadow_volumes_warm_frame_allocations", double(warmAllocations), "allocations");
  return 0;
}
