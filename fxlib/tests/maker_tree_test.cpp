// Memory and binary-operation makers over every value type, registration of
// the 24 maker classes, and trees of makers in streams: round trips and
// refused records (wrong class, repeated or cyclic ids, nesting, huge counts).
#include <gtest/gtest.h>

#include "fxlib/maker_binop.h"
#include "fxlib/maker_blend.h"
#include "fxlib/maker_color.h"
#include "fxlib/maker_curve.h"
#include "fxlib/maker_gradient.h"
#include "fxlib/maker_memory.h"
#include "fxlib/maker_plane_basis.h"
#include "fxlib/maker_register.h"
#include "maker_test_support.h"
#include "test_objects.h"
#include "util/class_registry.h"

using namespace FXLIB;
using namespace FXMakerTest;
using Util::CRGBA;

namespace {

// A float maker whose value for element i is base + i; records its make calls.
class CIndexMaker : public CPSAttribMaker<float> {
 public:
  float base = 0;
  // Not owned. clone() copies the pointer, so copies log into the same vector, which has to
  // outlive them; null turns logging off.
  std::vector<std::pair<uint32_t, uint32_t>>* calls = nullptr;  // (first, count)
  explicit CIndexMaker(float b = 0) : base(b) {}
  std::string getClassName() const override { return "CIndexMaker"; }
  CPSAttribMakerBase* clone() const override { return new CIndexMaker(*this); }
  float getForNewElement(const CPSNewElementInfo&) override { return base; }
  float getForElement(const CPSLocated&, uint32_t i) override { return base + float(i); }
  // Writes one float per element at dest + k * stride and leaves the bytes between them alone.
  // srcStep is 16.16 fixed point and scales the whole index first + k, not just k: with first 2
  // and step 0x8000, k = 0..3 reads elements 1, 1, 2, 2.
  void* doMake(const CPSLocated&, uint32_t first, void* dest, uint32_t stride, uint32_t count, bool, uint32_t srcStep,
               bool) override {
    if (calls) calls->push_back({first, count});
    for (uint32_t k = 0; k < count; ++k) {
      // The product is taken in 64 bits because at step 0x20000 an index of 32768 already
      // overflows 32 bits.
      const float v = base + float(uint32_t((uint64_t(first + k) * srcStep) >> 16));
      std::memcpy(static_cast<uint8_t*>(dest) + k * stride, &v, 4);
    }
    return dest;
  }
  // The two replicating forms write nothing, so a test that gets correct values out of a tree
  // holding this maker shows that its parent did not fetch them through make4 or makeN.
  void doMake4(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t) override {}
  void doMakeN(const CPSLocated&, uint32_t, void*, uint32_t, uint32_t, uint32_t, uint32_t) override {}
};

// The caller keeps ownership of root; only the bytes leave this function.
template <class T>
std::vector<uint8_t> writeTree(CPSAttribMaker<T>* root) {
  Util::CMemoryStream stream(true);
  stream.serialPtr(root);
  return stream.getBuffer();
}

// Takes the bytes by value because swapBuffer exchanges them with the stream's own buffer, which
// would otherwise change the caller's vector.
template <class T>
std::unique_ptr<CPSAttribMaker<T>> readTree(std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  CPSAttribMaker<T>* root = nullptr;
  try {
    // root stays a raw pointer until the return, so if the read throws part way, whatever it
    // already points to is freed in the handler. It starts as null, and deleting null does
    // nothing.
    serialOwnedPtr(stream, root);
  } catch (...) {
    delete root;
    throw;
  }
  return std::unique_ptr<CPSAttribMaker<T>>(root);
}

// Object-reference bytes: id, class name, then the body.
struct CRecord {
  Util::CMemoryStream s{true};
  CRecord& ref(uint64_t id, const std::string& name) {
    s.serial(id);
    // An empty name writes the id alone, the form used for a second reference to an object the
    // stream already holds.
    if (!name.empty()) {
      std::string n = name;
      s.serialString(n);
    }
    return *this;
  }
  // The argument's type sets the width written, so the casts at the calls matter: uint8_t(1) adds
  // one byte, uint32_t(3) four.
  template <class V>
  CRecord& put(V v) {
    s.serial(v);
    return *this;
  }
  std::vector<uint8_t> bytes() { return s.getBuffer(); }
};

// Tests that create makers by name build one of these first, so they do not depend on another test
// having run before them. Nothing is undone at the end, so registering repeatedly in one process
// has to work.
struct CRegistered {
  CRegistered() { registerAttribMakerClasses(); }
};

}  // namespace

