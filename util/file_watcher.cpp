#include "util/file_watcher.h"

#include "util/file_access.h"
#include "util/file_stream.h"
#include "util/log.h"
#include "util/memory_files.h"
#include "util/timer.h"

namespace Util {

CFileWatch::CFileWatch() : CFileWatch(fileModificationTime) {}

CFileWatch::CFileWatch(TFileTimeFn fileTime) : m_fileTime(std::move(fileTime)) {}

uint32_t CFileWatch::fileTime(const std::string& fileName) const {
  int64_t time = 0;
  return m_fileTime(fileName, time) ? uint32_t(time) : 0;
}

void CFileWatch::addFile(const std::string& fileName, IWatcher* listener) {
  if (!fileExists(fileName)) {
    log("File %s not found, not added to file watch", fileName.c_str());
    return;
  }
  m_watched[fileName] = CEntry{listener, fileTime(fileName)};
}

void CFileWatch::update(uint64_t intervalMs) {
  uint64_t now = getTimeMs();
  if (now - m_lastCheck <= intervalMs) return;
  m_lastCheck = now;
  for (auto& [name, entry] : m_watched) {
    uint32_t time = fileTime(name);
    if (time > entry.time) {
      entry.time = time;
      entry.listener->onFileChanged(name);
    }
  }
}

void readFileToString(const std::string& path, std::string& out) {
  CFileStream stream;
  stream.open(path, false);
  std::string text(stream.getSize(), '\0');
  if (!text.empty()) stream.serial(&text[0], text.size());
  out.swap(text);
}

}  // namespace Util
