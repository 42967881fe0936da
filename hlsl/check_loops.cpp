#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

namespace Driver3D {
namespace Hlsl {

// The profiles have no loops: every loop must have been unrolled whole by the optimiser (a
// constant trip count). One that is left is refused before any instruction is selected, since
// its header reads values its body defines later.
void checkLoops(const Module& module, const Program& program) {
  const std::vector<uint32_t>& w = module.words;
  for (size_t pos = module.functionStart; pos > 0 && pos < w.size();) {
    const uint32_t count = w[pos] >> 16;
    if (count == 0) break;
    if ((w[pos] & 0xFFFF) == spv::OpLoopMerge)
      fail("X3511", std::string("unable to unroll loop, its trip count is not a constant (") + program.profile.name +
                        " has no loops)");
    pos += count;
  }
}

}  // namespace Hlsl
}  // namespace Driver3D
