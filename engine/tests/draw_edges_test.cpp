/*
 * Draws a frustum's edges into a recording driver and checks the number of line calls, the world
 * matrix left set and the vertices written last. A volume stripped of its planes and points must
 * draw nothing.
 */
#include <gtest/gtest.h>

#include "driver3d/tests/recording_driver.h"
#include "engine/frustum.h"
#include "test_nodes.h"

namespace {

using namespace EngineTest;

TEST(DrawEdgesTest, DrawsTheNearRingTheFarRingAndTheJoinsWithTheVolumesMatrix) {
  Driver3DTest::CRecordingDriver driver;
  driver.util3D.setup(driver);
  Engine::CFrustum frustum;
  frustum.set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 10.0f);
  frustum.getVolume().setLocalMatrix(translation(0, 0, 5));
  driver.calls.clear();
  frustum.drawEdges(driver, Util::CRGBA());
  EXPECT_EQ(driver.callsStartingWith("drawLines").size(), 12u);  // four sides, three edges each
  EXPECT_EQ(driver.world.t, CVector(0, 0, 5));
  // The last edge joins near point 3 to far point 3.
  const std::vector<float> last = driver.vertexBuffers.front()->lastFloats();
  ASSERT_GE(last.size(), 6u);
  // Right and top are 1 at the near distance 1; the far distance 10 scales them to 10.
  EXPECT_EQ(CVector(last[0], last[1], last[2]), CVector(1, 1, 1));
  EXPECT_EQ(CVector(last[3], last[4], last[5]), CVector(10, 10, 10));

  Engine::CFrustum empty;
  empty.getVolume().clearPlanesAndPoints();
  driver.calls.clear();
  empty.drawEdges(driver, Util::CRGBA());
  EXPECT_TRUE(driver.callsStartingWith("drawLines").empty());
}

}  // namespace
