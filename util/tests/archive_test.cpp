#include "util/archive.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Util::CSevenZipDecoder;
using TFiles = CSevenZipDecoder::TFiles;
using TBytes = std::vector<unsigned char>;

// A scratch directory of its own for each test, holding the source tree
// "src" and the archives made from it with the 7z command.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    m_dir = fs::path(MORVANE_TEST_TMP_DIR) / "archive" / name;
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "src");
  }

  // Writes src/relPath and remembers its bytes under its file name.
  void addFile(const std::string& relPath, const TBytes& bytes) {
    fs::path p = m_dir / "src" / relPath;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    m_expected[p.filename().string()] = bytes;
  }

  // Packs everything under src into name with the given 7z switches.
  std::string pack(const std::string& name, const std::string& switches) {
    std::string archive = (m_dir / name).string();
    std::string cmd =
        "cd '" + (m_dir / "src").string() + "' && 7z a -t7z -bd " + switches + " '" + archive + "' . > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return archive;
  }

  fs::path m_dir;
  TFiles m_expected;
};

// Deterministic bytes: compressible text-like runs mixed with noise.
TBytes makeBytes(size_t size, unsigned seed) {
  TBytes out(size);
  uint32_t x = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    out[i] =
        (x >> 28) < 12 ? static_cast<unsigned char>('a' + (i / 7 + seed) % 26) : static_cast<unsigned char>(x >> 16);
  }
  return out;
}

// Records every progress call; can stop after a given number of entries.
struct CRecorder : CSevenZipDecoder::ICallback {
  struct CCall {
    uint32_t index, count;
    float fraction;
  };
  bool onProgress(uint32_t index, uint32_t count, float fraction) override {
    calls.push_back({index, count, fraction});
    return !(fraction == 0.0f && index == stopAfter);
  }
  std::vector<CCall> calls;
  uint32_t stopAfter = ~0u;
};

// Runs a decode and returns its log.
std::string decodeLogged(const std::string& path, TFiles& result, bool& ok,
                         CSevenZipDecoder::ICallback* callback = nullptr) {
  ::testing::internal::CaptureStderr();
  ok = CSevenZipDecoder::decode(path, result, callback);
  return ::testing::internal::GetCapturedStderr();
}

// Overall progress as the loading dialog computes it rises steadily to 1.
void expectSteadyProgress(const std::vector<CRecorder::CCall>& calls, uint32_t count) {
  ASSERT_FALSE(calls.empty());
  float last = 0.0f;
  for (const auto& c : calls) {
    ASSERT_EQ(c.count, count);
    ASSERT_GE(c.fraction, 0.0f);
    ASSERT_LE(c.fraction, 1.0f);
    float overall = (c.fraction + float(c.index)) / float(c.count);
    ASSERT_GE(overall, last);
    last = overall;
  }
  EXPECT_EQ(calls.back().index, count);
  EXPECT_EQ(calls.back().fraction, 0.0f);
}

