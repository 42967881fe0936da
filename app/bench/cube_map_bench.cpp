// The viewer's start-up cost of the 16 specular cube maps (128 texels a face,
// mip-mapped), as the backend meets them: it asks each face's bitmap once to
// make the device texture and again to fill it, and DXT5-compresses the
// levels of a compressible texture (libsquish). "before" regenerates each
// face on the second ask and compresses, as the start-up did; "after" is the
// start-up now (faces made once, maps stored uncompressed). Runs alternate
// (before, after, ...); medians of 3 of each, in seconds.
#include <cstdint>
#include <vector>

#include "backend_dx9/dxt/dxt_compress.h"
#include "bench/bench_timing.h"
#include "driver3d/texture_kinds.h"
#include "sl/shading_context.h"
#include "sl/specular_cube_map.h"
#include "util/bitmap.h"

namespace {

// The backend's two passes over the faces of every map.
void uploadAll(bool before) {
  SL::CShadingContext context;
  SL::buildSpecularCubeMaps(context, nullptr);
  std::vector<uint8_t> blocks;
  for (auto& slot : context.specularCubeMaps) {
    auto& cube = static_cast<Driver3D::CCubicTextureProc&>(*slot);
    for (uint32_t face = 0; face < Driver3D::CCubicTexture::kNumFaces; ++face) cube.getFaceBitmap(face);
    if (before) cube.releaseBitmaps();  // each ask made the face anew
    const bool compress = before || cube.compressible;
    for (uint32_t face = 0; face < Driver3D::CCubicTexture::kNumFaces; ++face) {
      const Util::CBitmap& bitmap = *cube.getFaceBitmap(face);
      if (!compress) continue;
      for (size_t i = 0; i < bitmap.getLevelCount(); ++i) {
        const Util::CBitmap::CLevel& level = bitmap.getLevel(i);
        if (level.width % 4 == 0 && level.height % 4 == 0)
          Driver3D::compressDxt5(level.bytes.data(), level.width, level.height, blocks);
      }
    }
    cube.releaseBitmaps();
  }
}

}  // namespace

int main() {
  std::vector<double> before, after;
  for (int run = 0; run < 3; ++run) {
    before.push_back(Bench::seconds([] { uploadAll(true); }));
    after.push_back(Bench::seconds([] { uploadAll(false); }));
  }
  Bench::report("specular_cube_maps_startup_before", Bench::median(before), "s");
  Bench::report("specular_cube_maps_startup_after", Bench::median(after), "s");
  Bench::report("specular_cube_maps_startup_speedup", Bench::median(before) / Bench::median(after), "x");
  return 0;
}
