#include "fxlib/fx_instance.h"

#include <cmath>
#include <utility>

#include "driver3d/driver.h"
#include "fxlib/effect_shape.h"
#include "fxlib/fx_model.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "util/stream.h"

namespace Engine {

Util::CMatrix34 convertFXMatrix(const Util::CMatrix34& m) {
  // S rows (1, 0, 0), (0, 0, 1), (0, 1, 0): S m S swaps rows 1 and 2 and
  // columns 1 and 2 of the rotation, and y and z of the translation.
  static constexpr int kSwap[3] = {0, 2, 1};
  Util::CMatrix34 out;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) out.m(r, c) = m.m(kSwap[r], kSwap[c]);
  out.t.set(m.t.x, m.t.z, m.t.y);
  return out;
}

CFXInstance::CFXInstance(IModel* model, FXLIB::CParticleSystem* system) : CInstance(model) {
  m_fromShape = system && getShape();
  setSystem(system ? system : FXLIB::makeDefaultEffect());
  setLocalMatrix(Util::g_identityMatrix34);
}

CFXInstance::~CFXInstance() = default;

void CFXInstance::setSystem(FXLIB::CParticleSystem* system) {
  m_system = system;
  m_system->setSystemMatrix(&m_systemMatrix);
  if (!m_fromShape) m_ownOrder.clear();
}

FXLIB::CParticleSystemShape* CFXInstance::getShape() const {
  auto* fx = dynamic_cast<CFX*>(getModel());
  return fx ? fx->getShape() : nullptr;
}

std::vector<uint32_t>* CFXInstance::getProcessOrder() {
  FXLIB::CParticleSystemShape* shape = m_fromShape ? getShape() : nullptr;
  return shape ? &shape->getProcessOrder() : &m_ownOrder;
}

void CFXInstance::restart() {
  // The new system is made first: a failure leaves the running one.
  FXLIB::CParticleSystemShape* shape = getShape();
  FXLIB::CParticleSystem* fresh = shape ? shape->instantiate() : nullptr;
  m_fromShape = fresh != nullptr;
  setSystem(fresh ? fresh : FXLIB::makeDefaultEffect());
}

void CFXInstance::serial(Util::IMStream& stream) {
  stream.serialTag(CFXInstanceLimits::kTag);
  const int version = stream.serialVersion(CFXInstanceLimits::kVersion);
  CInstance::serial(stream);
  if (stream.isReading()) {
    m_systemMatrix = convertFXMatrix(getWorldMatrix());
    m_system->setSystemMatrix(&m_systemMatrix);
  }
  if (version >= 2) stream.serial(m_startDate);
}

void CFXInstance::computeBBox(Util::CAABBox& box) {
  Util::CAABBox local;
  m_system->getBBox(local);
  local.transform(m_systemMatrix, box);
  std::swap(box.min.y, box.min.z);
  std::swap(box.max.y, box.max.z);
}

void CFXInstance::updateWorldMatrix() {
  CInstance::updateWorldMatrix();
  m_systemMatrix = convertFXMatrix(getWorldMatrix());
  m_system->setSystemMatrix(&m_systemMatrix);
}

void CFXInstance::update(CSceneRenderContext& context) { update(fxFrameOf(context)); }

// A pre-draw also draws the renderers unseen: an effect without particles at
// the pre-draw's date (or not started yet) draws nothing there, and its first
// frame with particles would pay for the device's first draw with them.
void CFXInstance::update(const CFXFrame& frame) {
  if (double(m_startDate) > frame.date) {
    if (m_running) {
      // A reset that throws keeps the running system and is tried again.
      restart();
      m_running = false;
      updateWorldMatrix();
    }
    if (frame.preDraw && frame.driver) {
      m_system->setDriver(frame.driver);
      m_system->setViewMatrix(convertFXMatrix(frame.cameraMatrix.inverted()));
      m_system->drawUnseen(2);
      frame.driver->setVertexShader(nullptr);
    }
    return;
  }
  m_running = true;
  m_lastDate = frame.date;
  FXLIB::CParticleSystem& system = *m_system;
  system.setFlagP(FXLIB::CParticleSystem::PositionNotSet, false);
  system.setDriver(frame.driver);
  system.setViewMatrix(convertFXMatrix(frame.cameraMatrix.inverted()));
  std::vector<uint32_t>* order = getProcessOrder();
  if (frame.driver) {
    const uint64_t count = frame.driver->getFrameCount();
    if (count != m_lastSimulatedFrame) {
      system.step(0, frame.timeStep, order);
      m_lastSimulatedFrame = count;
    }
  }
  markDirty();
  system.step(2, frame.timeStep, order);
  if (frame.preDraw) system.drawUnseen(2);
  if (frame.driver) frame.driver->setVertexShader(nullptr);
}

float CFXInstance::getIntegrationTimeThreshold() const {
  const float threshold = m_system->getTimeThreshold();
  if (!std::isfinite(threshold) || threshold < CFXInstanceLimits::kMinThreshold)
    return CFXInstanceLimits::kDefaultThreshold;
  return threshold;
}

void CFXInstance::simulate(float dt) {
  if (dt > 0.0f) m_system->step(0, dt, getProcessOrder());
}

}  // namespace Engine
