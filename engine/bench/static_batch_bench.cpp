// Static batches: the draw calls of a row of 1,000 merged instances in 4
// parts against the same instances drawn one by one (recording driver), and
// the time of one submitRange.
#include <vector>

#include "bench/bench_timing.h"
#include "driver3d/tests/recording_driver.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"

namespace {

const uint32_t kInstances = 1000;
const uint32_t kParts = 4;
const Driver3D::TVertexFormat kFormat = Driver3D::kFormatPosition;

// Counts the indexed draws.
class CCountingDriver : public Driver3DTest::CRecordingDriver {
 public:
  // Both overrides only count and do not forward to the recording driver, so the draws leave no
  // record behind.
  void drawIndexedTriangles(Driver3D::IIndexBuffer*, uint32_t, uint32_t, uint32_t) override { ++draws; }
  void drawIndexedTriangleStrip(Driver3D::IIndexBuffer*, uint32_t, uint32_t, uint32_t) override { ++draws; }
  uint32_t draws = 0;
};

}  // namespace

int main() {
  CCountingDriver driver;
  Engine::CSceneRenderContext context;
  context.driver = &driver;

  // Each instance is a cube of 12 triangles: one range of 36 indices.
  std::vector<uint16_t> cube;
  // Corner numbers wrap at 8, so triangle 7 is (7, 0, 1). The triangles do not form a true cube
  // surface; only their number matters here.
  for (uint16_t t = 0; t < 12; ++t)
    cube.insert(cube.end(), {uint16_t(t % 8), uint16_t((t + 1) % 8), uint16_t((t + 2) % 8)});
  Engine::CStaticBatches batches;
  const uint32_t perPart = kInstances / kParts;
  for (uint32_t p = 0; p < kParts; ++p) {
    Engine::CStaticBatches::CPart& part = batches.addPart(0);
    part.vertexFormat = kFormat;
    part.vertexCount = 8 * perPart;
    // Twelve bytes hold the three floats of a position. They stay zero, as nothing is rasterised.
    part.vertexData.assign(size_t(part.vertexCount) * 12, 0);
    for (uint32_t i = 0; i < perPart; ++i) {
      Engine::CStaticBatches::CRange range;
      range.baseVertex = 8 * i;
      // Indices count from the start of the part: instance 10 begins at vertex 80, so its corner 7
      // is index 87. The largest is 8 x 249 + 7 = 1,999, well within 16 bits.
      for (uint16_t index : cube) range.indices.push_back(uint16_t(8 * i + index));
      part.ranges.push_back(std::move(range));
    }
  }
  Engine::CStaticBatchRanges lists;
  batches.reserveRanges(lists);
  // Neighbouring instances go to different parts: instance 6 is range 1 of part 2. Over the loop
  // each of the 250 ranges of each part is submitted once.
  for (uint32_t i = 0; i < kInstances; ++i) batches.submitRange(lists, 0, i % kParts, i / kParts);
  batches.drawRow(context, 0, lists, nullptr, 0, false, nullptr);
  Bench::report("batched_row_draw_calls_1000_instances_4_parts", driver.draws, "calls");

  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->setVertices(kFormat, 8, std::vector<uint8_t>(8 * 12, 0));
  Engine::CPrimitiveSet set;
  set.indices = cube;
  set.lists = {{0, 12}};
  mesh->addGroup(nullptr, set);
  // Drops the batched draws, so that the second figure counts the unmerged ones alone.
  driver.draws = 0;
  for (uint32_t i = 0; i < kInstances; ++i) mesh->drawAllGeometry(context, nullptr);
  Bench::report("unmerged_draw_calls_1000_instances", driver.draws, "calls");

  // submitRange: 1,000 submissions a frame, lists emptied between frames.
  std::vector<double> times;
  for (int run = 0; run < 41; ++run) {
    // The positions and their total are reset together and outside the timed call, so each run
    // submits into empty lists.
    for (auto& list : lists.rows[0]) {
      list.positions.clear();
      list.total = 0;
    }
    times.push_back(Bench::seconds([&] {
      for (uint32_t i = 0; i < kInstances; ++i) batches.submitRange(lists, 0, i % kParts, i / kParts);
    }));
  }
  Bench::report("submit_range", Bench::median(times) / kInstances * 1e9, "ns");
  return 0;
}
