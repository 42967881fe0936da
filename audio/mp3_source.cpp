#include "audio/mp3_source.h"

#include <mpg123.h>
#include <syn123.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "audio/bass.h"
#include "audio/mpeg_sync.h"
#include "util/file_access.h"

namespace Audio {

// The byte window the decoder reads through libmpg123's replaced reader:
// positions are relative to the window's start, reads stop at its end.
struct CMp3Source::Input {
  std::FILE* file = nullptr;
  const uint8_t* memory = nullptr;
  uint64_t base = 0;
  uint64_t size = 0;  // window size
  uint64_t pos = 0;
  uint64_t filePos = ~uint64_t(0);  // where the FILE stands (unknown at first)

  ~Input() {
    if (file) std::fclose(file);
  }

  static ssize_t read(void* self, void* buffer, size_t bytes) {
    Input& in = *static_cast<Input*>(self);
    uint64_t left = in.size - in.pos;
    if (bytes > left) bytes = static_cast<size_t>(left);
    if (bytes == 0) return 0;
    if (in.memory) {
      std::memcpy(buffer, in.memory + in.base + in.pos, bytes);
    } else {
      // A seek empties the FILE's buffer: only when the decoder moved.
      if (in.filePos != in.base + in.pos) {
        if (fseeko(in.file, static_cast<off_t>(in.base + in.pos), SEEK_SET) != 0) return -1;
        in.filePos = in.base + in.pos;
      }
      bytes = std::fread(buffer, 1, bytes, in.file);
      in.filePos += bytes;
      if (bytes == 0 && std::ferror(in.file)) return -1;
    }
    in.pos += bytes;
    return static_cast<ssize_t>(bytes);
  }

  // A window that starts inside the stream starts at its first real frame:
  // libmpg123 would take the first header-like bytes of frame data for a
  // frame and decode noise of another layer and rate.
  void skipToFrameStart() {
    // Enough bytes for the search and the longest frame chain after it.
    std::vector<uint8_t> head(static_cast<size_t>(
        std::min<uint64_t>(size, kMpegSync.searchBytes + kMpegSync.chainFrames * kMpegSync.longestFrame + 4)));
    if (head.empty() || fseeko(file, static_cast<off_t>(base), SEEK_SET) != 0) return;
    head.resize(std::fread(head.data(), 1, head.size(), file));
    filePos = ~uint64_t(0);
    const size_t start = findMpegFrameStart(head.data(), head.size(), head.size() == size);
    if (start == 0 || start >= head.size()) return;
    base += start;
    size -= start;
  }

  static off_t seek(void* self, off_t offset, int whence) {
    Input& in = *static_cast<Input*>(self);
    int64_t origin = whence == SEEK_SET   ? 0
                     : whence == SEEK_CUR ? static_cast<int64_t>(in.pos)
                                          : static_cast<int64_t>(in.size);
    int64_t target = origin + static_cast<int64_t>(offset);
    if (target < 0 || static_cast<uint64_t>(target) > in.size) return -1;
    in.pos = static_cast<uint64_t>(target);
    return static_cast<off_t>(target);
  }
};

namespace {

// libmpg123's library state, set up once for the process.
bool libraryReady() {
  static const bool ready = mpg123_init() == MPG123_OK;
  return ready;
}

// Input frames decoded per resampler call.
constexpr size_t kResampleBlock = 4096;

// Lets libmpg123 give its output at any MPEG rate, in encoding.
void acceptEveryRate(mpg123_handle* h, int channels, int encoding) {
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  mpg123_format_none(h);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], channels, encoding);
}

int16_t toSample16(float v) {
  const float scaled = std::nearbyint(v * 32768.0f);
  return static_cast<int16_t>(std::clamp(scaled, -32768.0f, 32767.0f));
}

}  // namespace

CMp3Source::~CMp3Source() {
  if (m_handle) mpg123_delete(m_handle);
  if (m_resampler) syn123_del(m_resampler);
}

