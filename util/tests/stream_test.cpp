#include "util/stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "util/file_stream.h"
#include "util/memory_files.h"
#include "util/memory_stream.h"

using namespace Util;

namespace {

typedef std::vector<uint8_t> TBytes;

// A plain record referenced without class name.
struct CTestLeaf {
  uint8_t flag = 0;
  std::vector<float> samples;
  void serial(IMStream& s) {
    s.serial(flag);
    s.serialVector(samples);
  }
};

// A registered node with references to nodes (by class name) and to a leaf.
class CTestNode : public IStreamable {
 public:
  std::string name;
  int32_t value = 0;
  float weight = 0.25f;  // stored from version 2 on
  CTestNode* first = nullptr;
  CTestNode* second = nullptr;
  CTestLeaf* leaf = nullptr;

  std::string getClassName() const override { return "CTestNode"; }
  void serial(IMStream& s) override {
    s.serialTag(chunkTag("node"));
    int version = s.serialVersion(2);
    s.serialString(name);
    s.serial(value);
    if (version >= 2) s.serial(weight);
    s.serialPtr(first);
    s.serialPtr(second);
    s.serialTypedPtr(leaf);
  }
};

// Registered, streamable, but not a node.
class CTestOther : public IStreamable {
 public:
  std::string getClassName() const override { return "CTestOthr"; }
};

// The golden stored form of the graph
//   A = {"A", -1, 1.0, first B, second A, leaf L}
//   B = {"", 7, 0.5, first null, second A, leaf L}
//   L = {1, {2.0}}
// with the object identifiers 1 (A), 2 (B), 3 (L).
const TBytes kGraph = {
    1,    0,    0,    0,    0,   0,   0,   0,                              // 0: root reference, id 1, first occurrence
    9,    0,    0,    0,    'C', 'T', 'e', 's',  't', 'N', 'o', 'd', 'e',  // 8: class name
    'e',  'd',  'o',  'n',                                                 // 21: chunk tag "node", reversed
    2,                                                                     // 25: version
    1,    0,    0,    0,    'A',                                           // 26: name
    0xff, 0xff, 0xff, 0xff,                                                // 31: value -1
    0,    0,    0x80, 0x3f,                                                // 35: weight 1.0
    2,    0,    0,    0,    0,   0,   0,   0,                              // 39: A.first, id 2, first occurrence
    9,    0,    0,    0,    'C', 'T', 'e', 's',  't', 'N', 'o', 'd', 'e',  // 47: class name
    'e',  'd',  'o',  'n',  2,                                             // 60: tag, version
    0,    0,    0,    0,                                                   // 65: name ""
    7,    0,    0,    0,                                                   // 69: value 7
    0,    0,    0,    0x3f,                                                // 73: weight 0.5
    0,    0,    0,    0,    0,   0,   0,   0,                              // 77: B.first null
    1,    0,    0,    0,    0,   0,   0,   0,                              // 85: B.second, back to A
    3,    0,    0,    0,    0,   0,   0,   0,     // 93: B.leaf, id 3, first occurrence, no class
    1,                                            // 101: leaf flag
    1,    0,    0,    0,    0,   0,   0,   0x40,  // 102: samples {2.0}
    1,    0,    0,    0,    0,   0,   0,   0,     // 110: A.second, A itself
    3,    0,    0,    0,    0,   0,   0,   0,     // 118: A.leaf, shared with B
};
enum : size_t {
  kVersionA = 25,
  kNameLengthA = 26,
  kClassB = 51,
  kBLeafId = 93,
  kSampleCount = 102,
  kASecondId = 110,
};

class StreamTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    registerClass<CTestNode>("CTestNode");
    registerClass<CTestOther>("CTestOthr");
  }

  void TearDown() override { destroy(root); }

  static void destroy(CTestNode*& node) {
    std::set<CTestNode*> nodes;
    std::set<CTestLeaf*> leaves;
    std::function<void(CTestNode*)> collect = [&](CTestNode* n) {
      if (!n || !nodes.insert(n).second) return;
      if (n->leaf) leaves.insert(n->leaf);
      collect(n->first);
      collect(n->second);
    };
    collect(node);
    for (CTestNode* n : nodes) delete n;
    for (CTestLeaf* l : leaves) delete l;
    node = nullptr;
  }

  static CTestNode* makeGraph() {
    auto* a = new CTestNode;
    auto* b = new CTestNode;
    auto* leaf = new CTestLeaf{1, {2.0f}};
    a->name = "A";
    a->value = -1;
    a->weight = 1.0f;
    a->first = b;
    a->second = a;
    a->leaf = leaf;
    b->value = 7;
    b->weight = 0.5f;
    b->second = a;
    b->leaf = leaf;
    return a;
  }

  static void expectGraph(const CTestNode* a) {
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->name, "A");
    EXPECT_EQ(a->value, -1);
    EXPECT_EQ(a->weight, 1.0f);
    EXPECT_EQ(a->second, a);
    const CTestNode* b = a->first;
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(b->name, "");
    EXPECT_EQ(b->value, 7);
    EXPECT_EQ(b->weight, 0.5f);
    EXPECT_EQ(b->first, nullptr);
    EXPECT_EQ(b->second, a);
    ASSERT_NE(a->leaf, nullptr);
    EXPECT_EQ(b->leaf, a->leaf);
    EXPECT_EQ(a->leaf->flag, 1);
    EXPECT_EQ(a->leaf->samples, std::vector<float>{2.0f});
  }

  // The written bytes with each object's address identifier replaced by the
  // small identifier the golden form uses.
  static TBytes canonical(TBytes bytes, const CTestNode* a) {
    const std::pair<uint64_t, uint64_t> ids[] = {
        {IMStream::objectId(a), 1}, {IMStream::objectId(a->first), 2}, {IMStream::objectId(a->leaf), 3}};
    for (size_t i = 0; i + 8 <= bytes.size(); ++i)
      for (const auto& id : ids)
        if (std::memcmp(&bytes[i], &id.first, 8) == 0) std::memcpy(&bytes[i], &id.second, 8);
    return bytes;
  }

  static TBytes writeToMemory(CTestNode* a) {
    CMemoryStream out(true);
    out.serialPtr(a);
    TBytes bytes;
    out.swapBuffer(bytes);
    return bytes;
  }

  static TBytes readFile(const char* name) {
    TBytes bytes;
    if (std::FILE* f = std::fopen(name, "rb")) {
      int c;
      while ((c = std::fgetc(f)) != EOF) bytes.push_back(uint8_t(c));
      std::fclose(f);
    }
    return bytes;
  }

  static void writeFile(const char* name, const TBytes& bytes) {
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }

  CTestNode* root = nullptr;
};

