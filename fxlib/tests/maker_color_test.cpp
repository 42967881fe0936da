// Colour makers: colour order, exact and sampled blenders, colour gradient.
#include <gtest/gtest.h>

#include "fxlib/maker_color.h"
#include "maker_test_support.h"

using namespace FXLIB;
using namespace FXMakerTest;
using Util::CRGBA;

namespace {
CRGBA rgba(int r, int g, int b, int a) { return CRGBA(r, g, b, a); }
CRGBA swapped(CRGBA c) {
  c.swapRedBlue();
  return c;
}
}  // namespace

TEST(ColorBlenderExact, ValuesAndColourOrder) {
  CRoundingReset reset;
  CPSColorBlenderExact m;
  EXPECT_EQ(m.getValue(0), rgba(255, 255, 255, 255));
  EXPECT_EQ(m.getValue(1), rgba(0, 0, 0, 255));
  EXPECT_EQ(m.getValue(0.5f), rgba(127, 127, 127, 255));
  EXPECT_STREQ(m.getTypeName(), "CRGBA");
  // 0.999 gives w = 255: 0 -> 255 reaches 254, 255 -> 0 already 0.
  CPSColorBlenderExact rise(rgba(0, 255, 0, 0), rgba(255, 0, 0, 0));
  EXPECT_EQ(rise.getValue(0.999f), rgba(254, 0, 0, 0));
  // Order 1: values come out with red and blue exchanged, getValues as set;
  // a second call changes nothing.
  CPSColorBlenderExact o(rgba(10, 20, 30, 40), rgba(50, 60, 70, 80));
  o.setColorOrder(1);
  o.setColorOrder(1);
  EXPECT_EQ(o.getValue(0), swapped(rgba(10, 20, 30, 40)));
  CRGBA s, e;
  o.functor.getValues(s, e);
  EXPECT_EQ(s, rgba(10, 20, 30, 40));
  EXPECT_EQ(e, rgba(50, 60, 70, 80));
  // Writing stores canonical colours (R, G, B, A bytes) and leaves order 0.
  CPSAttribMakerInput in;
  in.kind = 5;
  in.userParamIndex = 3;
  o.setInput(in);
  const std::vector<uint8_t> bytes = bytesOf(o);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2,  1,  0,  0, 0x80, 0x3F, 1, 10, 20, 30, 40, 50,
                                         60, 70, 80, 5, 0,    0,    0, 3,  0,  0,  0,  0}));
  EXPECT_EQ(o.functor.colorOrder, 0);
  EXPECT_EQ(o.getValue(0), rgba(10, 20, 30, 40));
  CPSColorBlenderExact back;
  readFrom(bytes, back);
  EXPECT_EQ(back.functor.startValue, rgba(10, 20, 30, 40));
  EXPECT_EQ(back.getInput().userParamIndex, 3u);
  std::unique_ptr<CPSAttribMakerBase> copy(o.clone());
  EXPECT_EQ(static_cast<CPSColorBlenderExact*>(copy.get())->getInput().userParamIndex, 3u);
  std::vector<uint8_t> bad = bytes;
  bad[6] = 2;  // functor version
  EXPECT_THROW(readFrom(bad, back), Util::EVersionException);
}

TEST(ColorBlender, SampledTable) {
  CRoundingReset reset;
  CPSColorBlender d;
  const CRGBA* t = d.functor.samples;
  EXPECT_EQ(t[0], rgba(255, 255, 255, 255));
  EXPECT_EQ(t[1], rgba(251, 251, 251, 255));
  EXPECT_EQ(t[32], rgba(127, 127, 127, 255));
  EXPECT_EQ(t[63], rgba(3, 3, 3, 255));
  EXPECT_EQ(t[64], rgba(0, 0, 0, 255));
  CPSColorBlender rb(rgba(255, 0, 0, 255), rgba(0, 0, 255, 128));
  EXPECT_EQ(rb.functor.samples[16], rgba(191, 0, 63, 223));
  EXPECT_EQ(rb.functor.samples[32], rgba(127, 0, 127, 191));
  EXPECT_EQ(rb.functor.samples[48], rgba(63, 0, 191, 159));
  EXPECT_EQ(rb.functor.samples[63], rgba(3, 0, 251, 129));
  const std::pair<float, int> lookups[] = {{0.0156f, 0}, {0.015625f, 1}, {0.5f, 32}, {0.999f, 63},
                                           {1.0f, 64},   {-2.0f, 0},     {5.0f, 64}};
  for (auto& l : lookups) EXPECT_EQ(d.getValue(l.first), t[l.second]) << l.first;
  // Cycles 2: clamped 0.6 gives the end; unclamped 0.5 gives the end singly
  // and the start in the loops (1 wraps to 0).
  d.cycleCount = 2;
  d.setClamping(true);
  CFakeLocated fake(1);
  fake.setMortal(true);
  fake.set(0, 0.6f);
  CRGBA out;
  d.make(*fake, 0, &out, 4, 1);
  EXPECT_EQ(out, t[64]);
  EXPECT_EQ(d.getForElement(*fake, 0), t[64]);
  d.setClamping(false);
  fake.set(0, 0.5f);
  EXPECT_EQ(d.getForElement(*fake, 0), t[64]);
  d.make(*fake, 0, &out, 4, 1);
  EXPECT_EQ(out, t[0]);
  // Random input never reaches the end colour.
  d.cycleCount = 1;
  CPSAttribMakerInput in;
  in.kind = CPSAttribMakerInput::inputRandom;
  d.setInput(in);
  std::vector<CRGBA> many(4000);
  CFakeLocated lots(1);
  d.make(*lots, 0, many.data(), 4, 4000);
  for (const CRGBA& c : many) EXPECT_NE(c, t[64]);
  // Order 1 exchanges every entry; 0 restores exactly; writing leaves 0.
  CPSColorBlender o(rgba(255, 0, 0, 255), rgba(0, 0, 255, 128));
  o.setColorOrder(1);
  EXPECT_EQ(o.functor.samples[64], swapped(rgba(0, 0, 255, 128)));
  CRGBA s, e;
  o.functor.getValues(s, e);
  EXPECT_EQ(s, rgba(255, 0, 0, 255));
  const std::vector<uint8_t> bytes = bytesOf(o);
  EXPECT_EQ(o.functor.colorOrder, 0);
  CPSColorBlender back;
  readFrom(bytes, back);
  EXPECT_TRUE(std::equal(back.functor.samples, back.functor.samples + 65, rb.functor.samples));
  // A version-0 record keeps the input; a cut record keeps the table.
  CPSColorBlender v0;
  readFrom({0, 1, 0, 0, 0x80, 0x3F, 1, 1, 2, 3, 4, 5, 6, 7, 8, 1}, v0);
  EXPECT_EQ(v0.getInput().kind, 0u);
  EXPECT_EQ(v0.functor.samples[64], rgba(5, 6, 7, 8));
  EXPECT_ANY_THROW(readFrom({2, 1, 0, 0, 0x80, 0x3F, 1, 9, 9, 9, 9, 9}, v0));
  EXPECT_EQ(v0.functor.samples[0], rgba(1, 2, 3, 4));
}

