// Decoding through the layer's streams, compared with lame's own decode.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/bass.h"
#include "audio/tests/audio_test_data.h"

using namespace AudioTest;

namespace {

const std::string kData = AUDIO_TEST_DATA;

uint64_t fileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// The no-sound device for decoding streams.
class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(BASS_Init(0, 44100, 0, nullptr, nullptr)); }
  void TearDown() override { BASS_Free(); }
};

struct Tone {
  const char* name;
  int channels;
};
const Tone kTones[] = {{"stereo", 2}, {"mono", 1}};

TEST_F(StreamTest, DecodeEqualsLameDecodeAndPrescanGivesExactLength) {
  for (const Tone& tone : kTones) {
    SCOPED_TRACE(tone.name);
    HSTREAM s = BASS_StreamCreateFile(FALSE, (kData + "/" + tone.name + ".mp3").c_str(), 0, 0,
                                      BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    const Samples ours = decodeAll(s);
    const Samples lame = readRaw(kData + "/" + tone.name + ".lame.raw");
    ASSERT_FALSE(lame.empty());
    EXPECT_EQ(length, ours.size() * sizeof(int16_t));
    EXPECT_EQ(BASS_ChannelGetPosition(s, BASS_POS_BYTE), length);
    // Both drop the encoder delay; the shift is what remains between them.
    const Alignment a = align(lame, ours, tone.channels, 0, 2400);
    EXPECT_LE(a.maxDiff, 1) << "shift " << a.shift;
    EXPECT_GE(a.overlap + 2400, lame.size() / tone.channels);
    EXPECT_EQ(BASS_ChannelGetData(s, nullptr, 0), 0u);
    EXPECT_TRUE(BASS_StreamFree(s));
  }
}

TEST_F(StreamTest, StreamStartsAtTheByteOffsetAndEndsAtTheLength) {
  const std::string path = kData + "/stereo.mp3";
  const uint64_t size = fileSize(path);
  HSTREAM whole = BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
  const Samples all = decodeAll(whole);
  // 128 kbit/s: 16000 bytes a second, 1152 frames per MPEG frame.
  struct Window {
    uint64_t offset, length;
  };
  for (const Window w : {Window{88200, 0}, Window{16000, 32000}}) {
    SCOPED_TRACE(w.offset);
    HSTREAM part =
        BASS_StreamCreateFile(FALSE, path.c_str(), w.offset, w.length, BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
    ASSERT_NE(part, 0u) << BASS_ErrorGetCode();
    const Samples ours = decodeAll(part);
    const double bytes = static_cast<double>(w.length ? w.length : size - w.offset);
    EXPECT_NEAR(ours.size() / 2.0, bytes / 16000.0 * 44100.0, 2 * 1152.0);
    EXPECT_EQ(BASS_ChannelGetLength(part, BASS_POS_BYTE), ours.size() * sizeof(int16_t));
    // After the first frames (silent or settling: their bit reservoir lies
    // before the offset) the samples are those of the whole file, offset /
    // 16000 seconds in, less the encoder delay the whole file's decode drops.
    const long skip = 4 * 1152, encoderDelay = 576 + 529;
    const Samples tail(ours.begin() + 2 * skip, ours.end() - 2 * 1152);
    const long expected = static_cast<long>(w.offset / 16000.0 * 44100) - encoderDelay + skip;
    const Alignment a = align(all, tail, 2, expected, 1152);
    EXPECT_EQ(a.maxDiff, 0) << "shift " << a.shift;
  }
  // Past the end of the file there is no stream.
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, path.c_str(), size + 10, 0, BASS_STREAM_DECODE), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_FILEFORM);
}

TEST_F(StreamTest, FailuresGiveTheirCodes) {
  struct Case {
    std::string path;
    int code;
  };
  for (const Case& c : {Case{kData + "/missing.mp3", BASS_ERROR_FILEOPEN},
                        Case{kData + "/text.mp3", BASS_ERROR_FILEFORM}, Case{kData, BASS_ERROR_FILEOPEN}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, c.path.c_str(), 0, 0, BASS_STREAM_PRESCAN), 0u);
    EXPECT_EQ(BASS_ErrorGetCode(), c.code);
  }
  // Memory streams need their length.
  static const uint8_t bytes[4] = {};
  EXPECT_EQ(BASS_StreamCreateFile(TRUE, bytes, 0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_ILLPARAM);
  BASS_Free();
  EXPECT_EQ(BASS_StreamCreateFile(FALSE, (kData + "/mono.mp3").c_str(), 0, 0, 0), 0u);
  EXPECT_EQ(BASS_ErrorGetCode(), BASS_ERROR_INIT);
  BASS_Init(0, 44100, 0, nullptr, nullptr);
}

