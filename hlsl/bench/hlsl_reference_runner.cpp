// Draws any number of random programs from any seed on the device (Wine) and compares them with
// the reference evaluator; prints every disagreement (profile, form, drawn and expected values),
// the first of each program reduced to a small program still showing it, the refusals by judgement
// and message with their counts, and a summary line. Arguments: COUNT
// [FIRST_SEED [FORMS]] (numbers only; FORMS is the generator's form flags, any of them, by default
// every form the layer compiles; a flag the generator does not know is refused).
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "bench/bench_timing.h"
#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/tests/reference_draw_wine.h"
#include "hlsl/tests/reference_reduce.h"

using namespace HlslReference;

namespace {

// The reduced program of a fault, as it is printed and drawn.
void printReduced(ReferenceDevice& device, const Program& program, const Fault& fault) {
  const Outcome o = evaluate(program);
  std::string drawn;
  for (int f = 0; f < 2; ++f) {
    if (fault.kind != FaultKind::FormsDiffer && f != fault.form) continue;
    const Drawn d = device.draw(print(program, f ? ConstantForm::Input : ConstantForm::Literal), *fault.profile);
    drawn += std::string(" ") + formName(f) + " " + (d.drawn ? showValue(d.value) : firstError(d.error));
  }
  const Printed printed = print(program, fault.form ? ConstantForm::Input : ConstantForm::Literal);
  std::string k;
  for (size_t i = 0; i < printed.k.size(); ++i) k += (i ? ", " : "") + std::to_string(printed.k[i]);
  std::printf("REDUCED %s %s: expected %s, drawn%s\n%s%s%s%s", fault.profile->name, formName(fault.form),
              showValue(o.value).c_str(), drawn.c_str(), printed.source.c_str(), k.empty() ? "" : "// K = {", k.c_str(),
              k.empty() ? "" : "}\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::printf("usage: hlsl_reference_runner COUNT [FIRST_SEED [FORMS]]\n");
    return 2;
  }
  const unsigned count = unsigned(std::strtoul(argv[1], nullptr, 10));
  const uint32_t first = argc > 2 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 0u;
  const uint64_t forms = argc > 3 ? uint64_t(std::strtoull(argv[3], nullptr, 10)) : uint64_t(kAcceptedForms);
  if (forms & ~uint64_t(kEveryFlag)) {
    std::printf("hlsl_reference_runner: FORMS %llu holds flags the generator does not know (it knows %llu)\n",
                (unsigned long long)forms, (unsigned long long)kEveryFlag);
    return 2;
  }
  Driver3D::Hlsl::installD3DXAssemblyCheck();
  ReferenceDevice device;
  if (!device.open()) {
    std::printf("no Direct3D 9 device with a float target\n");
    device.close();
    return 1;
  }
  unsigned drawn = 0, overLimit = 0, faulty = 0, faults = 0, dropped = 0, none = 0;
  std::array<unsigned, 3> drawnIn{};
  std::map<std::string, unsigned> refusals;  // by judgement and message
  const double seconds = Bench::seconds([&] {
    for (uint32_t seed = first; seed < first + count; ++seed) {
      std::fflush(stdout);  // all that was found stays printed if a compile crashes the run
      const Generated g = generate(seed, forms);
      dropped += g.dropped;
      if (!g.outcome.ok) {
        ++none;
        continue;
      }
      const ProgramResult r = checkProgram(device, g.program, g.outcome);
      drawn += r.drawn;
      for (size_t i = 0; i < drawnIn.size(); ++i) drawnIn[i] += r.drawnIn[i];
      overLimit += r.overLimit;
      for (const std::string& k : r.refusals) ++refusals[k];
      if (r.faults.empty()) continue;
      ++faulty;
      for (const Fault& f : r.faults) {
        ++faults;
        std::printf("DISAGREE seed %u forms %llu %s\n", seed, (unsigned long long)forms,
                    f.text.substr(0, f.text.find('\n')).c_str());
      }
      const Fault& first = r.faults.front();
      printReduced(
          device,
          reduce(
              g.program, [&](const Program& p) { return stillShows(device, p, first); }, Limits::kReductionTries),
          first);
    }
  });
  device.close();
  for (const auto& k : refusals) std::printf("REFUSALS %u %s\n", k.second, k.first.c_str());
  std::printf(
      "SUMMARY %u programs from seed %u forms %llu: %u draws (vs_1_1 %u, ps_2_0 %u, ps_1_4 %u), %u over a profile's "
      "limits, %u programs disagree (%u disagreements), %u without a reference value, %u trees dropped near edges\n",
      count, first, (unsigned long long)forms, drawn, drawnIn[0], drawnIn[1], drawnIn[2], overLimit, faulty, faults,
      none, dropped);
  Bench::report("reference_program_seconds", count ? seconds / count : 0, "s");
  return 0;
}
