#include "util/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <set>

#include "util/file_access.h"
#include "util/log.h"
#include "util/path.h"
#include "util/text_case.h"

namespace Util {

namespace {

using Decoder = CSevenZipDecoder;

// The open archive file and the progress state of the entry being extracted,
// handed to libarchive as the data of its read and seek callbacks.
struct CArchiveInput {
  std::FILE* file = nullptr;
  Decoder::ICallback* callback = nullptr;
  bool reporting = false;    // true while an entry's data is being extracted
  uint32_t index = 0;        // entry being extracted
  uint32_t count = 0;        // number of file entries
  uint64_t bytesRead = 0;    // archive bytes read since the entry's extraction began
  uint64_t denominator = 1;  // archive bytes the entry is expected to take
  bool ioFailed = false;
  unsigned char block[Decoder::kReadBlockSize];
};

la_ssize_t readBlock(archive* a, void* data, const void** out) {
  CArchiveInput& in = *static_cast<CArchiveInput*>(data);
  size_t n = std::fread(in.block, 1, sizeof in.block, in.file);
  if (n == 0 && std::ferror(in.file)) {
    in.ioFailed = true;
    archive_set_error(a, EIO, "read failed");
    return -1;
  }
  *out = in.block;
  if (in.reporting && in.callback) {
    in.bytesRead += n;
    float fraction = float(double(in.bytesRead) / double(in.denominator));
    in.callback->onProgress(in.index, in.count, std::min(fraction, 1.0f));
  }
  return la_ssize_t(n);
}

la_int64_t seekTo(archive* a, void* data, la_int64_t offset, int whence) {
  CArchiveInput& in = *static_cast<CArchiveInput*>(data);
  if (fseeko(in.file, off_t(offset), whence) != 0) {
    in.ioFailed = true;
    archive_set_error(a, EIO, "seek failed");
    return ARCHIVE_FATAL;
  }
  return la_int64_t(ftello(in.file));
}

// Result code of a libarchive failure; `otherwise` for damage that names no
// more specific cause.
int failureCode(archive* a, const CArchiveInput& in, int otherwise) {
  if (in.ioFailed) return Decoder::RESULT_READ_ERROR;
  if (archive_errno(a) == ENOMEM) return Decoder::RESULT_OUT_OF_MEMORY;
  std::string text = toLower(archive_error_string(a) ? archive_error_string(a) : "");
  if (text.find("crc") != std::string::npos) return Decoder::RESULT_CRC_ERROR;
  for (const char* unsupported : {"unsupported", "unknown codec", "unexpected codec"})
    if (text.find(unsupported) != std::string::npos) return Decoder::RESULT_UNSUPPORTED;
  if (text.find("memory") != std::string::npos) return Decoder::RESULT_OUT_OF_MEMORY;
  return otherwise;
}

// One pass of libarchive's 7z reader over the archive file, from its start.
class CArchiveReader {
 public:
  explicit CArchiveReader(CArchiveInput& input) : m_input(input), m_archive(archive_read_new()) {}
  ~CArchiveReader() { archive_read_free(m_archive); }
  CArchiveReader(const CArchiveReader&) = delete;
  CArchiveReader& operator=(const CArchiveReader&) = delete;

  int open() {
    if (!m_archive) return Decoder::RESULT_OUT_OF_MEMORY;
    if (fseeko(m_input.file, 0, SEEK_SET) != 0) return Decoder::RESULT_READ_ERROR;
    archive_read_support_format_7zip(m_archive);
    archive_read_set_read_callback(m_archive, readBlock);
    archive_read_set_seek_callback(m_archive, seekTo);
    archive_read_set_callback_data(m_archive, &m_input);
    if (archive_read_open1(m_archive) != ARCHIVE_OK)
      return failureCode(m_archive, m_input, Decoder::RESULT_ARCHIVE_ERROR);
    return Decoder::RESULT_OK;
  }

  // Next entry: RESULT_OK with entry set, RESULT_OK with entry null at the
  // end, or a failure code.
  int next(archive_entry*& entry) {
    int r = archive_read_next_header(m_archive, &entry);
    if (r == ARCHIVE_EOF) {
      entry = nullptr;
      return Decoder::RESULT_OK;
    }
    if (r < ARCHIVE_WARN) return failureCode(m_archive, m_input, Decoder::RESULT_ARCHIVE_ERROR);
    return Decoder::RESULT_OK;
  }

  // Reads the current entry's data into bytes (replacing its content).
  int readData(std::vector<unsigned char>& bytes, uint64_t expectedSize) {
    bytes.clear();
    bytes.reserve(size_t(expectedSize));
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r = archive_read_data_block(m_archive, &block, &size, &offset);
      if (r == ARCHIVE_EOF) return Decoder::RESULT_OK;
      // libarchive reports an entry whose checksum does not match as a mere
      // warning ("7-Zip bad CRC"); the bytes are wrong, so it is a failure.
      if (r != ARCHIVE_OK) return failureCode(m_archive, m_input, Decoder::RESULT_DATA_ERROR);
      size_t at = size_t(offset);
      if (at + size > bytes.size()) bytes.resize(at + size);  // a gap reads as zeros
      if (size) std::memcpy(bytes.data() + at, block, size);
    }
  }