TEST(MakerRegistry, TwentyFourNames) {
  const char* names[] = {"CPSIntBlender",
                         "CPSIntMemory",
                         "CPSIntBinOp",
                         "CPSIntGradient",
                         "CPSUIntBlender",
                         "CPSUIntMemory",
                         "CPSUIntBinOp",
                         "CPSUIntGradient",
                         "CPSFloatBlender",
                         "CPSFloatGradient",
                         "CPSFloatMemory",
                         "CPSFloatBinOp",
                         "CPSFloatCurve",
                         "CPSColorBlender",
                         "CPSColorMemory",
                         "CPSColorBinOp",
                         "CPSColorBlenderExact",
                         "CPSColorGradient",
                         "CPSPlaneBasisBlender",
                         "CPSPlaneBasisGradient",
                         "CPSPlaneBasisMemory",
                         "CPSPlaneBasisBinOp",
                         "CPSPlaneBasisFollowSpeed",
                         "CPSBasisSpinner"};
  // The registry is global and may already be filled by an earlier test; without this the checks
  // for present and absent names would prove nothing.
  for (const char* n : names) Util::g_classRegistry.erase(n);
  registerIntAttribMakers();
  EXPECT_TRUE(Util::g_classRegistry.count("CPSUIntGradient"));
  EXPECT_FALSE(Util::g_classRegistry.count("CPSFloatBlender"));
  registerAttribMakerClasses();
  for (const char* n : names) {
    // The new instance belongs to the caller, hence the unique_ptr.
    std::unique_ptr<Util::IStreamable> object(Util::createClassInstance(n));
    EXPECT_EQ(object->getClassName(), n);
    auto* maker = dynamic_cast<CPSAttribMakerBase*>(object.get());
    ASSERT_NE(maker, nullptr) << n;
    std::unique_ptr<CPSAttribMakerBase> copy(maker->clone());
    // A class that forgot to override clone() would give a copy bearing its base's name, which
    // this catches.
    EXPECT_EQ(copy->getClassName(), n);
  }
  // Created by name: an unsigned gradient from 0 to 10, a float blender from 0.1 to 1.
  std::unique_ptr<Util::IStreamable> ug(Util::createClassInstance("CPSUIntGradient"));
  EXPECT_EQ(static_cast<CPSUIntGradient*>(ug.get())->getValue(1.0f), 10u);
  std::unique_ptr<Util::IStreamable> fb(Util::createClassInstance("CPSFloatBlender"));
  EXPECT_EQ(static_cast<CPSFloatBlender*>(fb.get())->getValue(0.0f), 0.1f);
}

