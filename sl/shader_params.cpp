/*
 * Computes the values that generated programs read from constant registers: each evaluate works
 * from the shading context, the parameter's own settings or both, and writes float4 rows to the
 * caller's buffer. Colour blends go through lerpColor or a byte blend, while matrix parameters
 * compose transforms and hand them to the row writers. A table indexed by TParamKind holds the
 * classes' names, identifiers and shapes. The two light parameters can also supply an HLSL
 * expression that reads per-vertex data in place of a constant.
 */
#include "sl/shader_params.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "driver3d/texture.h"
#include "sl/shading_context.h"
#include "util/format.h"
#include "util/matrix_scale.h"

namespace SL {

namespace {

constexpr double kPi = 3.14159265358979;
constexpr uint32_t kIdHigh = 0x534C5041;  // the family's first word; the second counts the classes
constexpr uint32_t kShpmTag = Util::chunkTag("shpm");

// Name, identifier and shape of every class, in TParamKind order.
const TParamClass g_paramClasses[] = {
    {"CShaderParamLocalViewer", {kIdHigh, 1}, 1, 1},
    {"CShaderParamConstant", {kIdHigh, 2}, 1, 1},
    {"CShaderParamLightPos", {kIdHigh, 3}, 1, 1},
    {"CShaderParamLightAtten", {kIdHigh, 4}, 1, 1},
    {"CShaderParamMVPRow", {kIdHigh, 5}, 1, 1},
    {"CShaderParamNormalModelRow", {kIdHigh, 6}, 1, 1},
    {"CShaderParamNormalModelViewRow", {kIdHigh, 7}, 1, 1},
    {"CShaderParamScreenProjectionScale", {kIdHigh, 8}, 1, 1},
    {"CShaderParamColorBlender", {kIdHigh, 9}, 1, 1},
    {"CShaderParamColorBlenderInOut", {kIdHigh, 10}, 1, 1},
    {"CShaderParamSinusLightColor", {kIdHigh, 11}, 1, 1},
    {"CShaderParamPulseLightColor", {kIdHigh, 12}, 1, 1},
    {"CShaderParamPulseColor", {kIdHigh, 13}, 1, 1},
    {"CShaderParamMultiply", {kIdHigh, 14}, 1, 1},
    {"CShadowMapOffset", {kIdHigh, 15}, 1, 1},
    {"CShaderParamConstantMatrix34", {kIdHigh, 16}, 3, 1},
    {"CShaderParamPanner", {kIdHigh, 17}, 3, 1},  // stored name differs from the class's
    {"CShaderParamTexPannerScaled", {kIdHigh, 18}, 3, 1},
    {"CShaderParamTexScaler", {kIdHigh, 19}, 3, 1},
    {"CShaderParamLocalLightMatrix", {kIdHigh, 20}, 3, 1},
    {"CShaderParamLightSpinnerY", {kIdHigh, 21}, 3, 1},
    {"CShaderParamLocalToSpotCubeMap", {kIdHigh, 22}, 3, 1},
    {"CShaderParamLocalToSpotShadowMapHW", {kIdHigh, 23}, 4, 1},
    {"CShaderParamLocalToSpotShadowMapRGB", {kIdHigh, 24}, 4, 1},
    {"CShaderParamBoneArray", {kIdHigh, 25}, 3, kMaxBones},
};
// This checks only the number of rows, not their order: a new class needs its row at the position
// of its kind, because paramClass indexes the table directly.
static_assert(sizeof(g_paramClasses) / sizeof(g_paramClasses[0]) == kNumParamKinds, "one row per class");

// The three rows of an affine transform.
void writeRows(const Util::CMatrix34& m, Util::CVector4* out) {
  // The twelve floats lie row by row, so row r starts at 4 * r; row 1 takes elements 4 to 7.
  const std::array<float, 12> rows = m.toRows3x4();
  for (int r = 0; r < 3; ++r) out[r] = Util::CVector4(rows[4 * r], rows[4 * r + 1], rows[4 * r + 2], rows[4 * r + 3]);
}

// The four rows of a 4 x 4 matrix.
void writeRows(const Util::CMatrix4& m, Util::CVector4* out) {
  for (int r = 0; r < 4; ++r) out[r] = Util::CVector4(m.m[4 * r], m.m[4 * r + 1], m.m[4 * r + 2], m.m[4 * r + 3]);
}

Util::CVector4 componentProduct(const Util::CVector4& a, const Util::CVector4& b) {
  return Util::CVector4(a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w);
}

// Width and height of the context's shadow map when it is a 2D render target.
bool shadowMapSize(const CShadingContext& context, float& width, float& height) {
  // The cast gives null both for an absent map and for another texture type. Width and height then
  // keep the caller's values, which the RGB shadow matrix relies on for its defaults.
  const auto* map = dynamic_cast<const Driver3D::CTexture2DRenderable*>(context.shadowMap.get());
  if (!map) return false;
  width = float(map->getWidth());
  height = float(map->getHeight());
  return true;
}

// The pan offset of speed x time, modulo 1 with wrap.
float panOffset(float speed, double time, bool wrap) {
  // The product and the remainder are taken in double, so a long running time loses little
  // precision before the narrowing to float. Speed 0.25 at time 10 gives 2.5, wrapped to 0.5; fmod
  // keeps the sign, so speed -0.25 gives -0.5.
  const double d = double(speed) * time;
  return float(wrap ? std::fmod(d, 1.0) : d);
}

// The rows of a texture matrix with scales (su, sv) and offsets (du, dv).
void writeTexMatrix(float su, float sv, float du, float dv, Util::CVector4* out) {
  // The offsets stand in the w column: the first row dotted with (u, v, 0, 1) gives su * u + du.
  out[0] = Util::CVector4(su, 0, 0, du);
  out[1] = Util::CVector4(0, sv, 0, dv);
  out[2] = Util::CVector4(0, 0, 1, 1);
}

// Guards callers whose buffer holds a single float4; a null parameter fails the test as well.
bool singleRow(const CShaderParam* p, const CShadingContext& context) {
  return p && p->getNumRows() == 1 && p->getUsedArraySize(context) == 1;
}

}  // namespace

// A kind outside the table falls back to the first row, so the returned reference is valid for
// every input.
const TParamClass& paramClass(TParamKind kind) { return g_paramClasses[kind < kNumParamKinds ? uint32_t(kind) : 0u]; }

Util::CVector4 lerpColor(const Util::CVector4& from, const Util::CVector4& to, float x) {
  // x is not clamped here, so callers keep it within 0 to 1 if the result must stay between the
  // two colours.
  const float u = 1.0f - x;
  return Util::CVector4(u * from.x + x * to.x, u * from.y + x * to.y, u * from.z + x * to.z, u * from.w + x * to.w);
}

Util::CRGBA pulseBlendRGBA(Util::CRGBA a, Util::CRGBA b, int weight) {
  Util::CRGBA c;
  c.blend(a, b, weight);
  return c;
}

Util::CVector4 rgbaToVector4(Util::CRGBA color) {
  // The factor is 1/255 rounded: a channel of 255 becomes 1 and one of 128 about 0.502.
  const float k = 0.003921569f;
  return Util::CVector4(color.getR() * k, color.getG() * k, color.getB() * k, color.getA() * k);
}

// --- evaluation

void CShaderParamLocalViewer::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = Util::CVector4(c.localViewer, 1.0f);
}
// There are no settings to store, so only a tag goes through the stream.
void CShaderParamLocalViewer::serial(Util::IMStream& stream) { stream.serialTag(kShpmTag); }

