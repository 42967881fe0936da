#include "audio/mp3_source.h"

#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "audio/bass.h"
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

  static off_t seek(void* self, off_t offset, int whence) {
    Input& in = *static_cast<Input*>(self);
    int64_t origin = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<int64_t>(in.pos) : static_cast<int64_t>(in.size);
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

}  // namespace

CMp3Source::~CMp3Source() {
  if (m_handle) mpg123_delete(m_handle);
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
  }

  int result = MPG123_OK;
  mpg123_handle* h = mpg123_new(nullptr, &result);
  if (!h) return nullptr;
  source->m_handle = h;
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  // Only 16-bit output at the device rate; libmpg123 resamples other rates.
  mpg123_format_none(h);
  if (mpg123_format(h, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK ||
      mpg123_replace_reader_handle(h, &Input::read, &Input::seek, nullptr) != MPG123_OK ||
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
  mpg123_format_none(h);
  mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
  source->m_channels = channels;
  if (prescan) mpg123_scan(h);
  off_t length = mpg123_length(h);
  source->m_length = length > 0 ? static_cast<uint64_t>(length) : 0;
  error = BASS_OK;
  return source;
}

size_t CMp3Source::read(int16_t* out, size_t frames) {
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
  return true;
}

}  // namespace Audio
