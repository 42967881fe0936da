// Decoding of the packed data archive (a 7z archive) into memory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Util {

class CSevenZipDecoder {
 public:
  // Progress of a decode, called on the decoding thread. While entry `index`
  // (0-based) is being extracted, fraction is the share of that entry done so
  // far (0..1); after entry i is complete, onProgress(i + 1, count, 0) is
  // called. So (index + fraction) / count rises steadily from 0 to 1.
  // Returning false from the call made after an entry stops the decode; the
  // entries decoded so far are the result.
  class ICallback {
   public:
    virtual bool onProgress(uint32_t entryIndex, uint32_t entryCount, float fraction) = 0;

   protected:
    ~ICallback() = default;
  };

  // Decoded entries: file name without directory (letter case as stored) ->
  // the entry's bytes.
  using TFiles = std::map<std::string, std::vector<unsigned char>>;

  // Result codes, as written to the debug log by a failed decode.
  enum EResult : int {
    RESULT_OK = 0,
    RESULT_DATA_ERROR = 1,  // damaged compressed data
    RESULT_OUT_OF_MEMORY = 2,
    RESULT_CRC_ERROR = 3,      // an entry's checksum does not match
    RESULT_UNSUPPORTED = 4,    // compression method or filter not supported
    RESULT_READ_ERROR = 5,     // the archive file could not be read or positioned
    RESULT_ARCHIVE_ERROR = 6,  // not a 7z archive, damaged headers, name too long or duplicated
  };

  // Decodes every file entry of the archive at path (a program-side file
  // name). Directory entries, and stored names without a file name part, are
  // not files and are left out. On success the result map is replaced by the
  // decoded entries (its previous content is destroyed) and true is
  // returned; on failure the reason is logged, false is returned and result
  // is left unchanged. One decode at a time per process.
  static bool decode(const std::string& path, TFiles& result, ICallback* callback = nullptr);

  // Longest stored entry name accepted, in bytes.
  static constexpr size_t kMaxNameLength = 256;
  // Size of every block read from the archive file; each block read during
  // an entry's extraction is one progress report.
  static constexpr size_t kReadBlockSize = 4096;
};

}  // namespace Util