void CShaderParamConstant::evaluate(CShadingContext&, Util::CVector4* out) const { out[0] = value; }
void CShaderParamConstant::serial(Util::IMStream& stream) {
  stream.serial(value.x);
  stream.serial(value.y);
  stream.serial(value.z);
  stream.serial(value.w);
}

void CShaderParamLightPos::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = Util::CVector4(c.localLight, 1.0f);
}
std::string CShaderParamLightPos::perVertexExpression(const TPerVertexLight& light, uint32_t k) const {
  // The tree's set 0 reads vertex set k, so the offset is taken off again: vertex set 3 with k = 1
  // is read as TexCoord2. Converting to int first keeps a set below k negative instead of wrapping
  // to a huge number.
  const int set = int(light.texCoordSet) - int(k);
  return Util::format("float4(vertex.TexCoord%d.x, vertex.TexCoord%d.y, vertex.TexCoord%d.z, 1.f)", set, set, set);
}

void CShaderParamLightAtten::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = Util::CVector4(a / c.lightRadius, b, 1.0f, 0.0f);
}
std::string CShaderParamLightAtten::perVertexExpression(const TPerVertexLight& light, uint32_t k) const {
  const int set = int(light.texCoordSet) - int(k);
  // evaluate divides a by the light radius, while this text multiplies it by the vertex's w. The
  // two agree when w carries the reciprocal radius, such as 0.02 for a radius of 50.
  return Util::format("float4(%f * vertex.TexCoord%d.w, %f, 1.0, 0.0)", double(a), set, double(b));
}

