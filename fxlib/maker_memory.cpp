// The memory makers' element upkeep, bulk reads and stored form.
#include "fxlib/maker_memory.h"

#include <algorithm>

#include "fxlib/located.h"

namespace FXLIB {

template <class T>
void CPSAttribMakerMemoryBase<T>::serial(Util::IMStream& stream) {
  setColorOrder(0);
  CPSMakerReadDepth depth(stream.isReading());
  stream.serialVersion(1);
  CPSAttribMaker<T>::serial(stream);
  serialOwnedMaker(stream, scheme);
  storedValues.serial(stream);
  CPSAttribValueIO<T>::serial(stream, &defaultValue, 1);
}

template <class T>
void* CPSAttribMakerMemoryBase<T>::doMake(const CPSLocated&, uint32_t first, void* dest, uint32_t stride,
                                          uint32_t count, bool allowNoCopy, uint32_t srcStep, bool) {
  if (count == 0) return dest;
  if (allowNoCopy && srcStep == 0x10000 && stride == sizeof(T)) return storedValues.data() + first;
  copyValues(storedValues.data(), first, static_cast<uint8_t*>(dest), stride, count, 1, srcStep);
  return dest;
}

template <class T>
void CPSAttribMakerMemoryBase<T>::newElement(const CPSNewElementInfo& info) {
  if (scheme && scheme->hasMemory) scheme->newElement(info);
  // Without an emitting located, or without a scheme, the default value.
  const T value = info.emitterLocated && scheme ? scheme->getForNewElement(info) : defaultValue;
  storedValues.insert(value);
}

template <class T>
void CPSAttribMakerMemoryBase<T>::resize(uint32_t capacity, uint32_t size) {
  // Room for what the located can hold soon; a capacity read from a file
  // reserves no more than its elements plus the usual room ahead.
  storedValues.reserve(uint32_t(std::min<uint64_t>(capacity, uint64_t(size) + CPSLocatedLimits::kMaxRoomAhead)));
  storedValues.setMaxSize(capacity);
  while (storedValues.getSize() < size)
    if (storedValues.insert(defaultValue) < 0) break;  // full: the array refuses
  if (storedValues.getSize() > size) storedValues.resize(size);
  if (scheme && scheme->hasMemory) scheme->resize(capacity, size);
}

template <class T>
void CPSAttribMakerMemoryBase<T>::setColorOrder(int32_t order) {
  if (std::is_same<T, Util::CRGBA>::value && order != colorOrder) {
    for (T& v : storedValues) v = CPSColorOrderOf<T>::apply(v, 1);
    defaultValue = CPSColorOrderOf<T>::apply(defaultValue, 1);
    colorOrder = order;
  }
  if (scheme) scheme->setColorOrder(order);
}

template class CPSAttribMakerMemoryBase<float>;
template class CPSAttribMakerMemoryBase<int32_t>;
template class CPSAttribMakerMemoryBase<uint32_t>;
template class CPSAttribMakerMemoryBase<Util::CRGBA>;
template class CPSAttribMakerMemoryBase<CPlaneBasis>;

}  // namespace FXLIB
