// Element insertion and removal in a located object, and the memory each
// element takes. Prints "BENCH <name> <value> <unit>" lines (medians of 7 runs).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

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

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One run: kElements inserted, then removed from scattered indices (each
// removal moves the last element into the hole). ns per element for each.
void run(bool withBindable, double& insertNs, double& removeNs, double& bytesPerElement) {
  CPSLocated located;
  if (withBindable) located.bind(new CCounterBindable);
  located.setCapacity(kElements);
  CPSNewElementInfo info;
  const auto t0 = std::chrono::steady_clock::now();
  for (uint32_t i = 0; i < kElements; ++i) {
    info.position.x = float(i);
    info.speed.y = float(i);
    located.newElement(info);
  }
  const auto t1 = std::chrono::steady_clock::now();
  bytesPerElement =
      double(located.getPos().capacity() * sizeof(Util::CVector) +
             located.getSpeed().capacity() * sizeof(Util::CVector) + located.getInvMass().capacity() * sizeof(float) +
             located.getTime().capacity() * sizeof(float) + located.getTimeIncrement().capacity() * sizeof(float)) /
      kElements;
  uint32_t index = 12345;
  const auto t2 = std::chrono::steady_clock::now();
  while (located.getSize()) {
    index = (index * 1103515245u + 12345u);
    located.deleteElement(index % located.getSize());
  }
  const auto t3 = std::chrono::steady_clock::now();
  insertNs = seconds(t0, t1) * 1e9 / kElements;
  removeNs = seconds(t2, t3) * 1e9 / kElements;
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
    const char* suffix = withBindable ? "_one_bound_object" : "";
    std::printf("BENCH located_insert%s %.2f ns/element\n", suffix, median(inserts));
    std::printf("BENCH located_remove%s %.2f ns/element\n", suffix, median(removes));
    if (!withBindable) std::printf("BENCH located_bytes_per_element %.2f bytes\n", bytes);
  }
  return 0;
}
