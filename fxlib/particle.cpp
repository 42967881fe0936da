/*
 * Routes the drawing passes of a particle renderer to hooks its subclasses supply, stores the
 * flags they share, and thins the drawn elements with distance. Passes 1 and 2 ask whether opaque
 * or transparent faces exist before drawing, and the unseen variant asks the same. The thinning
 * takes its count from the owner located and its settings from the owner's system.
 */
#include "fxlib/particle.h"

#include "fxlib/located.h"
#include "fxlib/particle_limits.h"
#include "fxlib/particle_system.h"
#include "fxlib/read_session.h"
#include "util/stream.h"

namespace FXLIB {

uint64_t& drawnElementCount() {
  static uint64_t count = 0;
  return count;
}

// The field added in version 3 precedes the one from version 2; older streams leave the fields
// they lack unchanged.
void CPSParticle::serial(Util::IMStream& stream) {
  const int version = stream.serialVersion(3);
  CPSLocatedBindable::serial(stream);
  if (version > 2) stream.serial(m_usesGlobalColorLighting);
  if (version > 1) stream.serial(m_disableAutoLOD);
}

void CPSParticle::step(uint32_t pass) {
  switch (pass) {
    case 1:
      if (hasOpaqueFaces()) draw(true);
      break;
    case 2:
      if (hasTransparentFaces()) draw(false);
      break;
    case 3:
      drawToolOverlay();
      break;
    default:
      break;
  }
}

void CPSParticle::stepUnseen(uint32_t pass) {
  if (pass == 1 && hasOpaqueFaces()) drawUnseen(true);
  if (pass == 2 && hasTransparentFaces()) drawUnseen(false);
}

bool CPSParticle::hasParticles() const { return m_owner && m_owner->getSize() > 0; }

Driver3D::IDriver* CPSParticle::getDriver() const {
  CParticleSystem* system = getOwnerSystem();
  return system ? system->getDriver() : nullptr;
}

void CPSParticle::computeLODSourceStep(uint32_t& srcStep, uint32_t& numToDraw) const {
  const uint32_t count = m_owner ? m_owner->getSize() : 0;
  srcStep = 0x10000;
  numToDraw = count;
  const CParticleSystem* system = getOwnerSystem();
  if (m_disableAutoLOD || !system || count == 0) return;
  const uint8_t flagsA = system->getFlagsA();
  if (!(flagsA & CParticleSystem::AutoLOD) || !(flagsA & CParticleSystem::ComputeDistanceRatioInDraw)) return;
  const float r = 1.0f - system->getDistanceRatio();
  const float start = system->getAutoLODStart();
  if (!(r > start)) return;
  // With start 0.25 and distance ratio 0.375, r is 0.625 and t is -0.375 / -0.75 = 0.5.
  float t = (r - 1.0f) / (start - 1.0f);
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  float f = t;
  // Exponents 0 and 1 both leave f equal to t; 2 turns 0.5 into 0.25.
  for (uint8_t e = system->getAutoLODExponent(); e > 1; --e) f *= t;
  // 100 elements at f = 0.25 give 25, and a step of (100 << 16) / 25 = 0x40000, every fourth
  // element. The minimum of 1 also keeps the division below valid.
  const uint32_t drawn = uint32_t(float(count) * f);
  numToDraw = drawn < 1 ? 1 : (drawn > count ? count : drawn);
  // Sampling the whole range needs 16.16 positions below 2^32; past that the
  // first numToDraw elements are drawn.
  if ((system->getFlagsB() & CParticleSystem::AutoLODSecondFlag) && count < CPSRendererLimits::kMaxSampledElements)
    srcStep = uint32_t((uint64_t(count) << 16) / numToDraw);
}

}  // namespace FXLIB
