// Random programs from fixed seeds drawn on the device (Wine) in every profile they fit, with
// their constants as literals and as uniform inputs, and compared with the reference evaluator:
// a table of seed ranges, each with the forms its programs are written in.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>

#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/tests/reference_draw_wine.h"
#include "tests/wine_check.h"

using namespace HlslReference;

namespace {

ReferenceDevice* g_device = nullptr;

struct SeedRange {
  uint32_t first;
  unsigned count;
  unsigned forms;
};

const unsigned kDrawnForms = kAllForms & ~(kOneWide | kMatrixSwizzleWrites | kIntegerProducts);
const SeedRange kSeedRanges[] = {
    {1000, 60, kDrawnForms},
    {2000, 30, kIntegers | kStatements},
    {3000, 30, kMatrices | kIntegers},
    {4000, 30, kBools | kDivision},
    {5000, 30, kHelpers | kStatements | kMatrices},
    {6000, 30, kDivision | kIntegers | kBools},
};

}  // namespace

int main() {
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  ReferenceDevice device;
  g_device = &device;
  if (!device.open()) {
    std::printf("FAILED: no Direct3D 9 device with a float target\n");
    device.close();
    return 1;
  }
  for (const SeedRange& range : kSeedRanges) {
    unsigned drawn = 0, overLimit = 0;
    for (uint32_t seed = range.first; seed < range.first + range.count; ++seed) {
      const Generated g = generate(seed, range.forms);
      const std::string name = "seed " + std::to_string(seed) + " forms " + std::to_string(range.forms);
      if (!g.outcome.ok) {
        WineCheck::check(false, name + " - no program with a reference value");
        continue;
      }
      const ProgramResult r = checkProgram(device, g.program, g.outcome);
      drawn += r.drawn;
      overLimit += r.overLimit;
      std::string faults;
      for (const Fault& f : r.faults) faults += "\n" + f.text;
      WineCheck::check(r.faults.empty() && r.drawn > 0, name + (r.drawn ? "" : " - drawn nowhere") + faults);
    }
    std::printf("seeds %u-%u forms %u: %u drawn, %u over a profile's limits\n", range.first,
                range.first + range.count - 1, range.forms, drawn, overLimit);
  }
  device.close();
  return WineCheck::finish();
}
