/*
 * Pins down the interface that attribute makers share: type names, defaults, the leading part of
 * the stored record and the contract of make. A constant maker stands for the plain case and a
 * memory maker for the one that keeps a value per element. The memory maker has to be resized and
 * given its elements through newElement before make can read them back.
 */
#include "fxlib/attrib_maker.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fxlib/located.h"
#include "test_objects.h"
#include "util/memory_stream.h"

using namespace FXLIB;
using namespace FXTest;

TEST(AttribMaker, TypeNamesAndDefaults) {
  EXPECT_STREQ(CConstMaker<float>().getTypeName(), "float");
  EXPECT_STREQ(CConstMaker<Util::CRGBA>().getTypeName(), "CRGBA");
  // The name "int32" belongs to the unsigned type; the signed one has no name of its own.
  EXPECT_STREQ(CPSAttribTypeName<int32_t>::kName, "UNKNOWN");
  EXPECT_STREQ(CPSAttribTypeName<uint32_t>::kName, "int32");
  EXPECT_STREQ(CPSAttribTypeName<CPlaneBasis>::kName, "CPlaneBasis");

  CMemoryMaker m;
  EXPECT_TRUE(m.hasMemory);
  EXPECT_FALSE(CConstMaker<float>().hasMemory);
  EXPECT_EQ(m.cycleCount, 1.0f);
  EXPECT_FALSE(m.hasCustomInput());
  EXPECT_FALSE(m.isClampingSupported());
  CPSAttribMakerInput input;
  input.kind = CPSAttribMakerInput::inputUserParam;
  m.setInput(input);
  m.setClamping(true);
  // A memory maker ignores both setters, so clamping stays off and the input kind stays at age.
  EXPECT_FALSE(m.getClamping());
  EXPECT_EQ(m.getInput().kind, uint32_t(CPSAttribMakerInput::inputAge));
  EXPECT_EQ(m.getValue(0.5f), 0.0f);
  EXPECT_EQ(m.getMinValue(), 0.0f);
  EXPECT_EQ(m.getMaxValue(), 0.0f);
  // clone copies the memory flag
  CPSAttribMakerBase* copy = m.clone();
  EXPECT_TRUE(static_cast<CPSAttribMaker<float>*>(copy)->hasMemory);
  delete copy;
}

TEST(AttribMaker, CommonRecordAndInputRecord) {
  CConstMaker<float> m(2.5f);
  m.cycleCount = 3.0f;
  Util::CMemoryStream out(true);
  // The qualified call skips the virtual override, so just the common part is written: one version
  // byte and the four bytes of cycleCount.
  m.CPSAttribMaker<float>::serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  ASSERT_EQ(bytes.size(), 5u);
  EXPECT_EQ(bytes[0], 1);
  float cycles;
  std::memcpy(&cycles, &bytes[1], 4);
  EXPECT_EQ(cycles, 3.0f);

  // The input: kind, and the parameter number only for kind 5.
  for (uint32_t kind : {0u, 5u, 7u}) {
    CPSAttribMakerInput input;
    input.kind = kind;
    input.userParamIndex = 2;
    Util::CMemoryStream s(true);
    input.serial(s);
    EXPECT_EQ(s.getPos(), kind == 5 ? 8u : 4u);
  }
}

// make with a memory maker: allowNoCopy hands out the maker's own values;
// srcStep sub-samples the elements.
TEST(AttribMaker, MakeContractThroughAMemoryMaker) {
  CMemoryMaker m;
  m.resize(32, 0);
  CPSLocated emitter;
  CPSNewElementInfo info;
  info.emitterLocated = &emitter;
  for (int i = 0; i < 20; ++i) {
    // Element i stores the value i, so each value read below names its source index.
    info.emitterTime = float(i);
    m.newElement(info);
  }
  CPSLocated located;
  float dest[8] = {};
  EXPECT_EQ(m.make(located, 0, dest, 4, 0, false, 0x10000, false), dest);  // count 0 writes nothing
  EXPECT_EQ(dest[0], 0.0f);
  const void* own = m.make(located, 3, dest, 4, 4, true, 0x10000, false);
  EXPECT_EQ(own, m.values.data() + 3);
  EXPECT_EQ(m.make(located, 3, dest, 4, 4, false, 0x10000, false), dest);
  EXPECT_EQ(dest[0], 3.0f);
  // srcStep 0x8000 from first 10: source elements 5, 5, 6.
  m.make(located, 10, dest, 4, 3, true, 0x8000, false);
  // The step is 16.16 fixed point: 10, 11 and 12 times 0.5 give 5, 5.5 and 6, cut to whole
  // indices.
  EXPECT_EQ(dest[0], 5.0f);
  EXPECT_EQ(dest[1], 5.0f);
  EXPECT_EQ(dest[2], 6.0f);
}
