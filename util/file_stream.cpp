#include "util/file_stream.h"

#include <cstring>
#include <stdexcept>

#include "util/file_access.h"
#include "util/log.h"
#include "util/opened_files.h"

namespace Util {

void CFileStream::open(const std::string& name, bool writing, bool text) {
  close();
  m_memoryFile = nullptr;
  m_memoryPos = 0;
  clearObjectIds();

  size_t begin = !name.empty() && name.front() == '"' ? 1 : 0;
  size_t end = name.size();
  if (end > begin && name[end - 1] == '"') --end;
  if (end <= begin) throw std::runtime_error("empty filename");
  m_path = name.substr(begin, end - begin);

  if (writing) {
    m_reading = false;
    m_file = openFile(m_path, text ? "w" : "wb");
    if (!m_file) throw std::runtime_error("unable to open file for writing:" + m_path);
    return;
  }

  m_reading = true;
  m_file = openFile(m_path, text ? "r" : "rb");
  if (m_file) {
    m_fileSize = getSize();
    log("Opening file : %s", m_path.c_str());
    recordOpenedFile(m_path);
    return;
  }
  m_memoryFile = findMemoryFile(m_path);
  if (!m_memoryFile) throw std::runtime_error("unable to open file for reading:" + m_path);
  log("Opening file from memory : %s", m_path.c_str());
  recordOpenedFile(m_path);
}

void CFileStream::close() {
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

void CFileStream::throwEndOfFile(size_t posAfter) {
  log("%s", ("End of file reached : pos after = " + std::to_string(posAfter)).c_str());
  throw std::runtime_error("end of file while reading!! : " + m_path);
}

void CFileStream::serial(void* buffer, size_t n) {
  if (m_reading) {
    if (m_memoryFile) {
      size_t size = m_memoryFile->size();
      if (n > size - m_memoryPos) throwEndOfFile(m_memoryPos + n);
      if (n) std::memcpy(buffer, m_memoryFile->data() + m_memoryPos, n);
      m_memoryPos += n;
      return;
    }
    if (!m_file) throw std::runtime_error("file stream not open");
    if (std::fread(buffer, 1, n, m_file) != n) throwEndOfFile(getPos());
    return;
  }
  if (!m_file) throw std::runtime_error("file stream not open");
  if (std::fwrite(buffer, 1, n, m_file) != n) throw std::runtime_error("out of space while writing!!");
}

size_t CFileStream::getPos() {
  if (m_file) {
    long pos = std::ftell(m_file);
    return pos < 0 ? 0 : size_t(pos);
  }
  return m_memoryPos;
}

size_t CFileStream::getRemaining() {
  if (!m_reading) return SIZE_MAX;
  if (m_memoryFile) return m_memoryFile->size() - m_memoryPos;
  if (!m_file) return 0;
  size_t pos = getPos();
  return pos < m_fileSize ? m_fileSize - pos : 0;
}

size_t CFileStream::getSize() {
  if (m_memoryFile) return m_memoryFile->size();
  if (!m_file) return 0;
  long pos = std::ftell(m_file);
  std::fseek(m_file, 0, SEEK_END);
  long size = std::ftell(m_file);
  std::fseek(m_file, pos, SEEK_SET);
  return size < 0 ? 0 : size_t(size);
}

}  // namespace Util