TEST_F(StreamTest, WritingTheGraphGivesTheGoldenBytes) {
  root = makeGraph();
  EXPECT_EQ(canonical(writeToMemory(root), root), kGraph);
}

TEST_F(StreamTest, GraphRoundTripsThroughMemoryStream) {
  CMemoryStream in(false);
  TBytes bytes = kGraph;
  in.swapBuffer(bytes);
  in.serialPtr(root);
  EXPECT_EQ(in.getPos(), kGraph.size());
  expectGraph(root);
  EXPECT_EQ(canonical(writeToMemory(root), root), kGraph);
}

TEST_F(StreamTest, GraphRoundTripsThroughDiskFile) {
  root = makeGraph();
  {
    CFileStream out;
    out.open("stream_graph.bin", true);
    out.serialPtr(root);
  }
  EXPECT_EQ(canonical(readFile("stream_graph.bin"), root), kGraph);
  destroy(root);

  CFileStream in;
  in.open("stream_graph.bin", false);
  EXPECT_FALSE(in.isMemoryFile());
  EXPECT_EQ(in.getSize(), kGraph.size());
  in.serialPtr(root);
  EXPECT_EQ(in.getPos(), kGraph.size());
  expectGraph(root);
  std::remove("stream_graph.bin");
}

TEST_F(StreamTest, GraphReadsFromMemoryFileByKey) {
  registerMemoryFile("stream_graph_mem.bin", &kGraph);
  CFileStream in;
  in.open("data\\Graphs\\Stream_Graph_MEM.BIN", false);
  EXPECT_TRUE(in.isMemoryFile());
  in.serialPtr(root);
  expectGraph(root);
  g_memoryFiles.erase("stream_graph_mem.bin");
}

