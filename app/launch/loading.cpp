#include "app/launch/loading.h"

#include "util/archive.h"
#include "util/format.h"
#include "util/log.h"
#include "util/memory_files.h"

namespace App {

const char* const kPackedFileName = "demo.packed";

std::atomic<float> g_loadProgress{0.0f};
std::atomic<bool> g_loadDone{false};
std::string g_loadError;

namespace {

// The decoder's progress: the share of the entries done, the current one's
// fraction included. Decoding always goes on.
class CLoadingProgress : public Util::CSevenZipDecoder::ICallback {
 public:
  bool onProgress(uint32_t entryIndex, uint32_t entryCount, float fraction) override {
    if (entryCount) g_loadProgress.store((fraction + static_cast<float>(entryIndex)) / static_cast<float>(entryCount));
    return true;
  }
};

}  // namespace

static void decodeInto(const std::string& packedFile, Util::CSevenZipDecoder::TFiles& files,
                       const TMemoryFileSink& sink);

void resetLoading() {
  g_loadProgress.store(0.0f);
  g_loadError.clear();
  g_loadDone.store(false);
}

void loadPackedFile(const std::string& packedFile, const TMemoryFileSink& sink) {
  Util::CSevenZipDecoder::TFiles files;
  try {
    decodeInto(packedFile, files, sink);
  } catch (const std::exception& e) {
    // Out of memory while handing entries on: the run must not start.
    g_loadError = e.what();
  }
  g_loadDone.store(true, std::memory_order_release);
}

void decodeInto(const std::string& packedFile, Util::CSevenZipDecoder::TFiles& files, const TMemoryFileSink& sink) {
  if (!Util::fileExists(packedFile)) {
    g_loadError = Util::format("Couldn't find %s", packedFile.c_str());
  } else {
    CLoadingProgress progress;
    if (!Util::CSevenZipDecoder::decode(packedFile, files, &progress)) {
      g_loadError = Util::format("Unable to decode packed file %s", packedFile.c_str());
    } else {
      for (auto& entry : files) {
        Util::log("Memory file = %s, size = %u bytes", entry.first.c_str(), static_cast<unsigned>(entry.second.size()));
        if (sink) sink(entry.first, entry.second);
        std::vector<unsigned char>().swap(entry.second);
      }
    }
  }
}

}  // namespace App
