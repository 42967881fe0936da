#include "engine/static_batches.h"

#include <stdexcept>

#include "util/format.h"
#include "util/stream.h"

namespace Engine {

void CStaticBatches::serial(Util::IMStream& stream) {
  for (unsigned list = 0; list < kPartListCount; ++list) {
    uint32_t count = 0;
    stream.serial(count);
    if (count != 0)
      throw std::runtime_error(Util::format(
          "Scene: static batch part list %u holds %u parts; merged geometry cannot be loaded", list, count));
  }
}

}  // namespace Engine