TEST_F(StreamTest, VersionOneLayoutKeepsDefaultsOfNewerFields) {
  // A version-1 node has no weight.
  // The golden node up to its name, then value 5 and three null references.
  TBytes bytes(kGraph.begin(), kGraph.begin() + kNameLengthA + 5);
  bytes[kVersionA] = 1;
  bytes.resize(bytes.size() + 4 + 3 * 8, 0);
  bytes[kNameLengthA + 5] = 5;
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  in.serialPtr(root);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->value, 5);
  EXPECT_EQ(root->weight, 0.25f);
  EXPECT_EQ(root->first, nullptr);
  EXPECT_EQ(in.getRemaining(), 0u);
}

// Each case patches the golden bytes and reads them as a node graph.
TEST_F(StreamTest, CorruptOrForeignDataThrowsClearErrors) {
  struct Case {
    const char* what;
    size_t offset;
    TBytes patch;
    size_t truncateTo;  // 0: keep the whole buffer
    const char* message;
  };
  const Case cases[] = {
      {"newer version", kVersionA, {3}, 0, "Version in file greater than max supported version"},
      {"truncated", 0, {}, kGraph.size() - 1, "Trying to read past the end of a memory stream"},
      {"unknown class", kClassB + 8, {'X'}, 0, "Unknow class :CTestNodX"},
      {"class of another kind",
       kClassB + 5,
       {'O', 't', 'h', 'r'},
       0,
       "Object reference of class CTestOthr where (anonymous namespace)::CTestNode is expected"},
      {"node id where a leaf is expected",
       kBLeafId,
       {2},
       0,
       "Object reference of class CTestNode where (anonymous namespace)::CTestLeaf is expected"},
      {"leaf id where a node is expected",
       kASecondId,
       {3},
       0,
       "Object reference of class (anonymous namespace)::CTestLeaf where (anonymous namespace)::CTestNode is "
       "expected"},
      {"string length beyond the data",
       kNameLengthA,
       {0x00, 0xff, 0xff, 0xff},
       0,
       "corrupt stream: 4294967040 bytes announced at position 30, only 96 left"},
      {"vector count beyond the data",
       kSampleCount,
       {0, 0, 0, 0x40},
       0,
       "corrupt stream: 4294967296 bytes announced at position 106, only 20 left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBytes bytes = kGraph;
    std::copy(c.patch.begin(), c.patch.end(), bytes.begin() + c.offset);
    if (c.truncateTo) bytes.resize(c.truncateTo);
    CMemoryStream in(false);
    in.swapBuffer(bytes);
    try {
      in.serialPtr(root);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    destroy(root);  // whatever was read belongs to the root pointer
  }

  TBytes bytes = kGraph;
  bytes[kVersionA] = 3;
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  EXPECT_THROW(in.serialPtr(root), EVersionException);
}

TEST_F(StreamTest, TruncatedFilesThrowAndLogTheEndPosition) {
  TBytes truncated(kGraph.begin(), kGraph.end() - 1);
  writeFile("stream_truncated.bin", truncated);
  registerMemoryFile("stream_truncated_mem.bin", &truncated);
  const struct {
    const char* name;
    const char* log;
    const char* message;
  } cases[] = {
      // A disk file reports where the failed read left it, a memory file
      // where the read would have ended.
      {"stream_truncated.bin", "End of file reached : pos after = 125\n",
       "end of file while reading!! : stream_truncated.bin"},
      {"stream_truncated_mem.bin", "End of file reached : pos after = 126\n",
       "end of file while reading!! : stream_truncated_mem.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CFileStream in;
    in.open(c.name, false);
    ::testing::internal::CaptureStderr();
    try {
      in.serialPtr(root);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
    destroy(root);
  }
  g_memoryFiles.erase("stream_truncated_mem.bin");
  std::remove("stream_truncated.bin");
}

TEST_F(StreamTest, CorruptLengthInDiskFileIsCheckedAgainstFileSize) {
  TBytes bytes = kGraph;
  bytes[kNameLengthA + 3] = 0x7f;
  writeFile("stream_corrupt.bin", bytes);
  CFileStream in;
  in.open("stream_corrupt.bin", false);
  try {
    in.serialPtr(root);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "corrupt stream: 2130706433 bytes announced at position 30, only 96 left");
  }
  std::remove("stream_corrupt.bin");
}

// Stored form of each primitive encoding, written and read back.
TEST(StreamEncoding, PrimitivesHaveTheirFixedBytes) {
  auto value = [](auto v) {
    return [v](IMStream& s) {
      decltype(v) x = s.isReading() ? decltype(v){} : v;
      s.serial(x);
      EXPECT_EQ(x, v);
    };
  };
  auto text = [](const char* t) {
    return [t](IMStream& s) {
      std::string x = s.isReading() ? "junk" : t;
      s.serialString(x);
      EXPECT_EQ(x, t);
    };
  };
  enum ETestEnum { kZero, kOne, kTwo };
  const struct {
    const char* what;
    std::function<void(IMStream&)> serial;
    TBytes bytes;
  } cases[] = {
      {"int32", value(int32_t(-2)), {0xfe, 0xff, 0xff, 0xff}},
      {"uint32", value(uint32_t(0x01020304)), {4, 3, 2, 1}},
      {"enumeration", value(kTwo), {2, 0, 0, 0}},
      {"float", value(1.0f), {0, 0, 0x80, 0x3f}},
      {"bool", value(true), {1}},
      {"byte", value(uint8_t(200)), {200}},
      {"version", [](IMStream& s) { EXPECT_EQ(s.serialVersion(5), 5); }, {5}},
      {"chunk tag", [](IMStream& s) { s.serialTag(chunkTag("scne")); }, {'e', 'n', 'c', 's'}},
      {"empty string", text(""), {0, 0, 0, 0}},
      {"string", text("ab"), {2, 0, 0, 0, 'a', 'b'}},
      {"null reference",
       [](IMStream& s) {
         static CTestNode stale;  // reading must overwrite what the pointer held
         CTestNode* p = s.isReading() ? &stale : nullptr;
         s.serialPtr(p);
         EXPECT_EQ(p, nullptr);
       },
       {0, 0, 0, 0, 0, 0, 0, 0}},
      {"float vector",
       [](IMStream& s) {
         std::vector<float> v;
         if (!s.isReading()) v = {1.0f, -2.0f};
         s.serialVector(v);
         EXPECT_EQ(v, (std::vector<float>{1.0f, -2.0f}));
       },
       {2, 0, 0, 0, 0, 0, 0x80, 0x3f, 0, 0, 0, 0xc0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CMemoryStream out(true);
    c.serial(out);
    TBytes bytes;
    out.swapBuffer(bytes);
    EXPECT_EQ(bytes, c.bytes);
    CMemoryStream in(false);
    in.swapBuffer(bytes);
    c.serial(in);
    EXPECT_EQ(in.getRemaining(), 0u);
  }

  // A stored bool byte other than 0 or 1 (damaged data) reads as a proper true.
  CMemoryStream in(false);
  TBytes bytes = {2};
  in.swapBuffer(bytes);
  bool flag = false;
  in.serial(flag);
  EXPECT_EQ(int(flag), 1);
}

TEST(StreamEncoding, VersionByteIsCheckedAgainstTheMaximum) {
  const struct {
    uint8_t stored;
    int max;
    bool accepted;
  } cases[] = {{2, 2, true}, {3, 2, false}, {0, 0, true}, {1, 0, false}, {255, 255, true}, {255, 254, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.stored) << " / " << c.max);
    TBytes bytes{c.stored};
    CMemoryStream in(false);
    in.swapBuffer(bytes);
    if (c.accepted) {
      EXPECT_EQ(in.serialVersion(c.max), c.stored);
    } else {
      try {
        in.serialVersion(c.max);
        ADD_FAILURE() << "no exception";
      } catch (const EVersionException& e) {
        EXPECT_STREQ(e.what(), "Version in file greater than max supported version");
      }
    }
  }
}

TEST(MemoryStream, ReadsUpToTheLastByteAndNotBeyond) {
  TBytes bytes{1, 2, 3};
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  uint8_t buf[3];
  in.serial(buf, 3);
  EXPECT_EQ(in.getPos(), 3u);
  EXPECT_THROW(in.serial(buf, 1), std::runtime_error);
  in.seek(1);
  try {
    in.serial(buf, SIZE_MAX);  // a huge count must not wrap the bound check
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Trying to read past the end of a memory stream");
  }
  in.seek(10);  // beyond the end: nothing left
  EXPECT_EQ(in.getRemaining(), 0u);
  EXPECT_THROW(in.serial(buf, 1), std::runtime_error);
}

TEST(MemoryStream, WritingReportsByteCountAndOverwritesAfterSeek) {
  CMemoryStream out(true);
  uint32_t v = 0x11223344;
  out.serial(v);
  out.serial(v);
  EXPECT_EQ(out.getPos(), 8u);
  out.seek(2);
  uint8_t b = 0xaa;
  out.serial(b);
  EXPECT_EQ(out.getPos(), 8u);  // overwriting does not shrink
  out.seek(10);                 // writing beyond the end leaves zeros between
  out.serial(b);
  EXPECT_EQ(out.getBuffer(), (TBytes{0x44, 0x33, 0xaa, 0x11, 0x44, 0x33, 0x22, 0x11, 0, 0, 0xaa}));
}

TEST(MemoryStream, ResetForgetsObjectIdentifiers) {
  CTestLeaf leaf{4, {}};
  CTestLeaf* p = &leaf;
  CMemoryStream out(true);
  out.serialTypedPtr(p);
  out.serialTypedPtr(p);
  EXPECT_EQ(out.getPos(), 8u + 5u + 8u);  // in full once, then the identifier alone
  EXPECT_NE(out.findObjectById(IMStream::objectId(p)), nullptr);
  out.reset(true);
  EXPECT_EQ(out.getPos(), 0u);
  EXPECT_EQ(out.findObjectById(IMStream::objectId(p)), nullptr);
  out.serialTypedPtr(p);
  EXPECT_EQ(out.getPos(), 8u + 5u);
}

TEST(StreamObjectMap, LookupInsertsOnceAndFindSeesIt) {
  CMemoryStream s(false);
  EXPECT_EQ(s.findObjectById(42), nullptr);
  bool inserted = false;
  CStreamObject& entry = s.lookupObjectId(42, inserted);
  EXPECT_TRUE(inserted);
  CTestLeaf leaf;
  entry.set(&leaf);
  EXPECT_EQ(&s.lookupObjectId(42, inserted), &entry);
  EXPECT_FALSE(inserted);
  ASSERT_NE(s.findObjectById(42), nullptr);
  EXPECT_EQ(s.findObjectById(42)->get<CTestLeaf>(), &leaf);
  EXPECT_THROW(s.findObjectById(42)->get<CTestNode>(), std::runtime_error);
}

}  // namespace