TEST_F(ArchiveTest, DecodesEveryMethodAndLayoutByteForByte) {
  addFile("empty.dat", {});
  addFile("big/large.bin", makeBytes(3 << 20, 7));
  for (int i = 0; i < 150; ++i) addFile("small/f" + std::to_string(i) + ".txt", makeBytes(i * 13 % 700, i));
  addFile("Readme.TXT", makeBytes(100, 1));
  addFile("readme.txt", makeBytes(50, 2));
  fs::create_directories(m_dir / "src" / "emptydir");

  struct CCase {
    const char* name;
    const char* switches;
  };
  const CCase cases[] = {
      {"lzma_solid", "-m0=LZMA -ms=on"},
      {"lzma_flat", "-m0=LZMA -ms=off"},
      {"lzma2_solid", "-m0=LZMA2 -ms=on"},
      {"lzma2_flat", "-m0=LZMA2 -ms=off"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string archive = pack(std::string(c.name) + ".7z", c.switches);
    TFiles result{{"stale", {1, 2, 3}}};
    CRecorder progress;
    bool ok = false;
    std::string log = decodeLogged(archive, result, ok, &progress);
    ASSERT_TRUE(ok) << log;
    EXPECT_TRUE(result == m_expected);
    expectSteadyProgress(progress.calls, uint32_t(m_expected.size()));
  }
}

TEST_F(ArchiveTest, OneLargeEntryReportsRisingFractions) {
  addFile("only.bin", makeBytes(2 << 20, 3));
  std::string archive = pack("one.7z", "-m0=LZMA");
  TFiles result;
  CRecorder progress;
  bool ok = false;
  decodeLogged(archive, result, ok, &progress);
  ASSERT_TRUE(ok);
  EXPECT_TRUE(result == m_expected);
  expectSteadyProgress(progress.calls, 1);
  // Many reports inside the entry, ending near its whole share.
  ASSERT_GT(progress.calls.size(), 50u);
  float maxFraction = 0.0f;
  for (const auto& c : progress.calls)
    if (c.index == 0) maxFraction = std::max(maxFraction, c.fraction);
  EXPECT_GT(maxFraction, 0.8f);
}

TEST_F(ArchiveTest, NamesOfExactly256AreAcceptedAndDirectoriesAreNotFiles) {
  std::string dir(200, 'd');
  addFile(dir + "/" + std::string(55, 'f'), makeBytes(10, 1));  // 256 characters
  fs::create_directories(m_dir / "src" / "sub" / "deeper");
  std::string archive = pack("ok.7z", "");
  TFiles result;
  bool ok = false;
  std::string log = decodeLogged(archive, result, ok);
  ASSERT_TRUE(ok) << log;
  EXPECT_TRUE(result == m_expected);
}

TEST_F(ArchiveTest, AnEmptyArchiveGivesAnEmptyMap) {
  // The 32-byte 7z signature header of an archive without entries.
  const unsigned char empty[32] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C, 0, 4, 0x8D, 0x9B, 0xD5, 0x0F};
  std::string archive = (m_dir / "empty.7z").string();
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(empty), sizeof empty);
  TFiles result{{"stale", {1}}};
  bool ok = false;
  std::string log = decodeLogged(archive, result, ok);
  ASSERT_TRUE(ok) << log;
  EXPECT_TRUE(result.empty());
}

TEST_F(ArchiveTest, StoppingAfterAnEntryKeepsWhatWasDecoded) {
  addFile("a.txt", makeBytes(300, 1));
  addFile("b.txt", makeBytes(300, 2));
  addFile("c.txt", makeBytes(300, 3));
  std::string archive = pack("abc.7z", "-ms=off");
  TFiles result;
  CRecorder progress;
  progress.stopAfter = 2;
  bool ok = false;
  decodeLogged(archive, result, ok, &progress);
  ASSERT_TRUE(ok);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_EQ(result["a.txt"], m_expected["a.txt"]);
  EXPECT_EQ(result["b.txt"], m_expected["b.txt"]);
}

