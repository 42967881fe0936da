// A one-way walk over a sequence of objects: ask hasNext, then take next.
#pragma once

namespace Util {

template <class T>
class CAbstractEnumeration {
 public:
  virtual ~CAbstractEnumeration() = default;
  // True while next has an object to give.
  virtual bool hasNext() = 0;
  // The next object; only after hasNext answered true.
  virtual T* next() = 0;
};

}  // namespace Util
