// A light's baked contribution to one instance: the instance it belongs to,
// the static-batch ranges that draw the baked result (lists 0 and 1 go to
// rows 2 and 3 when the light pass draws the target without stencil shadows,
// lists 2 and 3 when it draws it with them) and the frame stamp of its last
// use. A light holds its maps (CLight::lightMaps); the light-map code fills
// and stores them (serialLightMap, light_shadows.h).
#pragma once

#include <cstdint>
#include <vector>

#include "util/ref_counter.h"

namespace Engine {

class CInstance;
class CSceneNodes;
class CSceneRenderContext;

class CLightMap : public Util::CRefCounter {
 public:
  // (part, range) of the static batches.
  struct TRange {
    uint32_t part = ~0u;
    uint32_t range = ~0u;
  };
  static constexpr int kNumRangeLists = 4;

  ~CLightMap() override;

  // Makes the device resources of the map's own geometry.
  void prepare(CSceneRenderContext& context);
  bool isUpdatedThisFrame(const CSceneNodes& scene) const;
  void stampUpdated(const CSceneNodes& scene);

  CInstance* target = nullptr;
  std::vector<TRange> ranges[kNumRangeLists];
  uint64_t updateStamp = ~uint64_t(0);
};

}  // namespace Engine