TEST_F(ArchiveTest, FailuresLogTheirCodeAndLeaveTheResultAlone) {
  addFile("a/x.txt", makeBytes(2000, 1));
  addFile("y.txt", makeBytes(400000, 2));
  std::string valid = pack("valid.7z", "-ms=off");

  std::string longName = (m_dir / "long.7z").string();
  {
    fs::path src = m_dir / "src_long" / std::string(200, 'd') / std::string(56, 'f');  // 257
    fs::create_directories(src.parent_path());
    std::ofstream(src) << "x";
    std::string cmd = "cd '" + (m_dir / "src_long").string() + "' && 7z a -t7z -bd '" + longName + "' . > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::string duplicate = (m_dir / "dup.7z").string();
  {
    for (const char* d : {"a", "b"}) {
      fs::create_directories(m_dir / "src_dup" / d);
      std::ofstream(m_dir / "src_dup" / d / "x.txt") << d;
    }
    std::string cmd = "cd '" + (m_dir / "src_dup").string() + "' && 7z a -t7z -bd '" + duplicate + "' . > /dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  std::ifstream in(valid, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string truncated = (m_dir / "truncated.7z").string();
  std::ofstream(truncated, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  std::string damaged = (m_dir / "damaged.7z").string();
  {
    std::string d = bytes;
    for (size_t i = 200; i < 260; ++i) d[i] = char(d[i] ^ 0x5A);  // inside the first packed stream
    std::ofstream(damaged, std::ios::binary) << d;
  }
  // Stored without compression, a flipped byte is caught only by the
  // entry's checksum (the data follows the 32-byte signature header).
  std::string badChecksum = (m_dir / "bad_crc.7z").string();
  {
    std::string stored = pack("stored.7z", "-m0=Copy -ms=off");
    std::ifstream s(stored, std::ios::binary);
    std::string d((std::istreambuf_iterator<char>(s)), std::istreambuf_iterator<char>());
    d[40] = char(d[40] ^ 0x01);
    std::ofstream(badChecksum, std::ios::binary) << d;
  }
  // A compression method that the decoder does not implement.
  std::string deflate64 = pack("deflate64.7z", "-m0=Deflate64");
  std::string garbage = (m_dir / "garbage.7z").string();
  std::ofstream(garbage) << "this is not an archive at all, just some text\n";

  struct CCase {
    const char* name;
    std::string path;
    const char* log;
  };
  const CCase cases[] = {
      {"missing", (m_dir / "missing.7z").string(), "can not open input file\n"},
      {"name of 257", longName, "Seven zip : Filename is too long\nSeven zip : ERROR #6\n\n"},
      {"duplicate key", duplicate, "Seven zip : Filename duplicated is not supported !!\nSeven zip : ERROR #6\n\n"},
      {"truncated", truncated, "Seven zip : ERROR #6\n\n"},
      {"damaged data", damaged, "Seven zip : ERROR #1\n\n"},
      {"checksum mismatch", badChecksum, "Seven zip : ERROR #3\n\n"},
      {"unsupported method", deflate64, "Seven zip : ERROR #4\n\n"},
      {"garbage", garbage, "Seven zip : ERROR #6\n\n"},
      {"a directory", m_dir.string(), "can not open input file\n"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    TFiles result{{"kept", {9, 9}}};
    CRecorder progress;
    bool ok = true;
    EXPECT_EQ(decodeLogged(c.path, result, ok, &progress), c.log);
    EXPECT_FALSE(ok);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result["kept"], TBytes({9, 9}));
    if (c.log == std::string("can not open input file\n")) {
      EXPECT_TRUE(progress.calls.empty());
    }
  }
}

// Debian's libarchive 3.6 cannot decode PPMd behind the BCJ filter (the
// filter's output is cut short): such an archive must fail cleanly rather
// than hand back damaged entries.
TEST_F(ArchiveTest, PpmdBehindBcjFailsCleanly) {
  addFile("a.txt", makeBytes(300000, 4));
  addFile("b.bin", makeBytes(70000, 5));
  std::string archive = pack("bcj_ppmd.7z", "-m0=BCJ -m1=PPMd -ms=on");
  TFiles result{{"kept", {9, 9}}};
  bool ok = true;
  std::string log = decodeLogged(archive, result, ok);
  if (ok) {
    // A libarchive that decodes the pair must give every byte back.
    EXPECT_TRUE(result == m_expected);
    return;
  }
  EXPECT_NE(log.find("Seven zip : ERROR #"), std::string::npos) << log;
  ASSERT_EQ(result.size(), 1u);
  EXPECT_EQ(result["kept"], TBytes({9, 9}));
}

}  // namespace