void CShaderParamMVPRow::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // The matrix has four rows, so a larger index would read beyond its sixteen floats.
  if (row > 3) {
    out[0] = Util::CVector4();
    return;
  }
  const float* m = c.mvp.m + 4 * row;
  out[0] = Util::CVector4(m[0], m[1], m[2], m[3]);
}
void CShaderParamNormalModelRow::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = c.getNormalModelRow(row);
}
void CShaderParamNormalModelViewRow::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = c.getNormalModelViewRow(row);
}

void CShaderParamScreenProjectionScale::evaluate(CShadingContext& c, Util::CVector4* out) const {
  out[0] = c.screenProjectionScale;
}
void CShaderParamScreenProjectionScale::serial(Util::IMStream& stream) { stream.serialTag(kShpmTag); }

void CShaderParamColorBlender::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const double t = double(speed) * (useLocalTime ? c.localTime : c.time);
  double x;
  if (pingPong) {
    // With repeat, t runs over 0 to 2 and its upper half is folded back: 1.5 becomes 0.5. Without
    // repeat, x stops at 1, so the fold does not apply and the colour stays at `to`.
    x = repeat ? std::fmod(t, 2.0) : std::min(t, 1.0);
    if (x > 1.0) x = 2.0 - x;
  } else {
    x = repeat ? std::fmod(t, 1.0) : std::min(t, 1.0);
  }
  out[0] = lerpColor(from, to, float(x));
}

void CShaderParamColorBlenderInOut::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const double t = c.localTime;
  double x = 1.0;
  // The blend rises over fadeIn, holds at 1 and falls over the last fadeOut before time 1. With
  // both set to 0.25, time 0.05 gives 0.2 and time 0.9 gives 0.4. Where the two ranges overlap,
  // the fade-in wins. The strict comparisons also keep a zero fade length from dividing zero by
  // zero.
  if (t < fadeIn)
    x = std::clamp(t / fadeIn, 0.0, 1.0);
  else if (t > 1.0 - fadeOut)
    x = std::clamp((1.0 - t) / fadeOut, 0.0, 1.0);
  out[0] = lerpColor(from, to, float(x));
}

void CShaderParamSinusLightColor::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const double k = low + 0.5 * std::sin(frequency * c.localTime * kPi + phase) * (high - low);
  out[0] = c.lightColor * float(k);
}

void CShaderParamPulseLightColor::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // A square wave: the first half of each cycle takes low, the second high. Frequency 2 at time
  // 0.3 with phase 0 gives 0.6, hence high.
  const float k = std::fmod(frequency * c.localTime + phase, 1.0) < 0.5 ? low : high;
  out[0] = c.lightColor * k;
}

void CShaderParamPulseColor::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // The sine is moved from -1..1 to 0..1. Because the factor is pi and not 2 pi, a full cycle at
  // frequency 1 takes two units of local time. At time 0, w is 0.5 and the weight is 127,
  // truncated from 127.5.
  const double w = (std::sin(frequency * c.localTime * kPi) + 1.0) * 0.5;
  const double weight = std::trunc(255.0 * w);
  // NaN (an infinite time) compares false both ways and becomes 0.
  const int clamped = weight > 256.0 ? 256 : weight > 0.0 ? int(weight) : 0;
  out[0] = rgbaToVector4(pulseBlendRGBA(colorA, colorB, clamped));
}

void CShaderParamMultiply::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // Each operand is evaluated into one local vector, so a parameter with more rows or elements
  // would write past it. Such operands, and null ones, give a default vector instead.
  if (!singleRow(a.get(), c) || !singleRow(b.get(), c)) {
    out[0] = Util::CVector4();
    return;
  }
  Util::CVector4 va, vb;
  a->evaluate(c, &va);
  b->evaluate(c, &vb);
  out[0] = componentProduct(va, vb);
}
bool CShaderParamMultiply::sameSettings(const CShaderParamMultiply& o) const {
  // The product does not depend on the order of its operands, so a swapped pair counts as equal
  // and can be merged.
  return (equalParams(a.get(), o.a.get()) && equalParams(b.get(), o.b.get())) ||
         (equalParams(a.get(), o.b.get()) && equalParams(b.get(), o.a.get()));
}

void CShadowMapOffset::evaluate(CShadingContext& c, Util::CVector4* out) const {
  float w, h;
  // w and h are set only when the size query succeeds, and are read only then. The settings count
  // texels: x = 1 on a map 1024 wide gives 1/1024.
  out[0] = shadowMapSize(c, w, h) ? Util::CVector4(x / w, y / h, 0, 0) : Util::CVector4();
}