// A memory inside a bound object follows a scripted run of births, deaths and
// resizes of its located; the binary operation over it passes them on.
TEST(MemoryMaker, StaysAlignedWithTheLocated) {
  CRoundingReset reset;
  CFakeLocated emitter(1);
  CPSLocated located;
  located.setCapacity(8);
  auto* object = new FXTest::CTestBindable;
  auto* op = new CPSFloatBinOp;
  op->operatorKind = add;
  auto* memory = new CPSFloatMemory;
  // The blend from 0 to 100 turns an emitter time t into 100 * t, so a stored value tells which
  // birth it came from.
  memory->setScheme(new CPSFloatBlender(0, 100));
  // -1 lies outside the scheme's range and so marks elements born without an emitter.
  memory->setDefaultValue(-1);
  // setArg takes ownership. op and memory are kept as plain pointers only to look inside the tree
  // later.
  op->setArg(0, memory);
  op->setArg(1, new CIndexMaker(1000));
  object->maker = op;
  ASSERT_TRUE(located.bind(object));
  // Appends one element and writes its birth time into its x position as well. That tag travels
  // with the element when the located moves it, so the check below can work out the expected value
  // without following indices.
  auto birth = [&](float time, bool emitted) {
    CPSNewElementInfo info;
    info.emitterLocated = emitted ? emitter.located : nullptr;
    info.emitterTime = time;
    info.emitterPosition = Util::CVector(time, 0, 0);
    located.newElement(info);
    located.getPos()[located.getSize() - 1] = Util::CVector(time, 0, 0);
  };
  // Births at 0, 0.1, 0.2, 0.3, 0.4 and 0.5; the one at 0.4 has no emitter.
  for (int i = 0; i < 6; ++i) birth(0.1f * i, i != 4);
  // The memory fills a hole with its last value: 0, 10, 20, 30, -1, 50 becomes 0, 50, 20, 30, -1
  // and then -1, 50, 20, 30. The located has to move its elements by the same rule, or values and
  // position tags drift apart.
  located.deleteElement(1);
  located.deleteElement(0);
  birth(0.9f, true);
  located.setCapacity(5);  // drops the last elements, then resizes
  ASSERT_EQ(memory->storedValues.getSize(), located.getSize());
  for (uint32_t i = 0; i < located.getSize(); ++i) {
    const float t = located.getPos()[i].x;
    // The exact comparison holds because 0.1f * 4 changes only the exponent and gives 0.4f itself.
    const float expected = t == 0.4f ? -1.0f : 100.0f * t;
    EXPECT_NEAR(memory->getForElement(located, i), expected, 1e-4f) << i;
  }
  // The operation keeps its own count and capacity, fed by the same births, deaths and resizes
  // that it passes to its arguments.
  EXPECT_EQ(op->elementCount, located.getSize());
  EXPECT_EQ(op->elementCapacity, 5u);
  float out[5];
  op->make(located, 0, out, 4, located.getSize());
  for (uint32_t i = 0; i < located.getSize(); ++i) EXPECT_EQ(out[i], memory->storedValues[i] + 1000.0f + float(i));
}

