// The launcher's configuration text, multisample choice, alpha runs and the
// loading thread's work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/launch/alpha_runs.h"
#include "app/launch/launcher_choices.h"
#include "app/launch/loading.h"

using namespace App;

namespace {

const std::string kFixedHead =
    "windowWidth = 800\nwindowHeight = 600\nmultiSampleCount = 4\nfullScreenWidth = 1280\nfullScreenHeight = 1024\n";

TEST(ConfigText, EveryAspectChoiceAndMusicOff) {
  struct Case {
    int32_t aspect;
    bool fullscreen, music;
    const char* tail;
  };
  const Case cases[] = {
      {0, true, true,
       "fullscreen = true\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\n"
       "aspectRatio = fullScreenWidth / fullScreenHeight\nPixelShaderModel=\"2_0\"\n"},
      {1, false, true,
       "fullscreen = false\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\n"
       "aspectRatio = 4 / 3\nPixelShaderModel=\"2_0\"\n"},
      {2, true, false,
       "fullscreen = true\nmusicOn = false\nsoundEnabled = false\nwriteShaderCache = false\n"
       "aspectRatio = 16 / 9\nPixelShaderModel=\"2_0\"\n"},
      {3, true, true,
       "fullscreen = true\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\n"
       "aspectRatio = 16 / 10\nPixelShaderModel=\"2_0\"\n"},
      {4, true, true,
       "fullscreen = true\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\n"
       "aspectRatio = 15 / 10\nPixelShaderModel=\"2_0\"\n"},
      // No selection in the combo box (CB_ERR) and any other value: no aspect line.
      {-1, true, true,
       "fullscreen = true\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\nPixelShaderModel=\"2_0\"\n"},
      {5, true, true,
       "fullscreen = true\nmusicOn = true\nsoundEnabled = true\nwriteShaderCache = false\nPixelShaderModel=\"2_0\"\n"},
  };
  for (const Case& c : cases) {
    TLauncherChoices choices;
    choices.aspectChoice = c.aspect;
    choices.fullscreen = c.fullscreen;
    choices.music = c.music;
    choices.screenWidth = 1280;
    choices.screenHeight = 1024;
    choices.multiSampleCount = 4;
    EXPECT_EQ(buildConfigText(choices), kFixedHead + c.tail) << c.aspect;
  }
}

TEST(ConfigText, DefaultsAreTheLaunchersFirstState) {
  const TLauncherChoices c;
  EXPECT_EQ(c.screenWidth, 1024u);
  EXPECT_EQ(c.screenHeight, 768u);
  EXPECT_TRUE(c.music);
  EXPECT_FALSE(c.fullscreen);
  EXPECT_EQ(c.multiSampleCount, 0u);
}

TEST(Multisample, RefillKeepsOrLowersTheCount) {
  struct Case {
    std::vector<uint32_t> types;
    uint32_t current, expected;
  };
  const Case cases[] = {
      {{0, 2, 4, 8}, 4, 4}, {{0, 4}, 8, 4}, {{0, 2, 4}, 3, 2}, {{0}, 16, 0}, {{}, 4, 4}, {{2, 4}, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(keepOrLowerMultisample(c.types, c.current), c.expected) << c.current;
  EXPECT_EQ(multisampleName(0), "None");
  EXPECT_EQ(multisampleName(4), "4 samples");
  uint32_t w = 0, h = 0;
  EXPECT_TRUE(parseResolution("1024 x 768", w, h));
  EXPECT_EQ(w * 10000 + h, 1024u * 10000 + 768u);
  EXPECT_FALSE(parseResolution("wide", w, h));
}

// A picture as a DIB: pixels given top row first, stored in the given row order
// with rows padded to stride.
struct Picture {
  std::vector<uint8_t> bytes;
  TDibPixels dib;
  Picture(const std::vector<std::string>& rows, bool bottomUp, size_t pad = 0) {
    const int32_t w = static_cast<int32_t>(rows[0].size()), h = static_cast<int32_t>(rows.size());
    const size_t stride = static_cast<size_t>(w) * 4 + pad;
    bytes.assign(stride * rows.size(), 0x55);
    for (size_t y = 0; y < rows.size(); ++y) {
      uint8_t* row = bytes.data() + (bottomUp ? rows.size() - 1 - y : y) * stride;
      for (int32_t x = 0; x < w; ++x) row[x * 4 + 3] = rows[y][x] == '#' ? 255 : rows[y][x] == '+' ? 254 : 10;
    }
    dib = {bytes.data(), w, bottomUp ? h : -h, 32, stride, bytes.size()};
  }
};

std::vector<std::string> render(const std::vector<TRunRect>& runs, int w, int h) {
  std::vector<std::string> out(h, std::string(w, '.'));
  for (const TRunRect& r : runs) {
    EXPECT_EQ(r.bottom, r.top + 1);
    for (int x = r.left; x < r.right; ++x) out[r.top][x] = '#';
  }
  return out;
}

TEST(AlphaRuns, BothRowOrdersAndPaddedRowsGiveThePicture) {
  const std::vector<std::string> rows = {"..##..#", "#######", "...+...", "......."};
  const std::vector<std::string> expected = {"..##..#", "#######", "...#...", "......."};
  for (bool bottomUp : {true, false})
    for (size_t pad : {0, 4, 12}) {
      Picture p(rows, bottomUp, pad);
      std::vector<TRunRect> runs;
      ASSERT_TRUE(findOpaqueRuns(p.dib, 254, runs));
      EXPECT_EQ(runs.size(), 4u);
      EXPECT_EQ(render(runs, 7, 4), expected) << bottomUp << " " << pad;
      // The first rectangle is the top row's first run.
      EXPECT_EQ(runs[0].left, 2);
      EXPECT_EQ(runs[0].top, 0);
    }
  // Threshold 255 leaves out the 254 pixel.
  Picture p(rows, true);
  std::vector<TRunRect> runs;
  ASSERT_TRUE(findOpaqueRuns(p.dib, 255, runs));
  EXPECT_EQ(runs.size(), 3u);
}

TEST(AlphaRuns, OtherDepthsAndShortBuffersGiveNoRegion) {
  Picture p({"####", "####"}, true);
  std::vector<TRunRect> runs;
  TDibPixels d = p.dib;
  d.bitsPerPixel = 24;
  EXPECT_FALSE(findOpaqueRuns(d, 254, runs));
  d = p.dib;
  d.size -= 1;  // the last row would run past the buffer
  EXPECT_FALSE(findOpaqueRuns(d, 254, runs));
  d = p.dib;
  d.stride = 8;  // rows narrower than their pixels
  EXPECT_FALSE(findOpaqueRuns(d, 254, runs));
  EXPECT_TRUE(runs.empty());
}

// The loading thread's work on archives made by 7z.
class Loading : public ::testing::Test {
 protected:
  std::filesystem::path dir = std::filesystem::path(MORVANE_TEST_TMP_DIR) / "loading";
  std::map<std::string, std::vector<unsigned char>> got;
  void SetUp() override {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "src");
    resetLoading();
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(dir / "src" / name) << text; }
  std::string pack(const std::string& files) {
    const std::string archive = (dir / "demo.packed").string();
    std::string cmd = "cd '" + (dir / "src").string() + "' && 7z a -t7z -bd -m0=LZMA2 '" + archive + "' " + files +
                      " >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return archive;
  }
  void load(const std::string& path) {
    loadPackedFile(path,
                   [&](const std::string& name, std::vector<unsigned char>& bytes) { got[name] = std::move(bytes); });
    EXPECT_TRUE(g_loadDone.load(std::memory_order_acquire));
  }
};

TEST_F(Loading, EntriesReachTheSinkAndProgressEndsAtOne) {
  write("a.txt", "alpha");
  write("B.lua", std::string(100000, 'b'));
  load(pack("a.txt B.lua"));
  EXPECT_EQ(g_loadError, "");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::string(got["a.txt"].begin(), got["a.txt"].end()), "alpha");
  EXPECT_EQ(got["B.lua"].size(), 100000u);
  EXPECT_FLOAT_EQ(g_loadProgress.load(), 1.0f);
}

TEST_F(Loading, FailuresGiveTheirTexts) {
  load((dir / "demo.packed").string());
  EXPECT_EQ(g_loadError, "Couldn't find " + (dir / "demo.packed").string());
  resetLoading();
  write("x.txt", "x");
  std::string archive = pack("x.txt");
  std::filesystem::resize_file(archive, 20);
  load(archive);
  EXPECT_EQ(g_loadError, "Unable to decode packed file " + archive);
  EXPECT_TRUE(got.empty());
}

TEST_F(Loading, ASinkThatThrowsEndsTheLoadingWithItsText) {
  write("a.txt", "alpha");
  const std::string archive = pack("a.txt");
  loadPackedFile(archive, [](const std::string&, std::vector<unsigned char>&) { throw std::runtime_error("no room"); });
  EXPECT_TRUE(g_loadDone.load());
  EXPECT_EQ(g_loadError, "no room");
}

}  // namespace
