/*
 * Stores a bone's local box after the instance block, and uses that one box, placed by the world
 * matrix, both for the bounds and for the debug drawing.
 */
#include "engine/bone.h"

#include "driver3d/driver.h"
#include "driver3d/util3d.h"
#include "engine/scene_render_context.h"
#include "util/stream.h"

namespace Engine {

void CBone::serial(Util::IMStream& stream) {
  CInstance::serial(stream);
  stream.serial(localBox.min.x);
  stream.serial(localBox.min.y);
  stream.serial(localBox.min.z);
  stream.serial(localBox.max.x);
  stream.serial(localBox.max.y);
  stream.serial(localBox.max.z);
}

void CBone::computeBBox(Util::CAABBox& box) { localBox.transform(getWorldMatrix(), box); }

void CBone::drawDebug(CSceneRenderContext& context) {
  // Set first, since the box is drawn in local coordinates.
  context.driver->setWorldMatrix(getWorldMatrix());
  context.driver->getUtil3D().drawBox(localBox, Util::CRGBA(0, 255, 0, 255));
}

}  // namespace Engine
