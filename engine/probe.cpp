// Probe models and instances: defaults, stored forms and the checks on what
// a file may hold. Rendering is in probe_render.cpp.
#include "engine/probe.h"

#include <stdexcept>

#include "driver3d/render_target_pool.h"
#include "engine/scene_render_context.h"
#include "util/format.h"
#include "util/geometry.h"
#include "util/log.h"
#include "util/stream.h"

namespace Engine {

namespace {

// Clearing the lowest set bit leaves zero for a power of two: 128 & 127 is 0, while 96 & 95 is 64.
// Zero would pass that test too, so it is excluded first.
bool isPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

// --- models ---------------------------------------------------------------------

void CPlanarProbe::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("plpb"));
  stream.serial(width);
  stream.serial(height);
  stream.serialString(name);
}

CInstance* CPlanarProbe::createInstance(CSceneNodes*) {
  // The instance builds its rectangle from these half sizes once, so changing width or height
  // later does not resize existing instances.
  return new CPlanarProbeInstance(this, width * 0.5f, height * 0.5f);
}

void CCubicProbe::checkValues(uint32_t size, uint32_t passes) {
  // Both tests are needed: 96 lies in range but is no power of two, and 4096 is a power of two but
  // too large.
  if (!isPowerOfTwo(size) || size < TProbeLimits::kMinCubeSize || size > TProbeLimits::kMaxCubeSize)
    throw std::runtime_error(Util::format("CCubicProbe : cube size %u is not a power of two from %u to %u", size,
                                          TProbeLimits::kMinCubeSize, TProbeLimits::kMaxCubeSize));
  if (passes > TProbeLimits::kMaxFilterPasses)
    throw std::runtime_error(
        Util::format("CCubicProbe : %u filter passes (at most %u)", passes, TProbeLimits::kMaxFilterPasses));
}

void CCubicProbe::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("cbpb"));
  stream.serial(dynamic);
  // The two limited values are read into locals, so a refused file leaves cubeSize and
  // filterPasses as they were. Writing skips the check.
  uint32_t size = cubeSize, passes = filterPasses;
  stream.serial(size);
  stream.serial(passes);
  if (stream.isReading()) {
    checkValues(size, passes);
    cubeSize = size;
    filterPasses = passes;
  }
  stream.serialString(name);
}

CInstance* CCubicProbe::createInstance(CSceneNodes*) { return new CCubicProbeInstance(this); }

void CCubicProbe::prepare(CSceneRenderContext& context) {
  // A static probe needs no pooled cube, since its instance creates and keeps its own on first
  // render.
  if (!dynamic) return;
  Driver3D::CPooledRenderTarget cube(
      &context.renderTargetPool, context.renderTargetPool.allocPow2RTCubic(Driver3D::CTexture::ColorBuffer, cubeSize));
}

// --- instances ------------------------------------------------------------------

void CProbeInstanceBase::computeBBox(Util::CAABBox& box) {
  // Doubling the position puts the box's centre on the probe. At (-1, 2, 3) the box runs from (-2,
  // 0, 0) to (0, 4, 6); the min and max keep it ordered for negative coordinates.
  const Util::CVector p = getWorldMatrix().t * 2.0f;
  box.min.setMin(Util::g_zeroVector, p);
  box.max.setMax(Util::g_zeroVector, p);
}

bool CProbeInstanceBase::checkModel(const char* className) {
  // The model is tested before the log flag, so an instance given a model later renders normally
  // even after the message.
  if (getModel()) return true;
  if (!m_missingModelLogged) {
    m_missingModelLogged = true;
    Util::log("%s %s has no model: it renders nothing\n", className, getName().c_str());
  }
  return false;
}

CCubicProbeInstance::CCubicProbeInstance(CCubicProbe* model) : CProbeInstanceBase(KindCube, model) {}

// The cast is unchecked and relies on the model being a cube probe; renderProbe calls checkModel
// before dereferencing the result.
CCubicProbe* CCubicProbeInstance::getCubicModel() const { return static_cast<CCubicProbe*>(getModel()); }

std::string CCubicProbeInstance::cubeTextureName() const { return "#CM." + getName() + ".EnvMap"; }

void CCubicProbeInstance::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("cbpr"));
  CInstance::serial(stream);
  // Only the flag is stored here; the cube texture is rebuilt by the first render and the grab
  // target travels with the relations.
  stream.serial(grab);
}

void CCubicProbeInstance::serialRelations(Util::IMStream& stream) {
  CInstance::serialRelations(stream);
  stream.serialVersion(1);
  // The reference goes through a plain pointer, and the member is assigned only when reading, so
  // writing leaves it untouched. A null target simply means that renderProbe makes no grab.
  CInstance* target = m_grabTarget.get();
  serialRelationRef(stream, target);
  if (stream.isReading()) m_grabTarget = target;
}

CPlanarProbeInstance::CPlanarProbeInstance(CPlanarProbe* model, float hx, float hz)
    : CProbeInstanceBase(KindPlanar, model) {
  // The corners run round the ring so that the cross product of the first two edges points along
  // local +Y, the side facesCamera tests. Half sizes 2 and 1 give (-2, 0, 1), (2, 0, 1), (2, 0,
  // -1), (-2, 0, -1).
  m_rectangle = {Util::CVector(-hx, 0, hz), Util::CVector(hx, 0, hz), Util::CVector(hx, 0, -hz),
                 Util::CVector(-hx, 0, -hz)};
}

void CPlanarProbeInstance::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("pprb"));
  stream.serialVersion(0);
  CInstance::serial(stream);
  stream.serial(grab);
}

bool CPlanarProbeInstance::facesCamera(const Util::CVector& camera) const {
  const Util::CMatrix3& r = getWorldMatrix().m;
  // Column 1 of the rotation is the probe's Y axis in world space. Only the sign of the difference
  // matters, so the axis need not have unit length. With the axis straight up and the probe at
  // height 2, a camera at height 5 gives 3 and faces it; one exactly in the plane gives 0 and does
  // not.
  const Util::CVector axis(r(0, 1), r(1, 1), r(2, 1));
  return Util::CVector::dot(axis, camera) - Util::CVector::dot(axis, getWorldMatrix().t) > 0.0f;
}

}  // namespace Engine
