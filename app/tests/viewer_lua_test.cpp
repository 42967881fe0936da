// The viewer's configuration and Lua globals, through whole runs whose
// scripts report with messageBox.
#include <cstdio>
#include <fstream>

#include "app/tests/viewer_fixture.h"
#include "util/bitmap.h"

namespace AppTest {
namespace {

// A show whose init runs body and then stops at the first frame.
std::string stoppingShow(const std::string& body) { return show(body, "demoapi.stopDemo()"); }

// Each case goes through a whole run rather than a parser alone: the text is set, a show starts
// and stops, and the configuration is read from the viewer after run returns.
TEST_F(ViewerTest, ConfigurationKeysAndTheirDefaults) {
  struct TCase {
    const char* text;
    std::function<void(const TViewerConfig&)> check;
  };
  // The conversions pinned here: 800.9 is cut to 800, the string '640' becomes a number, and '2_0'
  // gives model 1 while '2_0 ' with its trailing space gives 0, as when the key is absent. A bloom
  // size of 1 is kept, but 300 and 0/0 both end as 256.
  const TCase cases[] = {
      {"",
       [](const TViewerConfig& c) {
         EXPECT_EQ(800, c.windowedMode.width);
         EXPECT_EQ(600, c.windowedMode.height);
         EXPECT_FALSE(c.fullscreen);
         EXPECT_EQ(0, c.pixelShaderModel);
         EXPECT_FLOAT_EQ(4.0f / 3.0f, c.aspectRatio);
         // The default field of view is 75 degrees, held in radians: 75 * pi / 180, about 1.309.
         EXPECT_FLOAT_EQ(75.0f * 0.017453292519943278f, c.fovRadians);
         EXPECT_EQ(256, c.bloomTextureSize);
         EXPECT_TRUE(c.soundEnabled);
       }},
      {"windowWidth = 800.9 PixelShaderModel = '2_0' bloom_filter_texture_size = 1",
       [](const TViewerConfig& c) {
         EXPECT_EQ(800, c.windowedMode.width);
         EXPECT_EQ(1, c.pixelShaderModel);
         EXPECT_EQ(1, c.bloomTextureSize);
       }},
      {"PixelShaderModel = '2_0 ' bloom_filter_texture_size = 300 soundEnabled = false "
       "fullScreenWidth = 1024 fullScreenHeight = 768 aspectRatio = fullScreenWidth / fullScreenHeight",
       [](const TViewerConfig& c) {
         EXPECT_EQ(0, c.pixelShaderModel);
         EXPECT_EQ(256, c.bloomTextureSize);
         EXPECT_FALSE(c.soundEnabled);
         EXPECT_FLOAT_EQ(1024.0f / 768.0f, c.aspectRatio);
       }},
      {"bloom_filter_texture_size = 0/0 windowWidth = '640'",
       [](const TViewerConfig& c) {
         EXPECT_EQ(256, c.bloomTextureSize);
         EXPECT_EQ(640, c.windowedMode.width);
       }},
  };
  for (const TCase& c : cases) {
    fresh();
    viewer->setConfigText(c.text);
    run(stoppingShow("if soundEnabled ~= nil then messageBox(tostring(soundEnabled), 'c', 0) end"));
    // The checks are shared lambdas that don't know their case, so the trace adds the
    // configuration text to their failures.
    SCOPED_TRACE(c.text);
    c.check(viewer->getConfig());
  }
}

// The chunk counts its own runs in a global. Two requires whose names differ only in case run it
// once (1), two dofiles run it again each time (3). A failed require is not remembered as loaded,
// so the second attempt fails with the same message.
TEST_F(ViewerTest, DofileAndRequireReadThroughTheProgramsFileAccess) {
  const std::string part = "count = (count or 0) + 1 return 'result'";
  viewer->addMemoryFile("part.lua", std::vector<uint8_t>(part.begin(), part.end()));
  run(
      stoppingShow("require('Part.lua') require('part.LUA') messageBox('require ' .. count, 'c', 0)\n"
                   "dofile('part.lua') dofile('part.lua') messageBox('dofile ' .. count, 'c', 0)\n"
                   "messageBox('results ' .. select('#', dofile('part.lua')), 'c', 0)\n"
                   "local ok, e = pcall(dofile, 'part.lua', 'extra') messageBox(tostring(ok), 'c', 0)\n"
                   "ok, e = pcall(dofile, 'missing.lua') messageBox(e, 'c', 0)\n"
                   "ok, e = pcall(require, 'missing.lua') ok, e = pcall(require, 'missing.lua') messageBox(e, 'c', 0)\n"
                   "messageBox('two args', 'c')"));
  // Six boxes for seven messageBox calls: the last one, with two arguments, shows nothing and
  // raises no error that reaches run.
  ASSERT_EQ(6u, platform.boxes.size());
  EXPECT_EQ("require 1", platform.boxes[0]);
  EXPECT_EQ("dofile 3", platform.boxes[1]);
  EXPECT_EQ("results 0", platform.boxes[2]);
  EXPECT_EQ("false", platform.boxes[3]);
  EXPECT_NE(std::string::npos, platform.boxes[4].find("unable to open file for reading:missing.lua"));
  EXPECT_NE(std::string::npos, platform.boxes[5].find("unable to open file for reading:missing.lua"));
}

// The configuration asks for 2_0 but the device offers 1.4, and the script is told ps_1_4. The
// caps must be set before run.
TEST_F(ViewerTest, DriverTypePixelShaderModelAndDevMode) {
  driver->caps.psMajor = 1;
  driver->caps.psMinor = 4;
  viewer->setConfigText("PixelShaderModel = '2_0'");
  run(
      stoppingShow("messageBox(getDriverType() .. ' ' .. getPixelShaderModel() .. ' ' .. tostring(isDevMode()), "
                   "'c', 0)"));
  EXPECT_EQ(std::vector<std::string>{"Direct3D ps_1_4 false"}, platform.boxes);

  // Before a driver exists (none handed over): a Lua error.
  fresh();
  // This replaces the viewer that fresh() gave a driver. The old viewer deletes that driver, so
  // the fixture's driver pointer must not be used from here on.
  viewer.reset(new CSceneViewer(platform));
  viewer->setConfigText("x = getDriverType()");
  EXPECT_EQ("Init error", runError(show("")));
  ASSERT_EQ(1u, platform.boxes.size());
  EXPECT_NE(std::string::npos, platform.boxes[0].find("the driver does not exist yet")) << platform.boxes[0];
}

TEST_F(ViewerTest, StartPerfGraphChecksAndTheGraphIsWrittenAtTheEnd) {
  struct TCase {
    const char* call;
    const char* error;  // "" accepted
  };
  // The extension is matched without regard to case and at the end of the whole path, so
  // 'dir.bmp/g' is refused. In Lua 0/0 is NaN, which fails every ordered comparison, and 1/0 is
  // infinity; both need refusing apart from plain range errors.
  const TCase cases[] = {
      {"startPerfGraph('g.BMP', 512, 256, 0.02, 100)", ""},
      {"startPerfGraph('g.png', 512, 256, 0.02, 100)", "Perf bitmap can only be saved in bmp format!"},
      {"startPerfGraph('g', 512, 256, 0.02, 100)", "Perf bitmap can only be saved in bmp format!"},
      {"startPerfGraph('dir.bmp/g', 512, 256, 0.02, 100)", "Perf bitmap can only be saved in bmp format!"},
      {"startPerfGraph('g.bmp', 10000, 256, 0.02, 100)", ""},
      {"startPerfGraph('g.bmp', 10001, 256, 0.02, 100)", "Invalid width"},
      {"startPerfGraph('g.bmp', 0/0, 256, 0.02, 100)", "Invalid width"},
      {"startPerfGraph('g.bmp', 5, 0, 0.02, 100)", "Invalid height"},
      {"startPerfGraph('g.bmp', 5, 5, 0, 100)", "Invalid delta time"},
      {"startPerfGraph('g.bmp', 5, 5, 1/0, 100)", "Invalid delta time"},
      {"startPerfGraph('g.bmp', 5, 5, 0.1, 0/0)", "Invalid max value"},
      {"startPerfGraph('g.bmp', 5, 5, 0.1, -1)", "Invalid max value"},
  };
  std::string body;
  // The pcall keeps a refusal from ending init, and each case shows exactly one box, so box i
  // belongs to case i.
  for (const TCase& c : cases)
    body +=
        std::string("do local ok, e = pcall(function() ") + c.call + " end) messageBox(ok and '' or e, 'c', 0) end\n";
  const std::string file = std::string(MORVANE_TEST_TMP_DIR) + "/perf_graph.bmp";
  // A graph left by an earlier run would otherwise satisfy the load at the end.
  std::remove(file.c_str());
  // The path is pasted into a quoted Lua string, so it must hold no quote or backslash.
  body += "startPerfGraph('" + file + "', 16, 8, 0.01, 20)\n";
  // This show never calls stopDemo: the pump answers true five times and the sixth call ends the
  // loop.
  driver->messagesBeforeQuit = 5;
  run(show(body));
  // This has to be an ASSERT, because the loop below indexes cases by box number.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), platform.boxes.size());
  for (size_t i = 0; i < platform.boxes.size(); ++i)
    EXPECT_NE(std::string::npos, platform.boxes[i].find(cases[i].error))
        << cases[i].call << " -> " << platform.boxes[i];
  Util::CBitmap bitmap;
  bitmap.loadFromFile(file);
  EXPECT_EQ(16u, bitmap.getWidth());
  EXPECT_EQ(8u, bitmap.getHeight());
}

}  // namespace
}  // namespace AppTest
