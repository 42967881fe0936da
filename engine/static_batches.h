// The static batches of a scene: the geometry of merged instances, drawn row
// by row. Until meshes can be merged, a scene's batches are always empty and
// their stored section is five u32 part counts of 0.
#pragma once

#include <cstdint>

namespace Util {
class IMStream;
}

namespace Engine {

class CStaticBatches {
 public:
  // The number of part lists of the stored section.
  static constexpr unsigned kPartListCount = 5;

  // Five u32 part counts. Reading refuses a section with parts
  // (std::runtime_error naming the count): merged geometry is not loaded yet.
  void serial(Util::IMStream& stream);
  bool isEmpty() const { return true; }
};

}  // namespace Engine