TEST(ColorGradient, TableOrderAndRecords) {
  CRoundingReset reset;
  const CRGBA a = rgba(0, 100, 200, 255), b = rgba(200, 0, 100, 55);
  const CRGBA keys[] = {a, b};
  CPSColorGradient g(keys, 2, 4);
  auto blend = [](CRGBA x, CRGBA y, int w) {
    CRGBA c;
    c.blend(x, y, w);
    return c;
  };
  EXPECT_EQ(g.functor.table, (std::vector<CRGBA>{a, blend(a, b, 64), blend(a, b, 128), blend(a, b, 192), b}));
  EXPECT_EQ(g.getValue(0.5f), blend(a, b, 128));
  EXPECT_EQ(g.getValue(0.74f), g.functor.table[2]);
  EXPECT_EQ(g.getValue(1.0f), b);
  EXPECT_EQ(g.getValue(9.0f), b);
  CPSColorGradient three(keys, 2, 3);
  EXPECT_EQ(three.functor.table[1], blend(a, b, 85));
  EXPECT_EQ(three.functor.table[2], blend(a, b, 170));
  const CRGBA wb[] = {rgba(255, 255, 255, 255), rgba(0, 0, 0, 255)};
  EXPECT_EQ(CPSColorGradient(wb, 2, 2).functor.table[1], rgba(127, 127, 127, 255));
  CPSColorGradient one(&a, 1, 5);
  EXPECT_EQ(one.getValue(0.7f), a);
  // Order 1: lookups exchanged, keys as set; writing stores them canonically.
  g.setColorOrder(1);
  EXPECT_EQ(g.getValue(1.0f), swapped(b));
  EXPECT_EQ(g.functor.getKey(1), b);
  CRGBA got[2];
  g.functor.getValues(got);
  EXPECT_EQ(got[0], a);
  const std::vector<uint8_t> bytes = bytesOf(g.functor);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 4, 0, 0, 0, 2, 0, 0, 0, 0, 100, 200, 255, 200, 0, 100, 55}));
  EXPECT_EQ(g.functor.colorOrder, 0);
  CPSColorGradient back;
  readFrom(bytesOf(g), back);
  EXPECT_EQ(back.functor.table, g.functor.table);
  // Unpacked tables keep their samples; the bounds are the first sample.
  std::vector<CRGBA> nine(9, rgba(1, 1, 1, 1));
  nine[0] = rgba(9, 9, 9, 9);
  CPSColorGradient u;
  u.functor.setValuesUnpacked(nine.data(), 3, 4);
  EXPECT_EQ(u.functor.table, nine);
  EXPECT_EQ(u.functor.getMinValue(), rgba(9, 9, 9, 9));
  EXPECT_EQ(u.functor.getMaxValue(), rgba(9, 9, 9, 9));
  // Random input with two keys and one stage always gives the first key.
  const CRGBA two[] = {a, b};
  CPSColorGradient r(two, 2, 1);
  CPSAttribMakerInput in;
  in.kind = CPSAttribMakerInput::inputRandom;
  r.setInput(in);
  CFakeLocated fake(1);
  std::vector<CRGBA> out(1000);
  r.make(*fake, 0, out.data(), 4, 1000);
  for (const CRGBA& c : out) EXPECT_EQ(c, a);
  // Empty gradients read zeros; records with no keys or stages throw.
  CPSColorGradient empty;
  EXPECT_EQ(empty.getValue(0.5f), CRGBA());
  EXPECT_ANY_THROW(readFrom({1, 0, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4}, empty.functor));
}
