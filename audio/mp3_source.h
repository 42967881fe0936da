// An MP3 stream decoded by libmpg123 into 16-bit samples at a fixed rate,
// keeping the stream's channel count (1 or 2). A stream at the fixed rate is
// decoded straight to 16 bits; any other is decoded at its own rate and
// resampled by libsyn123 (in float) (libmpg123's own rate conversion drops and
// repeats samples, which puts spurs at -23 to -34 dB into a pure tone).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;
struct syn123_struct;

namespace Audio {

// Where the MP3 bytes come from: a file (through the host-path mapping) or
// memory, limited to a window [offset, offset + length) (length 0: to the end).
struct Mp3Origin {
  bool inMemory = false;
  std::string fileName;
  const uint8_t* memory = nullptr;
  uint64_t offset = 0;
  uint64_t length = 0;
};

class CMp3Source {
 public:
  ~CMp3Source();

  // Opens and checks the stream (decodes its first frame header); prescan
  // reads it once for its exact length. Returns null and an error code of
  // bass.h (file not found or unreadable, not an MP3, out of memory).
  static std::unique_ptr<CMp3Source> open(const Mp3Origin& origin, uint32_t rate, bool prescan, int& error);

  int channels() const { return m_channels; }
  // The file's own sample rate.
  long fileRate() const { return m_fileRate; }
  // Length in sample frames (exact after a prescan, else an estimate).
  uint64_t lengthFrames() const { return m_length; }
  // Frames decoded so far.
  uint64_t positionFrames() const { return m_position; }
  bool ended() const { return m_ended; }

  // Decodes up to frames sample frames (interleaved) into out; fewer only at
  // the end of the stream or on a decoding error (which ends it).
  size_t read(int16_t* out, size_t frames);
  // Back to the first frame.
  bool rewind();

 private:
  struct Input;
  CMp3Source() = default;
  // Decodes through the resampler (the file's rate differs from m_rate).
  size_t readResampled(int16_t* out, size_t frames);
  bool startResampler();

  std::unique_ptr<Input> m_input;
  ::mpg123_handle_struct* m_handle = nullptr;
  ::syn123_struct* m_resampler = nullptr;  // null: decoded at the output rate
  long m_rate = 0;                         // output rate
  long m_fileRate = 0;
  std::vector<int16_t> m_decoded16;  // one block of decoded input frames
  std::vector<float> m_decoded;      // the same as floats
  std::vector<float> m_resampled;    // its resampled frames
  size_t m_pending = 0;              // resampled frames not yet handed out
  size_t m_pendingAt = 0;            // first of them
  int m_channels = 0;
  uint64_t m_length = 0;
  uint64_t m_position = 0;
  bool m_ended = false;
};

}  // namespace Audio
