// The device calls: init codes, playing, stopping, mixing and handles, over a
// test output whose mixer the test renders by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio/bass.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/tests/audio_test_data.h"

using namespace AudioTest;

namespace {

const std::string kData = AUDIO_TEST_DATA;

// Output devices that do nothing by themselves: the test pulls the mix.
class CTestDriver : public Audio::IOutputDriver {
 public:
  struct Output : Audio::IOutput {
    void wake() override {}
    void halt() override {}
  };
  int devices = 1;
  int openResult = BASS_OK;
  int openedIndex = -2;
  Audio::CMixer* mixer = nullptr;

  int deviceCount() override { return devices; }
  int open(int index, uint32_t, Audio::CMixer& m, std::unique_ptr<Audio::IOutput>& out) override {
    openedIndex = index;
    if (openResult != BASS_OK) return openResult;
    mixer = &m;
    out = std::make_unique<Output>();
    return BASS_OK;
  }
  Samples render(size_t frames) {
    Samples out(frames * 2);
    mixer->render(out.data(), frames);
    return out;
  }
};

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { Audio::setOutputDriver(&driver); }
  void TearDown() override {
    BASS_Free();
    Audio::setOutputDriver(nullptr);
  }
  HSTREAM open(const char* name, DWORD flags = BASS_STREAM_PRESCAN) {
    return BASS_StreamCreateFile(FALSE, (kData + "/" + name + ".mp3").c_str(), 0, 0, flags);
  }
  Samples decoded(const char* name) { return decodeAll(open(name, BASS_STREAM_DECODE)); }
  CTestDriver driver;
};

TEST_F(DeviceTest, InitReportsWhyItFailed) {
  struct Case {
    int devices, openResult, device, code;
  };
  const Case cases[] = {
      {0, BASS_OK, -1, BASS_ERROR_DRIVER},  // no output device at all
      {1, BASS_OK, 2, BASS_ERROR_DEVICE},   // past the last device
      {1, BASS_OK, -2, BASS_ERROR_DEVICE},
      {1, BASS_ERROR_FORMAT, 1, BASS_ERROR_FORMAT},  // the device refuses the format
      {1, BASS_ERROR_MEM, -1, BASS_ERROR_MEM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.device);
    driver.devices = c.devices;
    driver.openResult = c.openResult;
    EXPECT_FALSE(BASS_Init(c.device, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  // The no-sound device is always there; a second init is refused.
  driver.devices = 0;
  EXPECT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_OK);
  EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  // Codes are per thread: another thread's last call succeeded.
  int other = -2;
  std::thread([&] {
    BASS_Start();
    other = BASS_ErrorGetCode();
  }).join();
  EXPECT_EQ(other, BASS_OK);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ALREADY);
  EXPECT_TRUE(BASS_Free());
  // Device numbers from 1 are the output devices; -1 is the default one.
  driver.devices = 2;
  driver.openResult = BASS_OK;
  EXPECT_TRUE(BASS_Init(2, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(driver.openedIndex, 1);
  EXPECT_TRUE(BASS_Free());
  EXPECT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
  EXPECT_EQ(driver.openedIndex, -1);
}

TEST_F(DeviceTest, StopThenPlayResumesAtTheSameSample) {
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  const Samples reference = decoded("stereo");
  HSTREAM s = open("stereo");
  Samples played;
  auto take = [&](size_t frames) {
    const Samples block = driver.render(frames);
    played.insert(played.end(), block.begin(), block.end());
  };
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_PLAYING);
  take(10000);
  EXPECT_TRUE(BASS_ChannelStop(s));
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), 10000u * 4);
  EXPECT_EQ(driver.render(777), Samples(777 * 2, 0));  // stopped: silence
  // BASS_Stop halts everything; play needs BASS_Start first.
  EXPECT_TRUE(BASS_Stop());
  EXPECT_FALSE(BASS_ChannelPlay(s, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_START);
  EXPECT_TRUE(BASS_Start());
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  take(reference.size() / 2 - 10000 + 5000);
  EXPECT_EQ(BASS_ChannelIsActive(s), BASS_ACTIVE_STOPPED);  // ended
  ASSERT_EQ(played.size(), reference.size() + 5000 * 2);
  EXPECT_TRUE(std::equal(reference.begin(), reference.end(), played.begin()));
  EXPECT_EQ(Samples(played.begin() + reference.size(), played.end()), Samples(5000 * 2, 0));
  // Restart plays from the first sample again.
  ASSERT_TRUE(BASS_ChannelPlay(s, TRUE));
  const Samples again = driver.render(1000);
  EXPECT_TRUE(std::equal(again.begin(), again.end(), reference.begin()));
}

TEST_F(DeviceTest, TwoStreamsAreSummedAndClipped) {
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  const Samples stereo = decoded("stereo"), mono = decoded("mono");
  HSTREAM a = open("stereo"), b = open("mono");
  ASSERT_TRUE(BASS_ChannelPlay(a, FALSE));
  ASSERT_TRUE(BASS_ChannelPlay(b, FALSE));
  const size_t frames = mono.size() + 1000;  // past the mono stream's end
  const Samples mixed = driver.render(frames);
  size_t clipped = 0;
  for (size_t i = 0; i < frames * 2; ++i) {
    const int sum = stereo[i] + (i / 2 < mono.size() ? mono[i / 2] : 0);
    const int expected = std::max(-32768, std::min(32767, sum));
    clipped += expected != sum;
    ASSERT_EQ(mixed[i], expected) << "sample " << i;
  }
  EXPECT_GT(clipped, 1000u);
  EXPECT_EQ(BASS_ChannelIsActive(b), BASS_ACTIVE_STOPPED);
  EXPECT_EQ(BASS_ChannelIsActive(a), BASS_ACTIVE_PLAYING);
  // A decoding stream cannot be played.
  HSTREAM d = open("mono", BASS_STREAM_DECODE);
  EXPECT_FALSE(BASS_ChannelPlay(d, FALSE));
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_DECODE);
}

