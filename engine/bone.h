// A bone: an instance without a model whose pivot world matrix is one entry
// of the skinning palette of the mesh instances that list it, with a local
// box that gives skinned instances their bounds.
#pragma once

#include "engine/instance.h"

namespace Engine {

class CBone final : public CInstance {
 public:
  CBone() : CInstance(nullptr) {}

  std::string getClassName() const override { return "CBone"; }
  // The 'inst' block, then the local box (min, max: six floats); no tag of
  // its own.
  void serial(Util::IMStream& stream) override;
  // The local box through the world matrix.
  void computeBBox(Util::CAABBox& box) override;
  bool isDrawable() const override { return false; }
  bool canBeLit() const override { return false; }
  // The local box in opaque green at the world matrix.
  void drawDebug(CSceneRenderContext& context) override;

  Util::CAABBox localBox;  // zero at construction
};

}  // namespace Engine