TEST(MemoryMaker, EdgesOfTheArray) {
  CFakeLocated fake(1);
  CPSNewElementInfo none;
  // A full array refuses, and a resize beyond its capacity ends.
  CPSIntMemory m;
  m.setDefaultValue(7);
  // resize takes the capacity first and the element count second. 3, 3 makes a full array, so the
  // birth that follows is dropped.
  m.resize(3, 3);
  m.newElement(none);
  EXPECT_EQ(m.storedValues.getSize(), 3u);
  CPSIntMemory small;  // appending stops when the array refuses
  // Five elements are asked for with room for two, so two remain.
  small.resize(2, 5);
  EXPECT_EQ(small.storedValues.getSize(), 2u);
  m.resize(10, 1);
  EXPECT_EQ(m.storedValues.getSize(), 1u);
  // Index 9 lies far past the single stored value, and the read still answers with 7, the default.
  EXPECT_EQ(m.getForElement(*fake, 9), 7);
  // Maximum size 1 grows without limit.
  CPSIntMemory open;
  for (int i = 0; i < 5; ++i) open.newElement(none);
  EXPECT_EQ(open.storedValues.getSize(), 5u);
  // Without a scheme, an emitted element takes the default; clone copies null.
  CPSNewElementInfo emitted;
  emitted.emitterLocated = fake.located;
  open.newElement(emitted);
  EXPECT_EQ(open.storedValues[5], 0);
  std::unique_ptr<CPSAttribMakerBase> copy(open.clone());
  EXPECT_EQ(static_cast<CPSIntMemory*>(copy.get())->getScheme(), nullptr);
  // Removal moves the last value; make hands out the array or copies it.
  CPSFloatMemory f;
  // With neither scheme nor emitter a new element takes the current default, so changing the
  // default before each birth stores the chosen values 5, 3, 9, 4.
  for (float v : {5.0f, 3.0f, 9.0f, 4.0f}) {
    f.setDefaultValue(v);
    f.newElement(none);
  }
  EXPECT_EQ(f.getMinValue(), 3.0f);
  EXPECT_EQ(f.getMaxValue(), 9.0f);
  float out[8] = {};
  // The last argument allows make to return its own storage instead of filling out. That works
  // only while the requested stride equals the size of a value; the stride of 8 in the next call
  // forces a copy.
  EXPECT_EQ(f.make(*fake, 1, out, 4, 2, true), f.storedValues.data() + 1);
  EXPECT_EQ(f.make(*fake, 1, out, 8, 2, true), out);
  // A stride of 8 bytes is two floats, so the second value copied, element 2, lands in out[2].
  EXPECT_EQ(out[2], 9.0f);
  // The half step scales the start too: indices 2, 3, 4, 5 become 1, 1, 2, 2, which reads 3, 3, 9,
  // 9.
  f.make(*fake, 2, out, 4, 4, false, 0x8000);
  EXPECT_EQ(std::vector<float>(out, out + 4), (std::vector<float>{3, 3, 9, 9}));
  f.makeN(*fake, 0, out, 4, 2, 3);
  EXPECT_EQ(std::vector<float>(out, out + 6), (std::vector<float>{5, 5, 5, 3, 3, 3}));
  f.deleteElement(1);
  EXPECT_EQ(f.storedValues[1], 4.0f);
  // The array now holds 5, 4, 9, yet the minimum stays 3: a removal does not narrow the bounds, so
  // they may be wider than the values present.
  EXPECT_EQ(f.getMinValue(), 3.0f);
  // Unsigned and signed bounds read the same bits differently.
  CPSUIntMemory u;
  CPSIntMemory s;
  for (uint32_t v : {5u, 4294967295u}) {
    u.setDefaultValue(v);
    u.newElement(none);
    s.setDefaultValue(int32_t(v));
    s.newElement(none);
  }
  EXPECT_EQ(u.getMaxValue(), 4294967295u);
  EXPECT_EQ(s.getMinValue(), -1);
  // Colour memory: order 1 exchanges stored values and default, is passed to
  // the scheme, and writing brings everything back to order 0.
  CPSColorMemory c;
  auto* scheme = new CPSColorBlenderExact(CRGBA(10, 20, 30, 40), CRGBA(0, 0, 0, 0));
  c.setScheme(scheme);
  EXPECT_EQ(c.getForNewElement(none), CRGBA(255, 255, 255, 255));
  c.setDefaultValue(CRGBA(1, 2, 3, 4));
  c.newElement(none);
  c.setColorOrder(1);
  // The default is reported in order 0 whatever the current order, while new and stored values
  // have their first and third components exchanged: 1, 2, 3, 4 is kept as 3, 2, 1, 4.
  EXPECT_EQ(c.getDefaultValue(), CRGBA(1, 2, 3, 4));
  EXPECT_EQ(c.getForNewElement(none), CRGBA(3, 2, 1, 4));
  EXPECT_EQ(c.storedValues[0], CRGBA(3, 2, 1, 4));
  EXPECT_EQ(scheme->functor.colorOrder, 1);
  // Writing changes the object itself, so code that goes on using the maker after saving has to
  // set its colour order again.
  const std::vector<uint8_t> bytes = bytesOf(c);
  EXPECT_EQ(c.colorOrder, 0);
  EXPECT_EQ(c.storedValues[0], CRGBA(1, 2, 3, 4));
  // Plane-basis memory default.
  CPSPlaneBasisMemory p;
  EXPECT_EQ(p.getForNewElement(none), CPlaneBasis(Util::CVector(0, 1, 0), Util::CVector(-1, 0, 0)));
}