TEST_F(DeviceTest, UnknownStaleAndOrphanedHandlesFailQuietly) {
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  HSTREAM freed = open("mono"), kept = open("mono");
  ASSERT_TRUE(BASS_StreamFree(freed));
  for (DWORD h : {DWORD(0), DWORD(12345678), DWORD(freed)}) {
    SCOPED_TRACE(h);
    EXPECT_FALSE(BASS_ChannelPlay(h, FALSE));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_ChannelStop(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_FALSE(BASS_StreamFree(h));
    EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_HANDLE);
    EXPECT_EQ(BASS_ChannelGetLength(h, BASS_POS_BYTE), ~QWORD(0));
  }
  ASSERT_TRUE(BASS_ChannelPlay(kept, FALSE));
  driver.render(100);
  // The device goes first; the stream's owner frees it later.
  EXPECT_TRUE(BASS_Free());
  EXPECT_FALSE(BASS_Free());
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  EXPECT_FALSE(BASS_StreamFree(kept));
  EXPECT_FALSE(BASS_ChannelStop(kept));
  EXPECT_FALSE(BASS_Stop());
  // A new device does not revive old handles.
  ASSERT_TRUE(BASS_Init(1, 44100, 0, nullptr, nullptr));
  EXPECT_FALSE(BASS_ChannelPlay(kept, FALSE));
  EXPECT_NE(open("mono"), kept);
}

TEST_F(DeviceTest, NoSoundDeviceAdvancesInRealTime) {
  driver.devices = 0;
  ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr));
  HSTREAM s = open("stereo");
  ASSERT_TRUE(BASS_ChannelPlay(s, FALSE));
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const double seconds = BASS_ChannelGetPosition(s, BASS_POS_BYTE) / 4.0 / 44100.0;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(seconds, 0.2);
  EXPECT_LE(seconds, elapsed + 0.05);
  EXPECT_TRUE(BASS_ChannelStop(s));
  const QWORD at = BASS_ChannelGetPosition(s, BASS_POS_BYTE);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), at);
}

}  // namespace
