#include "engine/metaball_auto.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "util/random.h"
#include "util/stream.h"

namespace Engine {

namespace {

// A draw of the program's generator as a fraction in [0, 1].
float drawFraction() { return float(Util::Random::rand()) * (1.0f / float(Util::Random::kMax)); }

float lerp(float lo, float hi, float q) { return (1.0f - q) * lo + q * hi; }

const float kTwoPi = 6.2831855f;
const float kTwoPiPerDraw = 0.00019175345f;  // 2 pi / 32767
const double kTwoPiDouble = 6.28318530717958;

}  // namespace

void CMetaballSystemAuto::serial(Util::IMStream& stream) {
  CMetaballSystem::serial(stream);
  stream.serialVersion(1);
  stream.serialVersion(0);
  uint32_t count = ballCount;
  stream.serial(count);
  if (stream.isReading() && count > TMetaballLimits::kMaxBallCount)
    throw std::runtime_error("CMetaballSystemAuto : ball count " + std::to_string(count) + " above the limit of " +
                             std::to_string(TMetaballLimits::kMaxBallCount));
  ballCount = count;
  stream.serial(seed);
  for (float* f : {&radiusMin, &radiusMax, &frequencyMin, &frequencyMax, &amplitudeMin, &amplitudeMax})
    stream.serial(*f);
}

void CMetaballSystemAuto::removeBalls() {
  for (TBallRecord& record : m_balls) {
    CMetaball* ball = record.ball.get();
    if (ball && ball->getScene()) ball->getScene()->removeInstance(ball);
  }
  m_balls.clear();
}

void CMetaballSystemAuto::makeBalls() {
  removeBalls();
  // The scene owns the balls: a system outside a scene makes none.
  CSceneNodes* scene = getScene();
  if (!scene) return;
  Util::Random::srand(seed);
  m_balls.reserve(ballCount);
  for (uint32_t i = 0; i < ballCount; ++i) {
    TBallRecord record;
    CMetaball* ball = new CMetaball;
    record.ball = ball;
    ball->radius = lerp(radiusMin, radiusMax, drawFraction());
    scene->addInstance(ball);
    addChild(ball);
    const float q1 = drawFraction(), q2 = drawFraction(), q3 = drawFraction();
    record.frequency[0] = lerp(frequencyMin, frequencyMax, q3);
    record.frequency[1] = lerp(frequencyMin, frequencyMax, q2);
    record.frequency[2] = lerp(frequencyMin, frequencyMax, q1);
    const float q4 = drawFraction(), q5 = drawFraction();
    const int w = Util::Random::rand();
    record.phase[0] = q5 * kTwoPi;
    record.phase[1] = q4 * kTwoPi;
    record.phase[2] = float(w) * kTwoPiPerDraw;
    const float q6 = drawFraction(), q7 = drawFraction(), q8 = drawFraction();
    record.amplitude[0] = lerp(amplitudeMin, amplitudeMax, q8);
    record.amplitude[1] = lerp(amplitudeMin, amplitudeMax, q7);
    record.amplitude[2] = lerp(amplitudeMin, amplitudeMax, q6);
    m_balls.push_back(record);
  }
}

void CMetaballSystemAuto::moveBalls(double t) {
  for (const TBallRecord& record : m_balls) {
    CMetaball* ball = record.ball.get();
    if (!ball) continue;
    double offset[3];
    for (int a = 0; a < 3; ++a)
      offset[a] = double(record.amplitude[a]) *
                  std::cos(kTwoPiDouble * double(record.frequency[a]) * t + double(record.phase[a]));
    ball->setLocalMatrix(
        Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(float(offset[0]), float(offset[1]), float(offset[2]))));
    ball->updateWorldMatrix();
  }
}

void CMetaballSystemAuto::updateSurface(Driver3D::IDriver& driver) {
  if (m_balls.size() != ballCount) makeBalls();
  double time = 0.0;
  if (CScene* scene = dynamic_cast<CScene*>(getScene()))
    if (CSceneRenderContext* context = scene->getDrawingContext()) time = context->shadingContext.time;
  moveBalls(time);
  CMetaballSystem::updateSurface(driver);
}

}  // namespace Engine
