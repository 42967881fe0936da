// Shared helpers of the shading-language tests: a recording driver whose
// world and model-view-projection matrices are set by the test and whose reads
// are counted, and float comparison of evaluated rows.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "sl/shader_param.h"
#include "sl/shading_context.h"

namespace SLTest {

class CMatrixDriver : public Driver3DTest::CRecordingDriver {
 public:
  void getWorldMatrix4(Util::CMatrix4& m) override {
    ++worldReads;
    m = world4;
  }
  void getModelViewProjMatrix(Util::CMatrix4& m) override {
    ++mvpReads;
    m = mvp4;
  }
  Util::CMatrix4 world4, mvp4;
  int worldReads = 0, mvpReads = 0;
};

// The floats of getNumRows () x getUsedArraySize () rows.
inline std::vector<float> evaluateFloats(const SL::CShaderParam& p, SL::CShadingContext& context) {
  std::vector<Util::CVector4> rows(p.getNumRows() * p.getUsedArraySize(context));
  if (!rows.empty()) p.evaluate(context, rows.data());
  std::vector<float> f;
  for (const Util::CVector4& r : rows) f.insert(f.end(), {r.x, r.y, r.z, r.w});
  return f;
}

inline void expectFloats(const std::vector<float>& expected, const std::vector<float>& actual,
                         float tolerance = 1e-5f) {
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "float " << i;
}

inline Util::CMatrix4 diagonal4(float a, float b, float c, float d) {
  return Util::CMatrix4(a, 0, 0, 0, 0, b, 0, 0, 0, 0, c, 0, 0, 0, 0, d);
}

}  // namespace SLTest
