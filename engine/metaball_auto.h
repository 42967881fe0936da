// A metaball system that makes, owns and moves its balls itself: ballCount
// balls drawn from a seed (radii, frequencies, phases, amplitudes), each on a
// three-axis cosine path around the system. The balls are ordinary scene
// instances and children of the system; the scene deletes them.
#pragma once

#include <vector>

#include "engine/metaball.h"
#include "util/obs_ptr.h"

namespace Engine {

class CMetaballSystemAuto : public CMetaballSystem {
 public:
  // One ball's path: offset on axis i = a_i cos (2 pi f_i t + p_i).
  struct TBallRecord {
    Util::CObsPtr<CMetaball> ball;  // null once the ball is deleted
    float frequency[3] = {0, 0, 0};
    float phase[3] = {0, 0, 0};
    float amplitude[3] = {0, 0, 0};
  };

  std::string getClassName() const override { return "CMetaballSystemAuto"; }
  // The system fields, version bytes 1 and 0, ballCount, seed (u32 each),
  // then radius, frequency and amplitude ranges (six f32). Reading refuses
  // ball counts above TMetaballLimits::kMaxBallCount.
  void serial(Util::IMStream& stream) override;
  // Makes the balls again when their number differs from ballCount (none
  // outside a scene, which would own them), moves
  // them to the shading time of the scene's drawing context, then the
  // system's update.
  void updateSurface(Driver3D::IDriver& driver) override;
  // Removes every live ball from the scene (which deletes it) and forgets
  // the records.
  void removeBalls();

  const std::vector<TBallRecord>& getBalls() const { return m_balls; }

  uint32_t ballCount = 0;
  uint32_t seed = 0;
  float radiusMin = 0, radiusMax = 0;
  float frequencyMin = 0, frequencyMax = 0;
  float amplitudeMin = 0, amplitudeMax = 0;

 private:
  void makeBalls();
  void moveBalls(double time);

  std::vector<TBallRecord> m_balls;
};

}  // namespace Engine
