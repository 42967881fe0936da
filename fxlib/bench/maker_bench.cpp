// Cost of the makers per element: make over 800 and 65,536 elements against
// a plain loop calling the single-element operation (getForElement, which
// switches the rounding mode per call); the cost of the mode switch itself;
// gradient lookups with 2 and 1,000 keys; the sampled colour blender, the
// colour gradient and the spinner over 65,536 elements; heap allocations of a
// binary operation over two memories. Medians of 9 runs; the two sides of a
// ratio are timed alternately.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "fxlib/located.h"
#include "fxlib/maker_binop.h"
#include "fxlib/maker_blend.h"
#include "fxlib/maker_color.h"
#include "fxlib/maker_memory.h"
#include "fxlib/maker_plane_basis.h"
#include "fxlib/maker_fpu.h"
#include "fxlib/maker_gradient.h"
#include "fxlib/particle_system.h"
#include "util/ref_counter.h"
#include "bench/alloc_count.h"

using namespace FXLIB;

namespace {

constexpr int kRuns = 9;

// Calls of a run over `elements` elements that make one timing (about 2 million elements).
int repeatFor(uint32_t elements) { return std::max(1, int(2000000 / elements)); }

// Median nanoseconds per element of run, which processes elements elements.
double nsPerElement(uint32_t elements, const std::function<void()>& run) {
  const int repeat = repeatFor(elements);
  run();
  return Bench::medianSeconds(kRuns,
                              [&] {
                                for (int i = 0; i < repeat; ++i) run();
                              }) *
         1e9 / (double(elements) * repeat);
}

// Two ways over the same elements, timed alternately: median nanoseconds per element of each.
Bench::TPair nsPerElement(uint32_t elements, const std::function<void()>& a, const std::function<void()>& b) {
  const int repeat = repeatFor(elements);
  a();
  b();
  const Bench::TPair t = Bench::alternate(
      kRuns,
      [&] {
        for (int i = 0; i < repeat; ++i) a();
      },
      [&] {
        for (int i = 0; i < repeat; ++i) b();
      });
  const double scale = 1e9 / (double(elements) * repeat);
  return {t.a * scale, t.b * scale};
}

void report(const std::string& name, double value, const char* unit) { Bench::report(name.c_str(), value, unit); }

volatile float g_sink;

void compare(const char* name, CPSAttribMaker<float>& maker, CPSLocated& located, uint32_t n) {
  std::vector<float> out(n);
  const Bench::TPair t = nsPerElement(
      n, [&] { maker.make(located, 0, out.data(), 4, n); },
      [&] {
        float acc = 0;
        for (uint32_t i = 0; i < n; ++i) acc += maker.getForElement(located, i);
        g_sink = acc;
      });
  const double run = t.a, single = t.b;
  const std::string base = std::string(name) + "_" + std::to_string(n);
  report(base + "_make", run, "ns/element");
  report(base + "_single", single, "ns/element");
  report(base + "_ratio", single / run, "x");
}

}  // namespace

int main() {
  const uint32_t kMax = 65536;
  Util::CSmartPtr<CParticleSystem> system(new CParticleSystem);
  auto* located = new CPSLocated;
  system->attach(located);
  located->setCapacity(kMax);
  for (uint32_t i = 0; i < kMax; ++i) located->newElement(CPSNewElementInfo());
  for (uint32_t i = 0; i < kMax; ++i) located->getTime()[i] = float(i % 1000) / 999.0f;
  located->setFlag(CPSLocated::LastForever, false);

  CPSFloatBlender blender(0.5f, 3.0f);
  std::vector<float> keys2 = {0, 1}, keys1000(1000);
  for (size_t i = 0; i < keys1000.size(); ++i) keys1000[i] = float(i % 7);
  CPSFloatGradient gradient(keys2.data(), 2, 64);
  CPSFloatGradient gradient1000(keys1000.data(), 1000, 64);
  for (uint32_t n : {800u, kMax}) {
    compare("float_blender", blender, *located, n);
    compare("float_gradient", gradient, *located, n);
  }
  std::vector<float> out(kMax);
  const Bench::TPair keys = nsPerElement(
      kMax, [&] { gradient.make(*located, 0, out.data(), 4, kMax); },
      [&] { gradient1000.make(*located, 0, out.data(), 4, kMax); });
  const double g2 = keys.a, g1000 = keys.b;
  report("float_gradient_2_keys", g2, "ns/element");
  report("float_gradient_1000_keys", g1000, "ns/element");
  report("float_gradient_1000_vs_2_keys", g1000 / g2, "x");
  const double guard = nsPerElement(1, [] {
    CPSRoundingGuard down;
    g_sink = 1.0f;
  });
  report("rounding_mode_switch", guard, "ns/call");

  // Colours and plane bases over 65,536 elements.
  std::vector<Util::CRGBA> colours(kMax);
  CPSColorBlender sampled(Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 0, 255, 0));
  const Util::CRGBA colourKeys[] = {Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 255, 0, 128),
                                    Util::CRGBA(0, 0, 255, 0)};
  CPSColorGradient colourGradient(colourKeys, 3, 32);
  report("color_blender_65536_make", nsPerElement(kMax, [&] { sampled.make(*located, 0, colours.data(), 4, kMax); }),
         "ns/element");
  report("color_gradient_65536_make",
         nsPerElement(kMax, [&] { colourGradient.make(*located, 0, colours.data(), 4, kMax); }), "ns/element");
  std::vector<CPlaneBasis> bases(kMax);
  CPSBasisSpinner spinner;
  spinner.functor.setNumSamples(64);
  report("spinner_65536_make",
         nsPerElement(kMax, [&] { spinner.make(*located, 0, bases.data(), sizeof(CPlaneBasis), kMax); }), "ns/element");

  // A binary operation over two memories: no heap allocation per call.
  CPSFloatBinOp op;
  op.operatorKind = modulate;
  auto* first = new CPSFloatMemory;
  auto* second = new CPSFloatMemory;
  first->resize(kMax, kMax);
  second->resize(kMax, kMax);
  op.setArg(0, first);
  op.setArg(1, second);
  const double binop = nsPerElement(kMax, [&] { op.make(*located, 0, out.data(), 4, kMax); });
  const uint64_t before = g_allocations;
  for (int i = 0; i < 100; ++i) op.make(*located, 0, out.data(), 4, kMax);
  const double allocations = double(g_allocations - before) / 100.0;
  report("binop_memories_65536_make", binop, "ns/element");
  report("binop_memories_heap_allocations", allocations, "per_call");
  return 0;
}
