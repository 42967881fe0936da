// Draws any number of random programs from any seed on the device (Wine) and compares them with
// the reference evaluator; prints every disagreement (profile, form, drawn and expected values,
// the program) and a summary line. Arguments: COUNT [FIRST_SEED [FORMS]] (numbers only; FORMS is
// the generator's form flags, all by default).
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdio>
#include <cstdlib>

#include "bench/bench_timing.h"
#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/tests/reference_draw_wine.h"

using namespace HlslReference;

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::printf("usage: hlsl_reference_runner COUNT [FIRST_SEED [FORMS]]\n");
    return 2;
  }
  const unsigned count = unsigned(std::strtoul(argv[1], nullptr, 10));
  const uint32_t first = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 0u;
  const unsigned forms = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10)) & kAllForms : kAllForms;
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  ReferenceDevice device;
  if (!device.open()) {
    std::printf("no Direct3D 9 device with a float target\n");
    device.close();
    return 1;
  }
  unsigned drawn = 0, overLimit = 0, faulty = 0, faults = 0, dropped = 0, none = 0;
  const double seconds = Bench::seconds([&] {
    for (uint32_t seed = first; seed < first + count; ++seed) {
      const Generated g = generate(seed, forms);
      dropped += g.dropped;
      if (!g.outcome.ok) {
        ++none;
        continue;
      }
      const ProgramResult r = checkProgram(device, g);
      drawn += r.drawn;
      overLimit += r.overLimit;
      if (!r.faults.empty()) ++faulty;
      for (const std::string& f : r.faults) {
        ++faults;
        std::printf("DISAGREE seed %u forms %u %s\n", seed, forms, f.c_str());
      }
    }
  });
  device.close();
  std::printf("SUMMARY %u programs from seed %u forms %u: %u draws, %u over a profile's limits, %u programs "
              "disagree (%u disagreements), %u without a reference value, %u trees dropped near edges\n",
              count, first, forms, drawn, overLimit, faulty, faults, none, dropped);
  Bench::report("reference_program_seconds", count ? seconds / count : 0, "s");
  return 0;
}