TEST(BinOpMaker, ChunksAndContinuity) {
  CFakeLocated fake(1);
  std::vector<std::pair<uint32_t, uint32_t>> calls;
  CPSFloatBinOp op;
  op.operatorKind = add;
  auto* a = new CIndexMaker(0);
  auto* b = new CIndexMaker(10000);
  // Only the first argument logs its calls, so each chunk appears once in the list.
  a->calls = &calls;
  op.setArg(0, a);
  op.setArg(1, b);
  std::vector<float> out(2 * 2500, -1.0f);
  op.make(*fake, 7, out.data(), 8, 2500);
  // Arguments are evaluated in chunks of at most 1024, each starting where the last one ended: 7 +
  // 1024 = 1031, 1031 + 1024 = 2055, and 2500 - 2048 = 452 remain.
  EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, uint32_t>>{{7, 1024}, {1031, 1024}, {2055, 452}}));
  for (uint32_t k = 0; k < 2500; ++k) {
    // The arguments give i and 10000 + i for element i = 7 + k, so the sum is 10000 + 2i. A chunk
    // that restarted its index would show up at k = 1024.
    ASSERT_EQ(out[2 * k], 10000.0f + 2.0f * float(7 + k)) << k;
    ASSERT_EQ(out[2 * k + 1], -1.0f);
  }
  // Stepped makeN reads every second element of its arguments, as make does.
  std::vector<float> n3(3 * 1500);
  op.makeN(*fake, 0, n3.data(), 4, 1500, 3, 0x20000);
  // Element 1400 lies beyond the first 1024 and reads index 2800 at step 2, giving 10000 + 5600 =
  // 15600; the + 2 picks the last of its three copies.
  EXPECT_EQ(n3[3 * 1400 + 2], 10000.0f + 2.0f * 2800.0f);
  // Count 0 asks nobody; an unknown operator asks both and writes nothing.
  calls.clear();
  EXPECT_EQ(op.make(*fake, 0, out.data(), 4, 0), out.data());
  EXPECT_TRUE(calls.empty());
  op.operatorKind = 7;
  out.assign(4, -1.0f);
  op.make(*fake, 0, out.data(), 4, 4);
  // Four elements fit in one chunk, so the logging argument is asked once even though no result
  // gets written.
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(out[0], -1.0f);
  EXPECT_EQ(op.getForElement(*fake, 0), 0.0f);
  // selectFirst over a memory hands out the memory's storage.
  CPSFloatBinOp sel;
  auto* mem = new CPSFloatMemory;
  mem->resize(4, 4);
  sel.setArg(0, mem);
  sel.setArg(1, new CIndexMaker);
  // operatorKind was left at its initial value, which selects the first argument. No result has to
  // be computed, so the memory's own array can pass straight through; with add, the sums need the
  // caller's buffer.
  EXPECT_EQ(sel.make(*fake, 0, out.data(), 4, 4, true), mem->storedValues.data());
  sel.operatorKind = add;
  EXPECT_EQ(sel.make(*fake, 0, out.data(), 4, 4, true), out.data());
  // A missing argument writes zeros and gives zero.
  CPSFloatBinOp missing;
  missing.operatorKind = add;
  missing.setArg(0, new CIndexMaker(3));
  out.assign(4, -1.0f);
  missing.make4(*fake, 0, out.data(), 4, 1);
  EXPECT_EQ(out, std::vector<float>(4, 0.0f));
  EXPECT_EQ(missing.getForElement(*fake, 0), 0.0f);
  std::unique_ptr<CPSAttribMakerBase> copy(missing.clone());
  EXPECT_EQ(static_cast<CPSFloatBinOp*>(copy.get())->secondArg, nullptr);
  // Element counts stop at the capacity.
  missing.resize(2, 2);
  missing.newElement(CPSNewElementInfo());
  EXPECT_EQ(missing.elementCount, 2u);
}

