#include "hlsl/loop_places.h"

#include "driver3d/shader_error_source.h"

#include <glslang/MachineIndependent/localintermediate.h>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>

namespace Driver3D {
namespace Hlsl {
namespace {

class LoopFinder : public glslang::TIntermTraverser {
 public:
  bool visitLoop(glslang::TVisit, glslang::TIntermLoop* loop) override {
    const glslang::TSourceLoc& at = loop->getLoc();
    positions.push_back(textSourcePosition(std::max(at.line, 1), std::max(at.column, 1)));
    return true;
  }
  std::vector<std::string> positions;
};

}  // namespace

TLoopPlaces findLoopPlaces(const std::vector<uint32_t>& spirv, const glslang::TIntermediate& tree) {
  LoopFinder finder;
  if (auto* root = tree.getTreeRoot()) root->traverse(&finder);
  TLoopPlaces places;
  size_t loop = 0;
  uint32_t block = 0;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t op = spirv[pos] & 0xFFFF;
    if (op == spv::OpLabel && count >= 2) block = spirv[pos + 1];
    if (op == spv::OpLoopMerge && loop < finder.positions.size()) places[block] = finder.positions[loop++];
    pos += count;
  }
  return places;
}

const std::string& loopPosition(const TLoopPlaces& places, uint32_t header, const std::string& otherwise) {
  const auto p = places.find(header);
  return p == places.end() ? otherwise : p->second;
}

}  // namespace Hlsl
}  // namespace Driver3D