void CShaderParamBiasedProjection::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // The last two components are the same kind of bias as in the RGB shadow matrix, but taken from
  // the back buffer's size: a width of 1024 gives about 1.00088.
  out[0] = Util::CVector4(2.0f, 1.0f, 1.0f + 0.9f / float(c.backBufferWidth), 1.0f + 0.9f / float(c.backBufferHeight));
}

void CShaderParamConstantMatrix34::evaluate(CShadingContext&, Util::CVector4* out) const { writeRows(matrix, out); }

void CShaderParamTexPanner::evaluate(CShadingContext& c, Util::CVector4* out) const {
  writeTexMatrix(1, 1, panOffset(speedU, c.time, wrap), panOffset(speedV, c.time, wrap), out);
}
void CShaderParamTexPannerScaled::evaluate(CShadingContext& c, Util::CVector4* out) const {
  writeTexMatrix(scaleU, scaleV, panOffset(speedU, c.time, wrap), panOffset(speedV, c.time, wrap), out);
}

void CShaderParamTexScaler::evaluate(CShadingContext&, Util::CVector4* out) const {
  out[0] = Util::CVector4(x, 0, 0, 0);
  out[1] = Util::CVector4(0, y, 0, 0);
  out[2] = Util::CVector4(0, 0, z, 0);
}

void CShaderParamLocalLightMatrix::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // The product applies the model matrix first and the inverted light matrix second, taking local
  // positions through world space into the light's space.
  writeRows(Util::CMatrix34::multiply(c.lightMatrix.inverted(), c.modelMatrix), out);
}

void CShaderParamLightSpinnerY::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const float angle = float(double(speed) * c.time);
  // The spin has no translation and is applied after the change to light space, so the turn is
  // about the light's own origin.
  const Util::CMatrix34 spin = Util::scaleMatrix34(Util::CMatrix34(Util::yRotation3(angle), Util::g_zeroVector), 0.01f);
  writeRows(Util::CMatrix34::multiply(spin, Util::CMatrix34::multiply(c.lightMatrix.inverted(), c.modelMatrix)), out);
}

void CShaderParamLocalToSpotCubeMap::evaluate(CShadingContext& c, Util::CVector4* out) const {
  writeRows(Util::CMatrix34::multiply(c.worldToLight, c.modelMatrix), out);
}

void CShaderParamLocalToSpotShadowMapHW::evaluate(CShadingContext& c, Util::CVector4* out) const {
  // All four rows are kept because the projection produces a w that the coordinates are later
  // divided by.
  writeRows(Util::CMatrix4::multiply(c.spotShadowProjection, Util::CMatrix4::fromMatrix34(c.modelMatrix)), out);
}

void CShaderParamLocalToSpotShadowMapRGB::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const Util::CMatrix34 m = Util::CMatrix34::multiply(c.worldToLight, c.modelMatrix);
  // Without a 2D render target these defaults stay, and both factors become 1.9.
  float w = 1.0f, h = 1.0f;
  shadowMapSize(c, w, h);
  const float a = 1.0f + 0.9f / w, b = 1.0f + 0.9f / h;
  const Util::CVector r0(m.m(0, 0), m.m(0, 1), m.m(0, 2)), r1(m.m(1, 0), m.m(1, 1), m.m(1, 2)),
      r2(m.m(2, 0), m.m(2, 1), m.m(2, 2));
  // Row 3 repeats row 2, so w is twice the light-space z. For a transform without translation, x /
  // w becomes 0.5 * x / z + a / 2, which takes x / z from -1..1 to about 0..1. Subtracting r1
  // makes y run the other way. On a map 1024 wide, a / 2 exceeds 0.5 by about 0.45 texel.
  const Util::CVector n0 = r0 + a * r2, n1 = b * r2 - r1, n2 = 2.0f * r2;
  out[0] = Util::CVector4(n0, m.t.x + m.t.z);
  out[1] = Util::CVector4(n1, m.t.z - m.t.y);
  out[2] = Util::CVector4(n2, 2.0f * m.t.z);
  out[3] = out[2];
}

uint32_t CShaderParamBoneArray::getUsedArraySize(const CShadingContext& c) const {
  // Bones beyond kMaxBones are dropped, since the program declares no registers for them.
  return uint32_t(std::min<size_t>(c.bones.size(), kMaxBones));
}
void CShaderParamBoneArray::evaluate(CShadingContext& c, Util::CVector4* out) const {
  const uint32_t n = getUsedArraySize(c);
  // Three rows per bone, so bone 2 starts at out + 6. Rows past the used count are left unwritten,
  // and callers must go by getUsedArraySize.
  for (uint32_t i = 0; i < n; ++i) writeRows(c.bones[i], out + 3 * i);
}

}  // namespace SL
