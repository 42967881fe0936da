// Where each loop of a program is written, so that a refusal of a loop names the loop's line: the
// front end's loops in the order its SPIR-V generator emits them (its tree's order: functions as
// they stand, each loop before the loops inside it), by the label of each loop's header block.
// A loop keeps its header's label through the SSA rewrite, the layer's unrolling of other loops
// and the inlining of calls into its function; a helper's loop inlined into a caller gets a label
// of its own, and a refusal of it names the entry.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace glslang {
class TIntermediate;
}

namespace Driver3D {
namespace Hlsl {

using TLoopPlaces = std::map<uint32_t, std::string>;  // header label -> "memory(LINE,COL)"

// The loops of `spirv`, as the front end made it from `tree`.
TLoopPlaces findLoopPlaces(const std::vector<uint32_t>& spirv, const glslang::TIntermediate& tree);

// The position of the loop headed by `header`, or `otherwise` when it has none.
const std::string& loopPosition(const TLoopPlaces& places, uint32_t header, const std::string& otherwise);

}  // namespace Hlsl
}  // namespace Driver3D
