// A static-batch row on the Direct3D 9 driver: 1,000 merged instances (one
// 36-index range each) in 4 parts drawn by drawRow (one call per part) against
// one indexed call per range from a managed index buffer; rows drawn per
// second (50 rows to a presented frame), the ways alternating. The batched row
// submits the same ranges every time (a part draws again the indices it
// copied last); the changing one leaves out one range in turn, so that every
// draw copies its ranges first.
// Run by hand:
//   tests/wine_run.sh build/wineprefix build/bin static_batch_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"
#include "backend_dx9/bench/bench_driver.h"

using namespace Driver3D;

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  driver.resetRenderStates();
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.shadingContext.driver = &driver;

  const uint32_t kInstances = 1000, kParts = 4, perPart = kInstances / kParts;
  std::vector<uint16_t> cube;
  for (uint16_t t = 0; t < 12; ++t)
    cube.insert(cube.end(), {uint16_t(t % 8), uint16_t((t + 1) % 8), uint16_t((t + 2) % 8)});
  Engine::CStaticBatches batches;
  std::vector<IIndexBuffer*> perRange;  // one managed buffer per part, every range in order
  for (uint32_t p = 0; p < kParts; ++p) {
    Engine::CStaticBatches::CPart& part = batches.addPart(0);
    part.vertexFormat = kFormatPosition;
    part.vertexCount = 8 * perPart;
    part.vertexData.assign(size_t(part.vertexCount) * 12, 0);
    // Every vertex at one point: the triangles cover no pixel, so the figures
    // measure the submission of the draws rather than the rasteriser.
    for (uint32_t i = 0; i < part.vertexCount; ++i) {
      const float v[3] = {0.0f, 0.0f, 0.5f};
      std::memcpy(&part.vertexData[size_t(i) * 12], v, 12);
    }
    IIndexBuffer* buffer = driver.createIndexBuffer(uint32_t(perPart * cube.size()), IDriver::kUsageManaged);
    uint16_t* out = buffer->lock(0);
    for (uint32_t i = 0; i < perPart; ++i) {
      Engine::CStaticBatches::CRange range;
      range.baseVertex = 8 * i;
      for (uint16_t index : cube) range.indices.push_back(uint16_t(8 * i + index));
      std::memcpy(out + i * cube.size(), range.indices.data(), cube.size() * 2);
      part.ranges.push_back(std::move(range));
    }
    buffer->unlock();
    perRange.push_back(buffer);
  }
  // The same parts for the changing submissions (each part keeps what it drew).
  Engine::CStaticBatches changingBatches;
  for (uint32_t p = 0; p < kParts; ++p) {
    const Engine::CStaticBatches::CPart& from = *batches.getRow(0)[p];
    Engine::CStaticBatches::CPart& part = changingBatches.addPart(0);
    part.vertexFormat = from.vertexFormat;
    part.vertexCount = from.vertexCount;
    part.vertexData = from.vertexData;
    part.ranges = from.ranges;
  }

  const uint32_t black = 0xFF000000;
  const int frames = 50;
  Engine::CStaticBatchRanges lists;
  std::vector<double> batched, changing, single;
  // The rows are drawn `frames` times into one scene; the device then
  // finishes it, so the figure holds the drawing's whole cost. Wine's device
  // queues draws to a thread of its own: a present does not wait for them,
  // so a query's answer does (without it a way's queued draws were charged to
  // the next way, at its first buffer lock).
  IOcclusionQuery* done = driver.createOcclusionQuery();
  auto finishFrame = [&] {
    done->begin();
    done->end();
    while (done->getStatus() == IOcclusionQuery::kNotReady) {
    }
    driver.endScene();
    driver.present();
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
  };
  driver.beginScene();
  for (int round = 0; round < 9; ++round) {
    batched.push_back(frames / Bench::seconds([&] {
                        for (int f = 0; f < frames; ++f) {
                          batches.reserveRanges(lists);
                          for (uint32_t i = 0; i < kInstances; ++i)
                            batches.submitRange(lists, 0, i % kParts, i / kParts);
                          batches.drawRow(context, 0, lists, nullptr, 0, false, nullptr);
                        }
                        finishFrame();
                      }));
    changing.push_back(frames / Bench::seconds([&] {
                         for (int f = 0; f < frames; ++f) {
                           changingBatches.reserveRanges(lists);
                           for (uint32_t i = 0; i < kInstances; ++i)
                             if (i / kParts != uint32_t(f % 3))
                               changingBatches.submitRange(lists, 0, i % kParts, i / kParts);
                           changingBatches.drawRow(context, 0, lists, nullptr, 0, false, nullptr);
                         }
                         finishFrame();
                       }));
    single.push_back(frames / Bench::seconds([&] {
                       for (int f = 0; f < frames; ++f) {
                         driver.setWorldMatrix(Util::g_identityMatrix34);
                         for (uint32_t p = 0; p < kParts; ++p) {
                           batches.getRow(0)[p]->vertexBuffer.bind(driver);
                           for (uint32_t i = 0; i < perPart; ++i)
                             driver.drawIndexedTriangles(perRange[p], uint32_t(i * cube.size()), 12, 0);
                         }
                       }
                       finishFrame();
                     }));
  }
  driver.endScene();
  // The same indices from the managed buffers in 4 calls: what the batched
  // row costs without copying its ranges into the streamed buffer.
  std::vector<double> contiguous;
  driver.beginScene();
  for (int round = 0; round < 9; ++round)
    contiguous.push_back(frames / Bench::seconds([&] {
                           for (int f = 0; f < frames; ++f)
                             for (uint32_t p = 0; p < kParts; ++p) {
                               batches.getRow(0)[p]->vertexBuffer.bind(driver);
                               driver.drawIndexedTriangles(perRange[p], 0, 12 * perPart, 0);
                             }
                           finishFrame();
                         }));
  driver.endScene();
  Bench::report("static_row_managed_4_calls", Bench::median(contiguous), "rows/s");
  Bench::report("static_row_batched", Bench::median(batched), "rows/s");
  Bench::report("static_row_call_per_range", Bench::median(single), "rows/s");
  Bench::report("static_row_batched_ratio", Bench::median(batched) / Bench::median(single), "x");
  Bench::report("static_row_batched_changing", Bench::median(changing), "rows/s");
  Bench::report("static_row_batched_changing_ratio", Bench::median(changing) / Bench::median(single), "x");
  for (IIndexBuffer* buffer : perRange) delete buffer;
  driver.deleteOcclusionQuery(done);
  return 0;
}
