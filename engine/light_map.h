// A light's baked contribution to one instance: a mesh of its own, the
// instance it belongs to, the static-batch ranges that draw the baked result
// (lists 0 and 1 go to rows 2 and 3 when the light pass draws the target
// without stencil shadows, lists 2 and 3 when it draws it with them) and the
// frame stamp of its last use. A light holds its maps (CLight::lightMaps);
// each map holds its mesh counted, since two maps may name one mesh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mesh.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"
#include "util/stream.h"

namespace Engine {

class CInstance;
class CLight;
class CSceneNodes;
class CSceneRenderContext;
class CStaticBatches;

class CLightMap : public Util::CRefCounter {
 public:
  // (part, range) of the static batches.
  struct TRange {
    uint32_t part = ~0u;
    uint32_t range = ~0u;
  };
  static_assert(sizeof(TRange) == 8, "a range is stored as two u32");
  static constexpr int kNumRangeLists = 4;

  ~CLightMap() override;

  // The static-batch row list k goes to: 2 for lists 0 and 2, 3 for 1 and 3.
  static uint32_t rowOfList(int list) { return 2 + uint32_t(list & 1); }

  // Compiles the mesh's materials (variant 0) when there is a mesh.
  void prepare(CSceneRenderContext& context);
  bool isUpdatedThisFrame(const CSceneNodes& scene) const;
  void stampUpdated(const CSceneNodes& scene);
  // False with the reason when a range names a part or range the batches
  // lack.
  bool checkBatchRanges(const CStaticBatches& batches, std::string& why) const;

  // The mesh as a reference without class name (a 'mesh' record at its first
  // occurrence), the target as an instance reference with class name (an
  // instance reading creates joins owner's scene), then the four range lists
  // (u32 count and (part, range) pairs each).
  void serial(Util::IMStream& stream, CLight& owner);

  Util::CSmartPtr<CMesh> mesh;
  Util::CObsPtr<CInstance> target;  // null once the instance is gone
  std::vector<TRange> ranges[kNumRangeLists];
  uint64_t updateStamp = ~uint64_t(0);
};

}  // namespace Engine
