#include "util/stream.h"

#include <memory>

#include "util/format.h"

#if defined(__GNUC__)
#include <cxxabi.h>
#include <cstdlib>
#endif

namespace Util {

std::string typeName(const std::type_info& type) {
#if defined(__GNUC__)
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  if (status == 0 && name) return name.get();
#endif
  return type.name();
}

namespace StreamDetail {
void throwWrongType(const std::string& storedName, const std::type_info& wanted) {
  throw std::runtime_error("Object reference of class " + storedName + " where " + typeName(wanted) + " is expected");
}
}  // namespace StreamDetail

int IMStream::serialVersion(int maxVersion) {
  if (!m_reading) {
    if (maxVersion < 0 || maxVersion > 255) throw std::invalid_argument("version out of the byte range");
    uint8_t version = uint8_t(maxVersion);
    serial(&version, 1);
    return version;
  }
  uint8_t version = 0;
  serial(&version, 1);
  if (int(version) > maxVersion) throw EVersionException("Version in file greater than max supported version");
  return version;
}

void IMStream::serialTag(uint32_t tag) {
  // Reading fills a scratch value: the tag in the file is not compared.
  serial(&tag, sizeof(tag));
}

void IMStream::checkRemaining(uint64_t n) {
  if (!m_reading) return;
  size_t remaining = getRemaining();
  if (n > remaining)
    throw std::runtime_error(format("corrupt stream: %llu bytes announced at position %llu, only %llu left",
                                    (unsigned long long)n, (unsigned long long)getPos(),
                                    (unsigned long long)remaining));
}

void IMStream::serialCount(uint32_t& count, size_t minBytesPerElement) {
  serial(&count, sizeof(count));
  checkRemaining(uint64_t(count) * minBytesPerElement);
}

void IMStream::serialString(std::string& text) {
  uint32_t length = uint32_t(text.size());
  if (!m_reading && text.size() != length) throw std::length_error("string too long for a stream");
  serialCount(length, 1);
  if (m_reading) text.resize(length);
  // One block: the bytes are the same as one transfer per character.
  if (length) serial(&text[0], length);
}

uint64_t IMStream::writtenId(uint64_t address) {
  if (!m_sequentialIds) return address;
  auto result = m_writtenIds.try_emplace(address, m_writtenIds.size() + 1);
  return result.first->second;
}

const CStreamObject* IMStream::findObjectById(uint64_t id) const {
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : &it->second;
}

CStreamObject& IMStream::lookupObjectId(uint64_t id, bool& inserted) {
  auto result = m_objects.try_emplace(id);
  inserted = result.second;
  return result.first->second;
}

}  // namespace Util
