// A light's baked contribution to one instance: a mesh of its own, the
// instance it belongs to, and the static-batch ranges (rows 2 and 3) that
// draw the baked result, without stencil shadows (lists 0, 1) and with them
// (lists 2, 3). The light holds its light maps; each light map holds its
// mesh counted, since two light maps may name one mesh.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/mesh.h"
#include "engine/mesh_instance.h"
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
  using TBatchRange = CMeshInstance::TBatchRange;
  static constexpr int kRangeLists = 4;

  Util::CSmartPtr<CMesh> mesh;
  Util::CObsPtr<CInstance> target;  // null once the instance is gone
  std::vector<TBatchRange> ranges[kRangeLists];
  uint64_t updateStamp = ~uint64_t(0);

  // The static-batch row list k goes to: 2 for lists 0 and 2, 3 for 1 and 3.
  static uint32_t rowOfList(int list) { return 2 + uint32_t(list & 1); }
  // The two lists for rows 2 and 3: the stencil-shadowed pair or the other.
  static int firstListFor(bool stencilShadowed) { return stencilShadowed ? 2 : 0; }

  // Compiles the mesh's materials (variant 0) when there is a mesh.
  void prepare(CSceneRenderContext& context);
  bool isUpdatedThisFrame(const CSceneNodes& scene) const;
  void stampUpdated(const CSceneNodes& scene);
  // False with the reason when a range names a part or range the batches
  // lack.
  bool checkBatchRanges(const CStaticBatches& batches, std::string& why) const;

  // The mesh as a reference without class name (a 'mesh' record at its first
  // occurrence), the target through owner's relation reference (an instance
  // reading creates joins owner's scene), then the four range lists.
  void serial(Util::IMStream& stream, CLight& owner);
};

using CLightMapPtr = Util::CSmartPtr<CLightMap>;

// The light maps of a light's relations: u32 count, then each light map as
// a reference without class name followed, at its first occurrence, by its
// data.
void serialLightMaps(Util::IMStream& stream, std::vector<CLightMapPtr>& lightMaps, CLight& owner);

}  // namespace Engine