 private:
  CArchiveInput& m_input;
  archive* m_archive;
};

// A stored name as libarchive reports it (UTF-8 where the 7z name converts).
std::string storedName(archive_entry* entry) {
  const char* name = archive_entry_pathname_utf8(entry);
  if (!name) name = archive_entry_pathname(entry);
  return name ? name : "";
}

// Key of an entry when it is a file, empty otherwise: directories, and names
// that end in a separator, have no file name part.
std::string fileKey(archive_entry* entry, const std::string& name) {
  if (archive_entry_filetype(entry) == AE_IFDIR) return std::string();
  return getFileName(name);
}

struct CFileEntry {
  std::string key;
  uint64_t size;
};

// First pass: the file entries, their keys and sizes, with the name checks.
// Listing reads only the archive's headers.
int scanEntries(CArchiveInput& input, std::vector<CFileEntry>& files) {
  CArchiveReader reader(input);
  int code = reader.open();
  std::set<std::string> keys;
  for (archive_entry* entry = nullptr; code == Decoder::RESULT_OK;) {
    code = reader.next(entry);
    if (code != Decoder::RESULT_OK || !entry) break;
    std::string name = storedName(entry);
    if (archive_entry_filetype(entry) == AE_IFDIR)
      while (!name.empty() && name.back() == '/') name.pop_back();
    if (name.size() > Decoder::kMaxNameLength) {
      log("Seven zip : Filename is too long");
      return Decoder::RESULT_ARCHIVE_ERROR;
    }
    std::string key = fileKey(entry, name);
    if (key.empty()) continue;
    if (!keys.insert(key).second) {
      log("Seven zip : Filename duplicated is not supported !!");
      return Decoder::RESULT_ARCHIVE_ERROR;
    }
    int64_t size = archive_entry_size_is_set(entry) ? archive_entry_size(entry) : 0;
    files.push_back({key, uint64_t(std::max<int64_t>(size, 0))});
  }
  return code;
}

// Second pass: extracts the file entries found by the first pass into built.
int extractEntries(CArchiveInput& input, const std::vector<CFileEntry>& files, uint64_t archiveSize,
                   Decoder::TFiles& built) {
  uint64_t totalSize = 0;
  for (const CFileEntry& f : files) totalSize += f.size;

  CArchiveReader reader(input);
  int code = reader.open();
  size_t index = 0;
  while (code == Decoder::RESULT_OK && index < files.size()) {
    archive_entry* entry = nullptr;
    code = reader.next(entry);
    if (code != Decoder::RESULT_OK) break;
    if (!entry) return Decoder::RESULT_ARCHIVE_ERROR;  // fewer entries than listed
    const CFileEntry& file = files[index];
    if (fileKey(entry, storedName(entry)) != file.key) continue;

    // The entry's expected share of the archive's bytes: its own packed size
    // is not exposed, so it is estimated from its unpacked size.
    input.index = uint32_t(index);
    input.bytesRead = 0;
    input.denominator =
        totalSize ? std::max<uint64_t>(1, uint64_t(double(file.size) / double(totalSize) * double(archiveSize))) : 1;
    input.reporting = true;
    code = reader.readData(built[file.key], file.size);
    input.reporting = false;
    if (code != Decoder::RESULT_OK) break;

    ++index;
    if (input.callback && !input.callback->onProgress(uint32_t(index), input.count, 0.0f)) break;
  }
  return code;
}

}  // namespace

bool CSevenZipDecoder::decode(const std::string& path, TFiles& result, ICallback* callback) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(openFile(path, "rb"), std::fclose);
  if (!file) {
    log("can not open input file");
    return false;
  }

  auto input = std::make_unique<CArchiveInput>();
  input->file = file.get();
  input->callback = callback;

  TFiles built;
  int code;
  try {
    std::vector<CFileEntry> files;
    code = scanEntries(*input, files);
    if (code == RESULT_OK) {
      input->count = uint32_t(files.size());
      uint64_t archiveSize = 0;
      if (fseeko(input->file, 0, SEEK_END) == 0) archiveSize = uint64_t(ftello(input->file));
      code = extractEntries(*input, files, archiveSize, built);
    }
  } catch (const std::bad_alloc&) {
    code = RESULT_OUT_OF_MEMORY;
  }

  if (code == RESULT_OK) {
    result.swap(built);
    return true;
  }
  if (code == RESULT_OUT_OF_MEMORY)
    log("Seven zip : can not allocate memory");
  else
    log("Seven zip : ERROR #%d\n", code);
  return false;
}

}  // namespace Util
