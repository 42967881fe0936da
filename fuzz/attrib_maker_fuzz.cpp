// Reads an attribute maker (and the tree of makers it owns) from arbitrary
// bytes. Byte 0 chooses the value type: 0 float, 1 int, 2 unsigned int,
// 3 colour, 4 plane basis; the rest is an object reference to a maker of that
// type. Whatever reads without an error is evaluated for a new element and at
// a few inputs, cloned, written and read again: the second write must have
// the length of the first (identifiers are addresses, the rest must agree).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "fxlib/attrib_maker.h"
#include "fxlib/maker_register.h"
#include "fxlib/owned_ref.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"

namespace {

template <class T>
std::unique_ptr<FXLIB::CPSAttribMaker<T>> readMaker(std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  FXLIB::CPSAttribMaker<T>* maker = nullptr;
  try {
    FXLIB::serialOwnedPtr(stream, maker);
  } catch (const std::exception&) {
    delete maker;
    return nullptr;
  }
  return std::unique_ptr<FXLIB::CPSAttribMaker<T>>(maker);
}

template <class T>
std::vector<uint8_t> writeMaker(FXLIB::CPSAttribMaker<T>* maker) {
  Util::CMemoryStream stream(true);
  stream.serialPtr(maker);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

template <class T>
void check(const uint8_t* data, size_t size) {
  std::unique_ptr<FXLIB::CPSAttribMaker<T>> maker = readMaker<T>(std::vector<uint8_t>(data, data + size));
  if (!maker) return;
  FXLIB::CPSNewElementInfo info;
  for (float x : {0.0f, 0.3f, 1.0f, -7.0f, 1e30f}) {
    maker->getValue(x);
    info.emitterTime = x;
    maker->getForNewElement(info);
  }
  maker->getMinValue();
  maker->getMaxValue();
  std::unique_ptr<FXLIB::CPSAttribMakerBase> copy(maker->clone());
  const std::vector<uint8_t> written = writeMaker(maker.get());
  std::unique_ptr<FXLIB::CPSAttribMaker<T>> again = readMaker<T>(written);
  if (!again || writeMaker(again.get()).size() != written.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (FXLIB::registerAttribMakerClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  switch (data[0] % 5) {
    case 0:
      check<float>(data + 1, size - 1);
      break;
    case 1:
      check<int32_t>(data + 1, size - 1);
      break;
    case 2:
      check<uint32_t>(data + 1, size - 1);
      break;
    case 3:
      check<Util::CRGBA>(data + 1, size - 1);
      break;
    default:
      check<FXLIB::CPlaneBasis>(data + 1, size - 1);
      break;
  }
  return 0;
}

// Seeds: every registered maker class as created, behind its type's byte.
extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  FXLIB::registerAttribMakerClasses();
  const char* typeNames[] = {"float", "UNKNOWN", "int32", "CRGBA", "CPlaneBasis"};
  for (const auto& entry : Util::g_classRegistry) {
    if (entry.first.compare(0, 3, "CPS") != 0) continue;
    std::unique_ptr<Util::IStreamable> object(entry.second());
    auto* maker = dynamic_cast<FXLIB::CPSAttribMakerBase*>(object.get());
    if (!maker) continue;
    int head = 0;
    while (head < 5 && std::strcmp(maker->getTypeName(), typeNames[head]) != 0) ++head;
    if (head == 5) continue;
    Util::CMemoryStream stream(true);
    Util::IStreamable* p = object.get();
    stream.serialPtr(p);
    std::ofstream out(std::string(directory) + "/" + entry.first, std::ios::binary);
    out.put(char(head));
    out.write(reinterpret_cast<const char*>(stream.getBuffer().data()), std::streamsize(stream.getBuffer().size()));
  }
}
