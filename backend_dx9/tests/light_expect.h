// The CPU evaluation the light tests compare the back buffer with, for a
// surface facing the camera (normal (0, 0, -1)) seen through the engine
// fixture's camera (frustum +-0.5 at near 0.5, size x size pixels):
//   colour = sum over lights of (Kd D + S) C A T Sp, then + Ka Kd (base pass),
//   D = max(0, N . L), S = nhk(N . H, specularity) (specular_lookup.h),
//   A = 1 - min(1, |P - Lp|^2 / r^2), T the light material's constant term,
//   Sp the spot picture's texel (below), 8-bit clamp after each additive pass.
// A spot looks along +z from its position (identity orientation); its cube
// texture holds the picture on the +Z face and black on the others, point
// sampled: the texel is the picture's column by the sign of x' and row by
// the sign of y' (row 0 at +y), x' = x n / right, y' = y n / top in the
// spot's space, and black outside the frustum (z' not above |x'| and |y'|).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/specular_lookup.h"
#include "util/vector.h"

namespace LightTest {

using Util::CVector;

// A 2 x 2 spot picture and its projection scales (near / right, near / top).
struct TSpot {
  uint8_t texels[2][2][3];  // [row][column][R, G, B]
  float scaleX = 1.0f, scaleY = 1.0f;
};

struct TLight {
  CVector position;
  float radius;
  float color[3];
  bool attenuation = true, colorOn = true;
  float term = 1.0f;            // a light material's constant term
  const TSpot* spot = nullptr;  // a spot with this picture
};

struct TMaterial {
  float kd[3] = {0.8f, 0.6f, 0.4f};
  float ka = 0.1f;  // 0: no ambient term
  bool specular = false;
  float specularity = 0.0f;
};

inline float quantise(float v) { return std::round(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f) / 255.0f; }

// The fixture's camera: the world point at depth z the centre of pixel (x, y)
// sees (x / z and y / z from -1 to 1 across the screen).
inline CVector pointOf(int x, int y, int size, float z) {
  const float nx = (x + 0.5f) / (size / 2.0f) - 1.0f, ny = 1.0f - (y + 0.5f) / (size / 2.0f);
  return CVector(nx * z, ny * z, z);
}

// The spot picture's texel that lights p (RGB in [0, 1]); black outside.
inline void spotTexel(const TLight& light, const CVector& p, float out[3]) {
  const CVector rel = p - light.position;
  const float x = rel.x * light.spot->scaleX, y = rel.y * light.spot->scaleY, z = rel.z;
  const bool inside = z > std::fabs(x) && z > std::fabs(y);
  for (int c = 0; c < 3; ++c) out[c] = inside ? light.spot->texels[y > 0 ? 0 : 1][x > 0 ? 1 : 0][c] / 255.0f : 0.0f;
}

// 0xRRGGBB of a facing surface at p.
inline uint32_t expectedColour(const CVector& p, const TMaterial& m, const std::vector<TLight>& lights) {
  const CVector n(0, 0, -1);
  CVector v = CVector(0, 0, 0) - p;
  v.normalize();
  float sum[3] = {0, 0, 0};
  for (const TLight& light : lights) {
    CVector l = light.position - p;
    const float d2 = CVector::dot(l, l);
    l.normalize();
    const float d = std::fmax(0.0f, CVector::dot(n, l));
    float s = 0.0f;
    if (m.specular) {
      CVector h = l + v;
      h.normalize();
      s = Engine::specularLookupTexel(CVector::dot(n, h), m.specularity) / 255.0f;
    }
    const float a = light.attenuation ? 1.0f - std::fmin(1.0f, d2 / (light.radius * light.radius)) : 1.0f;
    float spot[3] = {1, 1, 1};
    if (light.spot) spotTexel(light, p, spot);
    for (int c = 0; c < 3; ++c) {
      const float colour = light.colorOn ? light.color[c] : 1.0f;
      sum[c] = quantise(sum[c] + quantise((m.kd[c] * d + s) * colour * a * light.term * spot[c]));
    }
  }
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const float value = quantise(sum[c] + m.ka * m.kd[c]);
    out |= uint32_t(std::lround(value * 255.0f)) << (16 - 8 * c);
  }
  return out;
}

}  // namespace LightTest