TEST_F(StreamTest, FileNamesGoThroughTheHostPathMapping) {
  // Natively the mapping turns backslashes into slashes.
  HSTREAM s = BASS_StreamCreateFile(FALSE, (kData + "\\mono.mp3").c_str(), 0, 0, 0);
  EXPECT_NE(s, 0u) << BASS_ErrorGetCode();
}

TEST_F(StreamTest, MemoryStreamDecodesLikeTheFile) {
  std::vector<uint8_t> bytes;
  if (std::FILE* f = std::fopen((kData + "/mono.mp3").c_str(), "rb")) {
    int c;
    while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }
  HSTREAM fromFile = BASS_StreamCreateFile(FALSE, (kData + "/mono.mp3").c_str(), 0, 0, BASS_STREAM_DECODE);
  HSTREAM fromMemory = BASS_StreamCreateFile(TRUE, bytes.data(), 0, bytes.size(), BASS_STREAM_DECODE);
  ASSERT_NE(fromMemory, 0u);
  EXPECT_EQ(decodeAll(fromFile), decodeAll(fromMemory));
}

}  // namespace

namespace {

// Magnitudes (dB relative to the strongest bin) of a Blackman-Harris window
// (sidelobes below -92 dB) of n = power-of-two samples from at.
std::vector<double> spectrumDb(const Samples& s, size_t at, size_t n) {
  std::vector<double> re(n), im(n, 0.0);
  const double pi = 3.14159265358979323846;
  for (size_t i = 0; i < n; ++i) {
    const double x = 2 * pi * i / (n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) - 0.01168 * std::cos(3 * x);
    re[i] = w * s[at + i];
  }
  for (size_t i = 1, j = 0; i < n; ++i) {  // bit reversal
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(re[i], re[j]), std::swap(im[i], im[j]);
  }
  for (size_t len = 2; len <= n; len <<= 1) {
    const double a = -2 * pi / len;
    for (size_t i = 0; i < n; i += len)
      for (size_t k = 0; k < len / 2; ++k) {
        const double c = std::cos(a * k), d = std::sin(a * k);
        const double xr = re[i + k + len / 2] * c - im[i + k + len / 2] * d;
        const double xi = re[i + k + len / 2] * d + im[i + k + len / 2] * c;
        re[i + k + len / 2] = re[i + k] - xr, im[i + k + len / 2] = im[i + k] - xi;
        re[i + k] += xr, im[i + k] += xi;
      }
  }
  std::vector<double> db(n / 2);
  double peak = 1e-30;
  for (size_t i = 0; i < n / 2; ++i) peak = std::max(peak, std::hypot(re[i], im[i]));
  for (size_t i = 0; i < n / 2; ++i) db[i] = 20 * std::log10(std::hypot(re[i], im[i]) / peak + 1e-12);
  return db;
}

}  // namespace

// A 997 Hz tone stored at 48 kHz or 22.05 kHz plays at the device's 44.1 kHz
// as the same tone: no spur (image or drop/repeat product) above -80 dB.
TEST_F(StreamTest, OtherRatesAreResampledWithoutSpurs) {
  for (const char* name : {"tone48000", "tone22050"}) {
    SCOPED_TRACE(name);
    HSTREAM s = BASS_StreamCreateFile(FALSE, (kData + "/" + name + ".mp3").c_str(), 0, 0,
                                      BASS_STREAM_PRESCAN | BASS_STREAM_DECODE);
    ASSERT_NE(s, 0u) << BASS_ErrorGetCode();
    const QWORD length = BASS_ChannelGetLength(s, BASS_POS_BYTE);
    const Samples ours = decodeAll(s);
    // 3 s at 44.1 kHz, within the codec's delay and padding.
    EXPECT_NEAR(static_cast<double>(ours.size()), 3 * 44100.0, 3000.0);
    EXPECT_NEAR(static_cast<double>(length), ours.size() * 2.0, 2 * 64.0);
    const size_t n = 65536;
    ASSERT_GT(ours.size(), n + 20000);
    const std::vector<double> db = spectrumDb(ours, 20000, n);
    const size_t toneBin = static_cast<size_t>(997.0 * n / 44100 + 0.5);
    size_t peakBin = 0;
    double worstSpur = -300;
    for (size_t i = 0; i < db.size(); ++i) {
      if (db[i] > db[peakBin]) peakBin = i;
      if (i + 12 < toneBin || i > toneBin + 12) worstSpur = std::max(worstSpur, db[i]);
    }
    EXPECT_NEAR(static_cast<double>(peakBin), static_cast<double>(toneBin), 1.0);
    EXPECT_LT(worstSpur, -80.0);
    EXPECT_TRUE(BASS_StreamFree(s));
  }
}
