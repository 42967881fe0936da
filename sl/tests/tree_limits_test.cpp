// Stored and generated trees whose shape would exhaust the stack or the
// memory: a chain of nodes nested deeper than any material needs, and a small
// graph whose shared inputs double the emitted text at every level. Both are
// refused with an error instead of crashing or hanging.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <vector>

#include "sl/builders.h"
#include "sl/node.h"
#include "sl/program_generator.h"
#include "sl/shader_texture.h"
#include "trees.h"
#include "util/memory_stream.h"

namespace {

using SL::CNodePtr;

template <class T>
void put(std::vector<uint8_t>& bytes, T value) {
  const size_t at = bytes.size();
  bytes.resize(at + sizeof(T));
  std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// The stored form of `depth` bracket nodes, each the single input of the one
// before, ending with a first vertex colour. Written by hand: the writer
// itself would recurse as deep.
std::vector<uint8_t> storedChain(size_t depth) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < depth; ++i) {
    put<uint64_t>(bytes, 0x1000 + i);  // node id
    put<int32_t>(bytes, SL::kNodeBracket);
    put<int32_t>(bytes, SL::kWidthFloat4);
    put<int32_t>(bytes, 0);   // op
    put<uint8_t>(bytes, 0);   // saturate
    put<uint32_t>(bytes, 1);  // one input
    put<int32_t>(bytes, SL::kSelectAll4);
  }
  put<uint64_t>(bytes, 0x1000 + depth);
  put<int32_t>(bytes, SL::kNodeVertexColor0);
  for (size_t i = 0; i <= depth; ++i) {
    if (i == 0) {
      put<int32_t>(bytes, SL::kWidthFloat4);
      put<int32_t>(bytes, 0);
      put<uint8_t>(bytes, 0);
      put<uint32_t>(bytes, 0);  // no input
    }
    put<uint64_t>(bytes, 0);  // no texture
    put<uint8_t>(bytes, 0);   // biasX2
    put<uint32_t>(bytes, 0);  // no parameter
    put<uint64_t>(bytes, 0);  // no generator
  }
  return bytes;
}

CNodePtr read(std::vector<uint8_t> bytes) {
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  CNodePtr root;
  SL::serialNodePtr(in, root);
  return root;
}

bool generate(const SL::CNode* root, std::string& error) {
  SL::CShaderBuildDesc desc;
  SL::CProgramTexts texts;
  const bool ok = SL::generateProgramTexts(root, false, desc, texts, error);
  if (!ok) EXPECT_TRUE(texts.pixelText.empty());
  return ok;
}

TEST(TreeLimits, DeepStoredChainIsRefusedWhenRead) {
  // A shallow chain reads and generates.
  CNodePtr shallow = read(storedChain(40));
  ASSERT_TRUE(shallow);
  std::string error;
  EXPECT_TRUE(generate(shallow.get(), error)) << error;

  // 200000 levels (about 7 MB) would overflow the stack while reading.
  try {
    read(storedChain(200000));
    ADD_FAILURE() << "a chain of 200000 nodes was read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Shade tree is too deep");
  }
}

TEST(TreeLimits, DeepTreeBuiltInCodeIsRefusedByTheGenerator) {
  CNodePtr leaf(SL::vertexColor0());
  std::vector<CNodePtr> chain{leaf};
  for (size_t i = 0; i < SL::kMaxGeneratedTreeDepth; ++i) chain.push_back(SL::negate(chain.back().get()));
  std::string error;
  EXPECT_FALSE(generate(chain.back().get(), error));
  EXPECT_EQ(error, "Shade tree is too deep");
  // One level less is generated.
  EXPECT_TRUE(generate(chain[SL::kMaxGeneratedTreeDepth - 1].get(), error)) << error;
  while (!chain.empty()) chain.pop_back();  // leaf last: no deep recursive release
}

// Material code walks every tree before generation would refuse it: textures are collected
// from a chain far deeper than a stack holds, and a clone deeper than a stored tree may be is
// refused with an error.
TEST(TreeLimits, DeepChainsAreWalkedAndCloningIsBounded) {
  CNodePtr leaf(SLTest::texAtCoordSet("deep.tga", 0));
  std::vector<CNodePtr> chain{leaf};
  for (size_t i = 0; i < 50000; ++i)
    chain.push_back(i % 2 ? SL::complement(chain.back().get()) : SL::negate(chain.back().get()));
  std::set<SL::CShaderTexture*> textures;
  chain.back()->collectTextures(textures);
  ASSERT_EQ(textures.size(), 1u);
  EXPECT_EQ(*textures.begin(), leaf->texture.get());
  try {
    delete chain.back()->clone({});
    ADD_FAILURE() << "a chain of 50000 nodes was cloned";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Shade tree is too deep");
  }
  const CNodePtr copy(chain[SL::kMaxTreeDepth - 1]->clone({}));  // as deep as a stored tree may be
  std::vector<CNodePtr> copies{copy};
  while (copies.back()->inputs.size() == 1) copies.push_back(copies.back()->inputs[0].node);
  EXPECT_EQ(copies.size(), SL::kMaxTreeDepth);
  while (!copies.empty()) copies.pop_back();  // leaf last: no deep recursive release
  while (!chain.empty()) chain.pop_back();
}

// add(x, x) at every level: the text doubles, the graph grows by one node. The size is counted
// without writing text (each shared input once per use): the largest such tree within the bound
// generates exactly the counted text, the next level is refused, and so are a stored tree of 48
// levels (2^48 copies of the leaf) and one of 400 levels, whose count saturates.
TEST(TreeLimits, SharedInputsDoublingTheTextAreRefused) {
  std::vector<CNodePtr> levels{CNodePtr(SL::vertexColor0())};
  for (int i = 0; i < 400; ++i)
    levels.push_back(SL::makeBinaryOp(SL::kOpAdd, levels.back().get(), levels.back().get()));
  SL::CEmitContext counting;
  EXPECT_EQ(levels.back()->measureHLSL(counting), SIZE_MAX);
  size_t under = 0;
  while (levels[under + 1]->measureHLSL(counting) <= SL::kMaxGeneratedTextChars) ++under;
  ASSERT_GE(under, 8u);
  std::string error;
  SL::CProgramTexts texts;
  ASSERT_TRUE(SL::generateProgramTexts(levels[under].get(), false, SL::CShaderBuildDesc(), texts, error)) << error;
  const std::string open = "output.color = toFloat4(", close = ");\n";
  const size_t from = texts.pixelText.find(open) + open.size();
  EXPECT_EQ(texts.pixelText.find(close, from) - from, levels[under]->measureHLSL(counting));
  for (const size_t level : {under + 1, levels.size() - 1}) {
    EXPECT_FALSE(generate(levels[level].get(), error)) << level;
    EXPECT_EQ(error, "Shade tree is too large") << level;
  }

  Util::CMemoryStream out(true);
  SL::serialNodePtr(out, levels[48]);
  CNodePtr back = read(out.getBuffer());
  ASSERT_TRUE(back);
  EXPECT_FALSE(generate(back.get(), error));
  EXPECT_EQ(error, "Shade tree is too large");

  // Emission alone stops as well, with the context marked.
  SL::CEmitContext context;
  EXPECT_TRUE(back->emitHLSL(context).empty());
  EXPECT_TRUE(context.tooLarge);
}

}  // namespace