TEST(BinOpMaker, ArithmeticPerType) {
  CFakeLocated fake(1);
  // Blending between two equal colours gives a constant, so time plays no part. single comes from
  // the one-element path and bulk from make4, where the last of the four copies is taken, because
  // the two paths may round differently.
  auto colours = [&](uint32_t op, CRGBA a, CRGBA b, CRGBA& single, CRGBA& bulk) {
    CPSColorBinOp m;
    m.operatorKind = op;
    m.setArg(0, new CPSColorBlenderExact(a, a));
    m.setArg(1, new CPSColorBlenderExact(b, b));
    single = m.getForElement(*fake, 0);
    CRGBA four[4];
    m.make4(*fake, 0, four, 4, 1);
    bulk = four[3];
  };
  CRGBA single, bulk;
  colours(modulate, CRGBA(255, 255, 255, 255), CRGBA(255, 255, 255, 255), single, bulk);
  EXPECT_EQ(single, CRGBA(255, 255, 255, 255));
  // The paths differ here: bulk gives 254, which is 255 * 255 >> 8, while the single path keeps
  // 255. Do not rely on them agreeing for modulate.
  EXPECT_EQ(bulk, CRGBA(254, 254, 254, 254));
  // 200 + 100 stops at 255. The second component adds 0 and must stay 200, which shows that each
  // component is clamped on its own.
  colours(add, CRGBA(200, 200, 200, 200), CRGBA(100, 0, 100, 100), single, bulk);
  EXPECT_EQ(single, CRGBA(255, 200, 255, 255));
  EXPECT_EQ(bulk, single);
  colours(subtract, CRGBA(100, 100, 100, 100), CRGBA(200, 50, 200, 200), single, bulk);
  EXPECT_EQ(single, CRGBA(0, 50, 0, 0));
  EXPECT_EQ(bulk, single);
  // Scalars: int wraps, unsigned differences clamp, float bounds from corners.
  CPSIntBinOp i;
  i.operatorKind = add;
  // INT32_MAX + 1 wraps to INT32_MIN instead of stopping at the top.
  i.setArg(0, new CPSIntBlender(INT32_MAX, INT32_MAX));
  i.setArg(1, new CPSIntBlender(1, 1));
  EXPECT_EQ(i.getForElement(*fake, 0), INT32_MIN);
  CPSUIntBinOp u;
  u.operatorKind = subtract;
  u.setArg(0, new CPSUIntBlender(3, 0));
  u.setArg(1, new CPSUIntBlender(5, 5));
  EXPECT_EQ(u.getForElement(*fake, 0), 0u);
  EXPECT_EQ(u.getMinValue(), 0u);
  CPSFloatBinOp f;
  f.operatorKind = modulate;
  f.setArg(0, new CPSFloatBlender(-2, 1));
  f.setArg(1, new CPSFloatBlender(3, 4));
  // With a negative bound the extremes can sit at any corner: -2 * 3 = -6, -2 * 4 = -8, 1 * 3 = 3
  // and 1 * 4 = 4, so the range is -8 to 4. Multiplying only minimum by minimum would give -6.
  EXPECT_EQ(f.getMinValue(), -8.0f);
  EXPECT_EQ(f.getMaxValue(), 4.0f);
  // Plane bases: the product composes, sum and difference give zero bases.
  CPSPlaneBasisBinOp p;
  const CPlaneBasis id(Util::CVector(1, 0, 0), Util::CVector(0, 1, 0));
  const CPlaneBasis other(Util::CVector(0, 0.6f, 0.8f), Util::CVector(1, 0, 0));
  auto* pa = new CPSPlaneBasisMemory;
  // A memory with no stored elements answers with its default, which makes it a handy constant
  // argument here.
  pa->setDefaultValue(id);
  auto* pb = new CPSPlaneBasisMemory;
  pb->setDefaultValue(other);
  p.setArg(0, pa);
  p.setArg(1, pb);
  p.operatorKind = modulate;
  // Composing with the identity basis multiplies only by 0 and 1, so the result can be compared
  // exactly.
  EXPECT_EQ(p.getForElement(*fake, 0), other);
  p.operatorKind = add;
  EXPECT_EQ(p.getForElement(*fake, 0), CPlaneBasis());
}