std::unique_ptr<CMp3Source> CMp3Source::open(const Mp3Origin& origin, uint32_t rate, bool prescan, int& error) {
  error = BASS_ERROR_MEM;
  if (!libraryReady()) return nullptr;
  std::unique_ptr<CMp3Source> source(new (std::nothrow) CMp3Source);
  if (!source) return nullptr;
  source->m_input.reset(new (std::nothrow) Input);
  if (!source->m_input) return nullptr;
  Input& in = *source->m_input;
  if (origin.inMemory) {
    if (!origin.memory || origin.length == 0) {
      error = BASS_ERROR_ILLPARAM;
      return nullptr;
    }
    in.memory = origin.memory;
    in.size = origin.length;
  } else {
    in.file = Util::openFile(origin.fileName, "rb");
    if (!in.file) {
      error = BASS_ERROR_FILEOPEN;
      return nullptr;
    }
    if (fseeko(in.file, 0, SEEK_END) != 0) {
      error = BASS_ERROR_FILEOPEN;
      return nullptr;
    }
    uint64_t fileSize = static_cast<uint64_t>(ftello(in.file));
    in.base = origin.offset < fileSize ? origin.offset : fileSize;
    in.size = fileSize - in.base;
    if (origin.length != 0 && origin.length < in.size) in.size = origin.length;
    if (in.base > 0) in.skipToFrameStart();
  }

  int result = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &result);
  if (!h) return nullptr;
  source->m_handle = h;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // The first frame tells the file's rate and channels: decoding starts at
  // the file's own rate, never through libmpg123's rate conversion.
  acceptEveryRate(h, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  if (mpg123_replace_reader_handle(h, &Input::read, &Input::seek, nullptr) != MPG123_OK ||
      mpg123_open_handle(h, &in) != MPG123_OK) {
    error = BASS_ERROR_FILEFORM;
    return nullptr;
  }
  long gotRate = 0;
  int channels = 0, encoding = 0;
  if (mpg123_getformat(h, &gotRate, &channels, &encoding) != MPG123_OK || (channels != 1 && channels != 2)) {
    error = in.file && std::ferror(in.file) ? BASS_ERROR_FILEOPEN : BASS_ERROR_FILEFORM;
    return nullptr;
  }
  // The channel count stays that of the first frame for the whole stream.
  source->m_rate = static_cast<long>(rate);
  source->m_fileRate = gotRate;
  acceptEveryRate(h, channels, MPG123_ENC_SIGNED_16);
  source->m_channels = channels;
  if (gotRate != source->m_rate && !source->startResampler()) return nullptr;
  if (prescan) mpg123_scan(h);
  off_t length = mpg123_length(h);
  if (length > 0 && source->m_resampler) length = syn123_resample_total(gotRate, source->m_rate, length);
  source->m_length = length > 0 ? static_cast<uint64_t>(length) : 0;
  error = BASS_OK;
  return source;
}

bool CMp3Source::startResampler() {
  if (!m_resampler) {
    m_resampler = syn123_new(m_rate, m_channels, MPG123_ENC_FLOAT_32, 0, nullptr);
    if (!m_resampler) return false;
    m_decoded16.resize(kResampleBlock * static_cast<size_t>(m_channels));
    m_decoded.resize(m_decoded16.size());
    m_resampled.resize(syn123_resample_count(m_fileRate, m_rate, kResampleBlock) * static_cast<size_t>(m_channels));
  } else {
    // Clears the filter history (only a change of the rates keeps it).
    syn123_setup_resample(m_resampler, 0, 0, 0, 0, 0);
  }
  m_pending = m_pendingAt = 0;
  return !m_resampled.empty() && syn123_setup_resample(m_resampler, m_fileRate, m_rate, m_channels, 0, 0) == SYN123_OK;
}

size_t CMp3Source::readResampled(int16_t* out, size_t frames) {
  const size_t channels = static_cast<size_t>(m_channels);
  size_t done = 0;
  while (done < frames) {
    if (m_pending == 0) {
      if (m_ended) break;
      // One block of input frames at the file's rate, as floats.
      size_t inFrames = 0;
      while (inFrames < kResampleBlock && !m_ended) {
        size_t bytes = 0;
        const size_t frameBytes = sizeof(int16_t) * channels;
        int result = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(m_decoded16.data() + inFrames * channels),
                                 (kResampleBlock - inFrames) * frameBytes, &bytes);
        inFrames += bytes / frameBytes;
        if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && bytes > 0)) continue;
        if (result != MPG123_OK || bytes == 0) m_ended = true;
      }
      for (size_t i = 0; i < inFrames * channels; ++i) m_decoded[i] = m_decoded16[i] * (1.0f / 32768.0f);
      m_pending = inFrames ? syn123_resample(m_resampler, m_resampled.data(), m_decoded.data(), inFrames) : 0;
      m_pendingAt = 0;
      continue;
    }
    const size_t n = std::min(m_pending, frames - done);
    const float* from = m_resampled.data() + m_pendingAt * channels;
    for (size_t i = 0; i < n * channels; ++i) out[done * channels + i] = toSample16(from[i]);
    done += n;
    m_pending -= n;
    m_pendingAt += n;
  }
  m_position += done;
  return done;
}

size_t CMp3Source::read(int16_t* out, size_t frames) {
  if (m_resampler) return readResampled(out, frames);
  size_t done = 0;
  const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(m_channels);
  while (done < frames && !m_ended) {
    size_t bytes = 0;
    int result = mpg123_read(m_handle, reinterpret_cast<unsigned char*>(out + done * m_channels),
                             (frames - done) * frameBytes, &bytes);
    done += bytes / frameBytes;
    if (result == MPG123_NEW_FORMAT || (result == MPG123_OK && bytes > 0)) continue;
    if (result != MPG123_OK || bytes == 0) m_ended = true;
  }
  m_position += done;
  return done;
}

bool CMp3Source::rewind() {
  if (mpg123_seek(m_handle, 0, SEEK_SET) < 0) return false;
  m_position = 0;
  m_ended = false;
  return !m_resampler || startResampler();
}

}  // namespace Audio
