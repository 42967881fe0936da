// The show's music: sound start and end, loadMP3 / playMP3 / stopMP3 with
// sound on (the no-sound device natively) and off.
#include <lua.hpp>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "app/music.h"
#include "app/tests/viewer_fixture.h"
#include "util/lua_state.h"

namespace AppTest {

namespace {

const std::string kData = AUDIO_TEST_DATA;
const std::string kStereo = kData + "/stereo.mp3";

class MusicTest : public ViewerTest {
 protected:
  MusicTest() { setDemoMusic(&Music::demoMusic()); }
  ~MusicTest() override { setDemoMusic(nullptr); }

  void sound(bool on) { viewer->setConfigText(std::string("soundEnabled = ") + (on ? "true" : "false") + "\n"); }
  // The stream of the MP3 in global name, inside the run.
  HSTREAM handleOf(const char* name) {
    lua_State* L = viewer->getLuaState()->getStatePointer();
    lua_getglobal(L, name);
    auto* mp3 = dynamic_cast<CDemoPlayer::CMP3*>(viewer->getLuaState()->toRefCounted(-1));
    lua_pop(L, 1);
    return mp3 ? mp3->getHandle() : 0;
  }
  // A new viewer on a new driver, for the next case of a table.
  void freshViewer() {
    viewer.reset(new CSceneViewer(platform));
    driver = new CViewerDriver;
    viewer->setDriver(std::unique_ptr<Driver3D::IDriver>(driver));
    viewer->setKeyboardDevice(std::unique_ptr<Util::IKeyboardDevice>(new CTestKeyboard(keys)));
  }
  void lua(const std::string& text) { viewer->getLuaState()->runChunk(text, "test"); }
  // Runs a show that stops at its first frame, with hook called in that frame.
  void runOneFrame(const std::string& init, std::function<void()> hook) {
    viewer->setFrameHook([&](CSceneViewer&) {
      if (hook) hook();
      hook = nullptr;
    });
    run(show(init) + "demoapi.addEvent(0, 0, 100, {tick = function() demoapi.stopDemo() end})");
  }
};

TEST(MusicOffset, StartSecondsBecomeBytesWithoutOverflow) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  const struct {
    double seconds;
    uint64_t bytes;
  } cases[] = {{-5, 0},           {0, 0},
               {nan, 0},          {-inf, 0},
               {2, 88200},        {0.5, 22050},
               {1.99999, 88199},  {1e300, UINT64_MAX},
               {inf, UINT64_MAX}, {4.1e14, static_cast<uint64_t>(4.1e14 * 44100)}};
  for (const auto& c : cases) EXPECT_EQ(Music::startOffset(c.seconds), c.bytes) << c.seconds;
}

TEST_F(MusicTest, NoDeviceLogsTheReasonAndFallsBackToNoSound) {
  sound(true);
  testing::internal::CaptureStderr();
  bool started = false;
  runOneFrame("", [&] { started = viewer->getDemoPlayer()->isSoundStarted(); });
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(started);
  EXPECT_NE(log.find("Bass init failed : There is no available device driver... the device may already be in use. \n"
                     "Couldn't initialize, sound, defaulting to no sound\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(platform.boxes.empty());
}

TEST_F(MusicTest, StartTimesOpenTheStreamAtTheirByteOffset) {
  sound(true);
  QWORD whole = 0, fromTwo = 0, fromMinus = 0, expectedFromTwo = 0;
  runOneFrame("a = demoapi.loadMP3('" + kStereo + "'); b = demoapi.loadMP3('" + kStereo +
                  "', 2); c = demoapi.loadMP3('" + kStereo + "', -5)",
              [&] {
                whole = BASS_ChannelGetLength(handleOf("a"), BASS_POS_BYTE);
                fromTwo = BASS_ChannelGetLength(handleOf("b"), BASS_POS_BYTE);
                fromMinus = BASS_ChannelGetLength(handleOf("c"), BASS_POS_BYTE);
                HSTREAM direct = BASS_StreamCreateFile(FALSE, kStereo.c_str(), 88200, 0, BASS_STREAM_PRESCAN);
                expectedFromTwo = BASS_ChannelGetLength(direct, BASS_POS_BYTE);
                BASS_StreamFree(direct);
              });
  EXPECT_GT(whole, 0u);
  EXPECT_EQ(fromMinus, whole);
  EXPECT_EQ(fromTwo, expectedFromTwo);
  EXPECT_LT(fromTwo, whole);
}

TEST_F(MusicTest, PlayAfterStopResumesWhereTheStreamStopped) {
  sound(true);
  QWORD stoppedAt = 0, resumedAt = 0;
  DWORD activeAfterStop = 99, activeAfterPlay = 99;
  runOneFrame("m = demoapi.loadMP3('" + kStereo + "')", [&] {
    lua("demoapi.playMP3(m)");
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    lua("demoapi.stopMP3(m)");
    stoppedAt = BASS_ChannelGetPosition(handleOf("m"), BASS_POS_BYTE);
    activeAfterStop = BASS_ChannelIsActive(handleOf("m"));
    lua("demoapi.playMP3(m, 'ignored')");
    resumedAt = BASS_ChannelGetPosition(handleOf("m"), BASS_POS_BYTE);
    activeAfterPlay = BASS_ChannelIsActive(handleOf("m"));
  });
  EXPECT_GT(stoppedAt, 0u);
  EXPECT_GE(resumedAt, stoppedAt);
  EXPECT_EQ(activeAfterStop, BASS_ACTIVE_STOPPED);
  EXPECT_EQ(activeAfterPlay, BASS_ACTIVE_PLAYING);
}

TEST_F(MusicTest, FilesThatCannotBeOpenedAreLuaErrors) {
  for (const std::string& call :
       {"demoapi.loadMP3('" + kData + "/nothing.mp3')", "demoapi.loadMP3('" + kStereo + "', 1e6)",
        "demoapi.loadMP3('" + kStereo + "', 1/0)"}) {
    SCOPED_TRACE(call);
    sound(true);
    const std::string path = call.find("nothing") != std::string::npos ? kData + "/nothing.mp3" : kStereo;
    EXPECT_NE(runError(show(call)).find("Unable to load " + path), std::string::npos);
    freshViewer();
  }
}

TEST_F(MusicTest, SoundOffNeverTouchesTheFile) {
  sound(false);
  runOneFrame("m = demoapi.loadMP3('" + kData + "/nothing.mp3', 3); demoapi.playMP3(m); demoapi.stopMP3(m)",
              [&] { EXPECT_EQ(handleOf("m"), 0u); });
  EXPECT_TRUE(platform.boxes.empty()) << platform.boxes[0];
  EXPECT_FALSE(viewer->getDemoPlayer());
}

TEST_F(MusicTest, ArgumentsAreChecked) {
  const struct {
    const char* call;
    const char* text;
  } cases[] = {
      {"demoapi.playMP3(5)", "MP3"},
      {"demoapi.stopMP3({})", "MP3"},
      {"demoapi.playMP3()", "argument"},
      {"demoapi.stopMP3(demoapi.loadMP3('x.mp3'), 1)", "argument"},
      {"demoapi.loadMP3('x.mp3', 'soon')", "number"},
      {"demoapi.loadMP3(7 == 7)", "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    sound(false);
    bool done = false;
    std::string error;
    runOneFrame("", [&] {
      try {
        lua(c.call);
      } catch (const std::exception& e) {
        error = e.what();
      }
      done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    freshViewer();
  }
}

// A stream the script still holds when the player is gone is freed with the
// Lua state, after the device: no crash, no leak.
TEST_F(MusicTest, AStreamHeldToTheEndIsFreedAfterTheDevice) {
  sound(true);
  runOneFrame("kept = demoapi.loadMP3('" + kStereo + "'); demoapi.playMP3(kept)", nullptr);
  EXPECT_TRUE(platform.boxes.empty());
  EXPECT_EQ(BASS_ChannelIsActive(1), BASS_ACTIVE_STOPPED);
}

}  // namespace

}  // namespace AppTest