TEST(MakerTree, RoundTripThroughTheStream) {
  CRegistered registered;
  CRoundingReset reset;
  auto* root = new CPSColorBinOp;
  root->operatorKind = add;
  auto* memory = new CPSColorMemory;
  memory->setScheme(new CPSColorBlender(CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8)));
  // Room for four values with two in use; the count of two has to survive the stream.
  memory->resize(4, 2);
  auto* inner = new CPSColorBinOp;
  inner->operatorKind = modulate;
  const CRGBA keys[] = {CRGBA(9, 9, 9, 9), CRGBA(200, 100, 50, 25)};
  inner->setArg(0, new CPSColorGradient(keys, 2, 3));
  inner->setArg(1, new CPSColorBlenderExact);
  root->setArg(0, memory);
  root->setArg(1, inner);
  // From here the unique_ptr owns the whole tree through root; memory and inner must not be freed
  // separately.
  std::unique_ptr<CPSAttribMaker<CRGBA>> original(root);
  const std::vector<uint8_t> bytes = writeTree<CRGBA>(root);
  std::unique_ptr<CPSAttribMaker<CRGBA>> back = readTree<CRGBA>(bytes);
  EXPECT_EQ(back->getClassName(), "CPSColorBinOp");
  // Identifiers are addresses; everything else is written alike.
  EXPECT_EQ(writeTree<CRGBA>(back.get()).size(), bytes.size());
  auto* backRoot = static_cast<CPSColorBinOp*>(back.get());
  EXPECT_EQ(static_cast<CPSColorMemory*>(backRoot->firstArg)->storedValues.getSize(), 2u);
  // These bodies can be compared byte for byte, unlike the whole trees, whose object ids differ.
  EXPECT_EQ(bytesOf(*static_cast<CPSColorGradient*>(static_cast<CPSColorBinOp*>(backRoot->secondArg)->firstArg)),
            bytesOf(*static_cast<CPSColorGradient*>(inner->firstArg)));
  CFakeLocated fake(2);
  // A time of 0.7 tests the blends between their ends, where a lost or swapped end colour would
  // show.
  fake.set(1, 0.7f);
  CRGBA x[2], y[2];
  original->make(*fake, 0, x, 4, 2);
  back->make(*fake, 0, y, 4, 2);
  EXPECT_EQ(x[1], y[1]);
  EXPECT_EQ(x[0], y[0]);
  // Plane-basis and float trees too.
  auto* pb = new CPSPlaneBasisBinOp;
  pb->operatorKind = modulate;
  pb->setArg(0, new CPSBasisSpinner);
  pb->setArg(1, new CPSPlaneBasisFollowSpeed);
  std::unique_ptr<CPSAttribMaker<CPlaneBasis>> pbOwner(pb);
  // The tree returned by readTree is a temporary that lives until the end of the full expression,
  // so the outer writeTree may use its raw pointer.
  EXPECT_EQ(writeTree<CPlaneBasis>(readTree<CPlaneBasis>(writeTree<CPlaneBasis>(pb)).get()).size(),
            writeTree<CPlaneBasis>(pb).size());
}

TEST(MakerTree, RefusedRecords) {
  CRegistered registered;
  CRoundingReset reset;
  // A float maker where a colour maker is expected.
  CPSFloatBlender floatMaker;
  std::vector<uint8_t> wrong = CRecord().ref(1, "CPSFloatBlender").bytes();
  const std::vector<uint8_t> body = bytesOf(floatMaker);
  // The body is a valid float blender, so the class mismatch is the only reason to refuse the
  // record.
  wrong.insert(wrong.end(), body.begin(), body.end());
  EXPECT_ANY_THROW(readTree<CRGBA>(wrong));
  // The binary operation as its own argument (a cycle), and one maker shared
  // by both arguments.
  EXPECT_ANY_THROW(readTree<CRGBA>(CRecord()
                                       .ref(1, "CPSColorBinOp")
                                       .put(uint8_t(1))
                                       .put(uint32_t(3))
                                       .ref(1, "")
                                       .put(uint64_t(0))
                                       .put(uint32_t(0))
                                       .put(uint32_t(0))
                                       .bytes()));
  CPSColorBlenderExact exact;
  CRecord shared;
  // The body starts with a one-byte version and a four-byte operator, followed by the first
  // argument under id 2 with its class name and its own bytes.
  shared.ref(1, "CPSColorBinOp").put(uint8_t(1)).put(uint32_t(3)).ref(2, "CPSColorBlenderExact");
  std::vector<uint8_t> sharedBytes = shared.bytes();
  const std::vector<uint8_t> exactBody = bytesOf(exact);
  sharedBytes.insert(sharedBytes.end(), exactBody.begin(), exactBody.end());
  CRecord tail;
  // The second argument repeats id 2 without a name. Accepting it would give one maker two owners,
  // and both would delete it.
  tail.ref(2, "").put(uint32_t(0)).put(uint32_t(0));
  const std::vector<uint8_t> tailBytes = tail.bytes();
  sharedBytes.insert(sharedBytes.end(), tailBytes.begin(), tailBytes.end());
  EXPECT_ANY_THROW(readTree<CRGBA>(sharedBytes));
  // Nesting: memories 8 deep read, 9 deep refused.
  auto nest = [](int depth) {
    CPSFloatMemory* top = new CPSFloatMemory;
    CPSFloatMemory* at = top;
    for (int i = 1; i < depth; ++i) {
      auto* next = new CPSFloatMemory;
      at->setScheme(next);
      at = next;
    }
    std::unique_ptr<CPSAttribMaker<float>> owner(top);
    return writeTree<float>(top);
  };
  EXPECT_NO_THROW(readTree<float>(nest(CPSMakerLimits::kMaxTreeDepth)));
  EXPECT_ANY_THROW(readTree<float>(nest(CPSMakerLimits::kMaxTreeDepth + 1)));
  // A memory array claiming more values than the bytes hold.
  std::vector<uint8_t> huge = CRecord()
                                  .ref(1, "CPSFloatMemory")
                                  .put(uint8_t(1))
                                  .put(uint8_t(1))
                                  .put(1.0f)
                                  .put(uint64_t(0))
                                  .put(uint8_t(5))
                                  .put(uint32_t(0xFFFFFFFF))
                                  .put(uint32_t(0x40000000))
                                  .bytes();
  // The record ends right after the two large numbers, so not one value follows the claim.
  EXPECT_ANY_THROW(readTree<float>(huge));
  // Unknown classes and newer versions.
  EXPECT_ANY_THROW(readTree<float>(CRecord().ref(1, "CPSNoSuchMaker").bytes()));
  // Version 2 is above the 1 used in the other records. Nothing follows the version byte, so this
  // particular exception appears only if the version is checked before more is read.
  EXPECT_THROW(readTree<float>(CRecord().ref(1, "CPSFloatBinOp").put(uint8_t(2)).bytes()), Util::EVersionException);
}

