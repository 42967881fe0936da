// The CPU evaluation of omni light passes that the Wine drawing tests compare
// the back buffer with:
//   colour = sum over lights of (Kd D + S) C A, then + Ka Kd (base pass),
//   D = max(0, N . L), S = nhk(N . H, specularity) (specular_lookup.h),
//   A = 1 - min(1, |P - Lp|^2 / r^2), 8-bit clamp after each additive pass.
// A spot multiplies its term by its picture's texel: the spot looks along
// +z from its position (identity orientation); its cube texture holds the
// 2 x 2 picture on the +Z face and black on the others, point sampled: the
// texel is the picture's column by the sign of x' and its row by the sign
// of y' (row 0 at +y), x' = x near / right and y' = y near / top in the
// spot's space, and black outside the frustum (z' not above |x'| and |y'|).
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/specular_lookup.h"
#include "util/vector.h"

namespace BackendTest {

// A 2 x 2 spot picture and its projection scales (near / right, near / top).
struct TSpot {
  uint8_t texels[2][2][3];  // [row][column][R, G, B]
  float scaleX = 1.0f, scaleY = 1.0f;
};

struct TLight {
  Util::CVector position;
  float radius;
  float color[3];
  bool attenuation = true, colorOn = true;
  float term = 1.0f;            // a light material's constant term
  const TSpot* spot = nullptr;  // a spot with this picture
};

struct TMaterial {
  float kd[3] = {0.8f, 0.6f, 0.4f};
  float ka = 0.1f;
  bool specular = false;
  float specularity = 0.0f;
};

inline float quantise(float v) { return std::round(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f) / 255.0f; }

inline uint32_t packColor(const float rgb[3]) {
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) out |= uint32_t(std::lround(rgb[c] * 255.0f)) << (16 - 8 * c);
  return out;
}

// The engine fixture's camera (frustum +-0.5 at near 0.5, size x size
// pixels): the world point at depth z that the centre of pixel (x, y) sees.
inline Util::CVector pointOf(int x, int y, int size, float z) {
  const float nx = (x + 0.5f) / (size / 2.0f) - 1.0f, ny = 1.0f - (y + 0.5f) / (size / 2.0f);
  return Util::CVector(nx * z, ny * z, z);
}

// The spot picture's texel that lights p (RGB in [0, 1]); black outside.
inline void spotTexel(const TLight& light, const Util::CVector& p, float out[3]) {
  const Util::CVector rel = p - light.position;
  const float x = rel.x * light.spot->scaleX, y = rel.y * light.spot->scaleY, z = rel.z;
  const bool inside = z > std::fabs(x) && z > std::fabs(y);
  for (int c = 0; c < 3; ++c) out[c] = inside ? light.spot->texels[y > 0 ? 0 : 1][x > 0 ? 1 : 0][c] / 255.0f : 0.0f;
}

// The lit colour of surface point p with normal n seen from eye; lights
// that do not reach it (in shadow) are left out of `lights`.
inline uint32_t litColor(const Util::CVector& p, const Util::CVector& n, const Util::CVector& eye, const TMaterial& m,
                         const std::vector<TLight>& lights) {
  using Util::CVector;
  CVector v = eye - p;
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
  for (int c = 0; c < 3; ++c) sum[c] = quantise(sum[c] + m.ka * m.kd[c]);
  return packColor(sum);
}

}  // namespace BackendTest
