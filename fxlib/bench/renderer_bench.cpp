// Particle renderers filling their vertices, on a driver that keeps nothing:
// face-look-at quads with colour and size schemes (ns per quad), ribbons of
// eight segments (ns per slice), and the heap allocations of one warm draw.
// Prints "BENCH <name> <value> <unit>" lines (medians of 9 runs).
#include <cstdlib>
#include <new>
#include <vector>

#include "bench/bench_timing.h"
#include "fxlib/face.h"
#include "fxlib/face_look_at.h"
#include "fxlib/located.h"
#include "fxlib/maker_blend.h"
#include "fxlib/maker_color.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/ribbon.h"
#include "fxlib/bench/quiet_driver.h"
#include "bench/alloc_count.h"

using namespace FXLIB;
using namespace Driver3D;
using FXBench::CQuietDriver;

namespace {

// Times renderers by stepping the located object they are bound to. Each block of main builds its
// own setup, binds and configures renderers, runs warming steps, and then measures; pass 2 is
// timed for the fills and pass 0 for the trail update. The last block counts allocations instead
// of time. Setups must not overlap, since tearing one down releases buffers through calls that
// take no driver.
const int kRuns = 9;

// The driver is declared before the system, so it is destroyed after it and outlives the system's
// pointer to it.
struct CSetup {
  CQuietDriver driver;
  Util::CSmartPtr<CParticleSystem> system{new CParticleSystem};
  CPSLocated* located = new CPSLocated;
  explicit CSetup(uint32_t count) {
    system->attach(located);
    located->setCapacity(count);
    system->setDriver(&driver);
    CPSNewElementInfo info;
    for (uint32_t i = 0; i < count; ++i) {
      // Spreads the elements out with repeatable values: element 250 gets x 50, y 5.02 (the
      // division is integer) and z 28.
      info.position.set(float(i % 100), 5.0f + float(i / 100) * 0.01f, float(i % 37));
      info.speed.set(1, 0, 0.5f);
      info.elapsedTime = float(i % 50) * 0.01f;
      located->newElement(info);
    }
  }
  // Runs before the members are destroyed, so the buffers are released while the driver still
  // exists.
  ~CSetup() {
    releaseQuadVBs();
    releaseRibbonBuffers();
    system->setDriver(nullptr);
  }
};

// Steps everything bound to located, so a figure covers one renderer only while it is the only one
// bound. The caller picks units to match the work counted.
double perUnitNs(CPSLocated& located, uint64_t units, uint32_t pass = 2) {
  std::vector<double> runs;
  for (int r = 0; r < kRuns; ++r) runs.push_back(Bench::seconds([&] { located.step(pass); }));
  return Bench::median(runs) * 1e9 / double(units);
}

}  // namespace

int main() {
  registerClasses();
  {
    const uint32_t n = 100000;
    CSetup s(n);
    auto* q = new CPSFaceLookAt;
    s.located->bind(q);
    q->setColorScheme(new CPSColorBlender(Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 0, 255, 128)));
    q->setSizeScheme(new CPSFloatBlender(0.1f, 0.5f));
    s.located->step(2);  // warm
    Bench::report("face_look_at_fill_color_size", perUnitNs(*s.located, n), "ns/quad");
    q->setAngle2DScheme(new CPSFloatBlender(0.0f, 256.0f));
    Bench::report("face_look_at_fill_color_size_angle", perUnitNs(*s.located, n), "ns/quad");
    // Takes the angle scheme off again so that the next figure adds motion blur to colour and size
    // alone.
    q->setAngle2DScheme(nullptr);
    q->setMotionBlurCoeff(0.5f);
    Bench::report("face_look_at_fill_motion_blur", perUnitNs(*s.located, n), "ns/quad");
  }
  {
    const uint32_t n = 20000;
    CSetup s(n);
    auto* r = new CPSRibbon;
    s.located->bind(r);
    r->setTrailSegmentCount(8);
    r->setColorScheme(new CPSColorBlender);
    // Ten updates, more than the eight segments, with x moved by 0.05 before each, so the trails
    // are stretched out when the fill is timed.
    for (int i = 0; i < 10; ++i) {
      for (uint32_t k = 0; k < n; ++k) s.located->getPos()[k].x += 0.05f;
      r->updateTrails(0.02f);
    }
    s.located->step(2);
    // Eight segments have nine slices, hence 20,000 x 9 = 180,000 units.
    Bench::report("ribbon_8_segments_fill", perUnitNs(*s.located, uint64_t(n) * 9), "ns/slice");
    Bench::report("ribbon_trail_update_by_age", perUnitNs(*s.located, n, 0), "ns/element");
  }
  {
    // One warm draw of each kind, then the allocations of the next one.
    CSetup s(2000);
    auto* q = new CPSFaceLookAt;
    q->setColorScheme(new CPSColorBlender);
    s.located->bind(q);
    auto* f = new CPSFace;
    f->setSharedRotations(8, 1, 2);
    s.located->bind(f);
    auto* r = new CPSRibbon;
    s.located->bind(r);
    // Both passes run once first, so that room taken on first use is not counted below.
    for (uint32_t pass : {0u, 2u}) s.located->step(pass);
    const long before = g_allocations;
    for (uint32_t pass : {0u, 2u}) s.located->step(pass);
    // The difference is taken before report is entered, so allocations made by reporting stay out
    // of it.
    Bench::report("renderer_heap_allocations_per_warm_draw", double(g_allocations - before), "allocations");
  }
  return 0;
}
