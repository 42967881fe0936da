// The scene instance of a particle effect: owns one particle system, places it
// with the instance's world matrix (converted to the particle axes), steps it
// once per presented frame and draws it in the transparent pass.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/instance.h"
#include "fxlib/fx_frame.h"
#include "util/ref_counter.h"

namespace FXLIB {
class CParticleSystem;
class CParticleSystemShape;
}  // namespace FXLIB

namespace Engine {

// Limits of effect instances, in one place.
struct CFXInstanceLimits {
  // The 'fxin' tag (the bytes "nixf" in a file) and the stored version.
  static constexpr uint32_t kTag = 0x6678696E;
  static constexpr int kVersion = 2;
  // getIntegrationTimeThreshold answers the default for a stored threshold
  // that is not finite or below the minimum, so that fxSimStep's steps of half
  // the threshold always end, and soon.
  static constexpr float kDefaultThreshold = 0.15f;
  static constexpr float kMinThreshold = 0.001f;
};

// S x m x S, S exchanging Y and Z (its own inverse): engine axes to particle
// axes and back.
Util::CMatrix34 convertFXMatrix(const Util::CMatrix34& m);

class CFXInstance : public CInstance {
 public:
  // Takes system (owned); without one, builds the default effect. The local
  // matrix becomes the identity.
  explicit CFXInstance(IModel* model = nullptr, FXLIB::CParticleSystem* system = nullptr);
  ~CFXInstance() override;

  std::string getClassName() const override { return "CFXInstance"; }
  // 'fxin' tag, version byte (2), the instance's stored form, then (version
  // 2) the start date. The system is not stored.
  void serial(Util::IMStream& stream) override;
  void computeBBox(Util::CAABBox& box) override;
  // Particles take no dynamic light: no light links the instance, so no
  // light pass sorts, draws or shadows it (it draws in the transparent pass).
  bool canBeLit() const override { return false; }
  void updateWorldMatrix() override;
  // The scene draw: update with the context's frame (fxFrameOf).
  void update(CSceneRenderContext& context) override;
  // Before the start date: waits (and starts afresh if it ran). Otherwise
  // simulates once per presented frame (frame.timeStep seconds) and draws.
  void update(const CFXFrame& frame);

  void setStartDate(float seconds) { m_startDate = seconds; }
  float getStartDate() const { return m_startDate; }
  bool isRunning() const { return m_running; }
  double getLastDate() const { return m_lastDate; }
  // The system's integration time threshold (see CFXInstanceLimits).
  float getIntegrationTimeThreshold() const;
  // Steps the system by dt seconds when dt > 0.
  void simulate(float dt);
  FXLIB::CParticleSystem& getSystem() const { return *m_system; }

 private:
  // The loaded shape of the instance's effect model, or null.
  FXLIB::CParticleSystemShape* getShape() const;
  // The shape's process order, or the instance's own without a shape.
  std::vector<uint32_t>* getProcessOrder();
  // A fresh system from the shape (the default effect without one or for a
  // null stored system), made before the old one goes.
  void restart();
  void setSystem(FXLIB::CParticleSystem* system);

  Util::CSmartPtr<FXLIB::CParticleSystem> m_system;
  Util::CMatrix34 m_systemMatrix = Util::g_identityMatrix34;
  // The order of a system not made from the model's shape (the default
  // effect, a system given by the caller).
  std::vector<uint32_t> m_ownOrder;
  uint64_t m_lastSimulatedFrame = 0;
  float m_startDate = 0.0f;
  double m_lastDate = 0.0;
  bool m_running = false;
  // The system was made from the model's shape and shares its order.
  bool m_fromShape = false;
};

}  // namespace Engine
