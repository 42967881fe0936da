// Opens the driver the Wine benchmarks draw with: windowed 640 x 480, 16-bit depth.
#pragma once

#include <cstdio>
#include <exception>

#include "backend_dx9/plenorix.h"

namespace Bench {

// False (with the reason printed) when the device cannot be opened.
inline bool openBenchDriver(Driver3D::CPlenorix& driver) {
  Driver3D::TDisplayMode mode;
  mode.x = mode.y = 0;
  mode.width = 640;
  mode.height = 480;
  try {
    driver.createDirect3D();
    driver.open(mode, "bench", false, 16);
  } catch (const std::exception& e) {
    std::printf("cannot open the driver: %s\n", e.what());
    return false;
  }
  return true;
}

}  // namespace Bench
