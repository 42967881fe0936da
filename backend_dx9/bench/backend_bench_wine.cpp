// Costs of the Direct3D 9 driver against the same device calls made directly,
// in one run on one device:
//   empty frame (clear + present) through the driver vs direct, frames/s;
//   20,000 small draws a frame with a state change every 10 draws, frames/s;
//   streamed-buffer appends vs memcpy into a locked dynamic buffer, MB/s;
//   an unchanged setRenderStates, ns.
// Each figure is the median of 7 rounds; the driver and direct rounds
// alternate. Run by hand:
//   tests/wine_run.sh build/wineprefix build/bin backend_bench_wine.exe
#include "backend_dx9/plenorix.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/bench_timing.h"
#include "backend_dx9/bench/bench_driver.h"

using namespace Driver3D;

namespace {

using Bench::median;
using Bench::seconds;

const int kRounds = 7;

struct TVertex {
  float x, y, z, rhw;
  uint32_t color;
};
const TVertexFormat kFormat = kFormatTransformedPosition | kFormatColor0;

void writeQuad(TVertex* v, float x, float y, uint32_t color) {
  v[0] = {x, y, 0.5f, 1, color};
  v[1] = {x + 2, y, 0.5f, 1, color};
  v[2] = {x, y + 2, 0.5f, 1, color};
  v[3] = {x + 2, y + 2, 0.5f, 1, color};
}

}  // namespace

int main() {
  CPlenorix driver;
  if (!Bench::openBenchDriver(driver)) return 1;
  IDirect3DDevice9* device = static_cast<IDirect3DDevice9*>(driver.getWindow()->device);
  driver.resetRenderStates();

  // ---- empty frame
  const uint32_t color = 0xFF204060;
  const int frames = 300;
  std::vector<double> viaDriver, direct;
  for (int round = 0; round < kRounds; ++round) {
    viaDriver.push_back(frames / seconds([&] {
                          for (int i = 0; i < frames; ++i) {
                            driver.beginScene();
                            driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &color, 1.0f, 0);
                            driver.endScene();
                            driver.present();
                          }
                        }));
    direct.push_back(frames / seconds([&] {
                       for (int i = 0; i < frames; ++i) {
                         device->BeginScene();
                         device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, color, 1.0f, 0);
                         device->EndScene();
                         device->Present(nullptr, nullptr, nullptr, nullptr);
                       }
                     }));
  }
  Bench::report("empty_frame_driver", median(viaDriver), "frames/s");
  Bench::report("empty_frame_direct", median(direct), "frames/s");
  Bench::report("empty_frame_ratio", median(viaDriver) / median(direct), "ratio");

  // ---- 20,000 small draws, a state change every 10
  IVertexBuffer* vb = driver.createVertexBuffer(kFormat, 4, IDriver::kUsageManaged);
  writeQuad(static_cast<TVertex*>(vb->lock(0)), 10, 10, 0xFFFF0000);
  vb->unlock();
  CRenderStates a;
  a.setColorOperation(0, kArgTexture, kArgDiffuse, kOpSelectArg2);
  a.enableLighting(false);
  a.setCullMode(kCullNone);
  CRenderStates b = a;
  b.setColorWriteMask(7);
  const int draws = 20000, drawFrames = 5;
  driver.setRenderStates(a);
  driver.setVertexBuffer(vb);
  driver.drawTriangleStrip(0, 2);  // streams, layout and transforms sent once
  IDirect3DVertexBuffer9* deviceVb = static_cast<CDX9VertexBuffer*>(vb)->getDeviceBuffer();
  viaDriver.clear();
  direct.clear();
  for (int round = 0; round < kRounds; ++round) {
    viaDriver.push_back(drawFrames / seconds([&] {
                          for (int f = 0; f < drawFrames; ++f) {
                            driver.beginScene();
                            for (int i = 0; i < draws; ++i) {
                              if (i % 10 == 0) driver.setRenderStates((i / 10) & 1 ? b : a);
                              driver.setVertexBuffer(vb);
                              driver.drawTriangleStrip(0, 2);
                            }
                            driver.endScene();
                            driver.present();
                          }
                        }));
    direct.push_back(drawFrames / seconds([&] {
                       device->SetStreamSource(0, deviceVb, 0, sizeof(TVertex));
                       for (int f = 0; f < drawFrames; ++f) {
                         device->BeginScene();
                         for (int i = 0; i < draws; ++i) {
                           if (i % 10 == 0) device->SetRenderState(D3DRS_COLORWRITEENABLE, (i / 10) & 1 ? 7u : 15u);
                           device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2);
                         }
                         device->EndScene();
                         device->Present(nullptr, nullptr, nullptr, nullptr);
                       }
                     }));
  }
  driver.setRenderStates(a);
  Bench::report("draws_driver", median(viaDriver), "frames/s");
  Bench::report("draws_direct", median(direct), "frames/s");
  Bench::report("draws_ratio", median(viaDriver) / median(direct), "ratio");
  delete vb;

  // ---- streamed appends vs memcpy into a locked dynamic buffer
  const uint32_t chunkVertices = 3276;  // about 64 KB a lock
  const size_t chunkBytes = chunkVertices * sizeof(TVertex);
  const int chunks = 4000;  // about 262 MB a round
  std::vector<uint8_t> source(chunkBytes, 0x5A);
  IVertexBuffer* streamed = driver.createVertexBuffer(kFormat, 0, IDriver::kUsageStreamed);
  IDirect3DVertexBuffer9* plain = nullptr;
  device->CreateVertexBuffer(CDX9StreamedBuffer::kMinimumSize, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0,
                             D3DPOOL_DEFAULT, &plain, nullptr);
  viaDriver.clear();
  direct.clear();
  const double megabytes = double(chunkBytes) * chunks / 1e6;
  for (int round = 0; round < kRounds; ++round) {
    viaDriver.push_back(megabytes / seconds([&] {
                          for (int i = 0; i < chunks; ++i) {
                            std::memcpy(streamed->lockDynamic(chunkVertices), source.data(), chunkBytes);
                            streamed->unlock();
                          }
                        }));
    direct.push_back(megabytes / seconds([&] {
                       UINT offset = 0;
                       for (int i = 0; i < chunks; ++i) {
                         DWORD flags = D3DLOCK_NOOVERWRITE;
                         if (offset + chunkBytes > CDX9StreamedBuffer::kMinimumSize) {
                           offset = 0;
                           flags = D3DLOCK_DISCARD;
                         }
                         void* p = nullptr;
                         plain->Lock(offset, UINT(chunkBytes), &p, flags);
                         std::memcpy(p, source.data(), chunkBytes);
                         plain->Unlock();
                         offset += UINT(chunkBytes);
                       }
                     }));
  }
  Bench::report("streamed_append", median(viaDriver), "MB/s");
  Bench::report("locked_memcpy", median(direct), "MB/s");
  Bench::report("streamed_append_ratio", median(viaDriver) / median(direct), "ratio");
  plain->Release();
  delete streamed;

  // ---- an unchanged setRenderStates
  const int calls = 1000000;
  std::vector<double> ns;
  driver.setRenderStates(a);
  for (int round = 0; round < kRounds; ++round)
    ns.push_back(seconds([&] {
                   for (int i = 0; i < calls; ++i) driver.setRenderStates(a);
                 }) *
                 1e9 / calls);
  Bench::report("unchanged_set_render_states", median(ns), "ns");

  driver.close();
  return 0;
}
