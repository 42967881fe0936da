// Element insertion and removal in a located object, and the memory each
// element takes. Prints "BENCH <name> <value> <unit>" lines (medians of 7 runs).
#include <string>
#include <vector>

#include "bench/bench_timing.h"
#include "fxlib/bindable.h"
#include "fxlib/located.h"

using namespace FXLIB;

namespace {

const uint32_t kElements = 1000000;
const int kRuns = 7;

// A bound object that keeps one value per element, as renderers and emitters do.
class CCounterBindable : public CPSLocatedBindable {
 public:
  std::vector<float> values;
  uint32_t getType() const override { return PSParticle; }
  uint32_t getPriority() const override { return PSParticlePriority; }
  void step(uint32_t) override {}
  void newElement(const CPSNewElementInfo& info) override { values.push_back(info.emitterTime); }
  void deleteElement(uint32_t index) override {
    values[index] = values.back();
    values.pop_back();
  }
  void resize(uint32_t capacity) override { values.reserve(capacity); }
};

// One run: kElements inserted, then removed from scattered indices (each
// removal moves the last element into the hole). ns per element for each.
void run(bool withBindable, double& insertNs, double& removeNs, double& bytesPerElement) {
  CPSLocated located;
  if (withBindable) located.bind(new CCounterBindable);
  located.setCapacity(kElements);
  CPSNewElementInfo info;
  insertNs = Bench::seconds([&] {
               for (uint32_t i = 0; i < kElements; ++i) {
                 info.position.x = float(i);
                 info.speed.y = float(i);
                 located.newElement(info);
               }
             }) *
             1e9 / kElements;
  bytesPerElement =
      double(located.getPos().capacity() * sizeof(Util::CVector) +
             located.getSpeed().capacity() * sizeof(Util::CVector) + located.getInvMass().capacity() * sizeof(float) +
             located.getTime().capacity() * sizeof(float) + located.getTimeIncrement().capacity() * sizeof(float)) /
      kElements;
  uint32_t index = 12345;
  removeNs = Bench::seconds([&] {
               while (located.getSize()) {
                 index = (index * 1103515245u + 12345u);
                 located.deleteElement(index % located.getSize());
               }
             }) *
             1e9 / kElements;
}

}  // namespace

int main() {
  for (bool withBindable : {false, true}) {
    std::vector<double> inserts, removes;
    double bytes = 0;
    for (int r = 0; r < kRuns; ++r) {
      double i, d;
      run(withBindable, i, d, bytes);
      inserts.push_back(i);
      removes.push_back(d);
    }
    const std::string suffix = withBindable ? "_one_bound_object" : "";
    Bench::report(("located_insert" + suffix).c_str(), Bench::median(inserts), "ns/element");
    Bench::report(("located_remove" + suffix).c_str(), Bench::median(removes), "ns/element");
    if (!withBindable) Bench::report("located_bytes_per_element", bytes, "bytes");
  }
  return 0;
}
