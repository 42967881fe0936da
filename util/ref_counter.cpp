#include "util/ref_counter.h"

#include <cstdlib>

#include "util/log.h"

namespace Util {

CRefCounter::~CRefCounter() {
  if (m_refCount != 0) {
    // Someone still holds a reference that will dangle: stop here, loudly,
    // rather than corrupt memory later. No debugger trap: runs are headless.
    log("CRefCounter: object %p destroyed with reference count %d", static_cast<void*>(this), int(m_refCount));
    std::abort();
  }
}

}  // namespace Util