namespace {
// A blender that counts its live copies, and one whose clone fails.
struct CCountedBlender : CPSFloatBlender {
  static int live;
  CCountedBlender() { ++live; }
  // A copy has to be counted by hand: the implicit copy constructor would skip the increment while
  // the destructor still decrements, and live would drift below the true number.
  CCountedBlender(const CCountedBlender& other) : CPSFloatBlender(other) { ++live; }
  ~CCountedBlender() override { --live; }
  CPSAttribMakerBase* clone() const override { return new CCountedBlender(*this); }
};
int CCountedBlender::live = 0;
struct CUnclonableBlender : CPSFloatBlender {
  CPSAttribMakerBase* clone() const override { throw std::bad_alloc(); }
};
}  // namespace

// A clone whose second argument cannot be cloned frees the clone of the first.
TEST(BinOpMaker, FailedCloneFreesTheFirstArgument) {
  {
    // The inner scope destroys op before the last check, so live also covers the original
    // argument.
    CPSFloatBinOp op;
    op.setArg(0, new CCountedBlender);
    op.setArg(1, new CUnclonableBlender);
    // If clone did return, delete would free the result, so even a failing test does not leak. The
    // count of 1 afterwards is the original alone; the clone of the first argument is gone.
    EXPECT_THROW(delete op.clone(), std::bad_alloc);
    EXPECT_EQ(CCountedBlender::live, 1);
  }
  EXPECT_EQ(CCountedBlender::live, 0);
}

// A failed read of a binary operation leaves neither of its old arguments.
TEST(BinOpMaker, FailedReadDropsBothArguments) {
  CRegistered registered;
  CPSFloatBinOp op;
  op.setArg(0, new CPSFloatBlender);
  op.setArg(1, new CPSFloatBlender);
  Util::CMemoryStream in(false);
  // Only two of the operator's four bytes are there, so the read fails before it reaches either
  // argument.
  std::vector<uint8_t> truncated = {1, 0, 0};  // version, then half an operator
  in.swapBuffer(truncated);
  EXPECT_ANY_THROW(op.serial(in));
  // The old arguments are gone although the input never got as far as replacing them, and null
  // pointers let op be destroyed normally without freeing them twice.
  EXPECT_EQ(op.getArg(0), nullptr);
  EXPECT_EQ(op.getArg(1), nullptr);
}
