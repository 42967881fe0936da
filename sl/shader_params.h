// The shader parameters of the shading language: viewer, light, matrix rows,
// time-driven colours and texture matrices, spot projections and bones. Each
// class's name, identifier and shape are one row of the table in
// shader_params.cpp; evaluation, equality and cloning follow each class.
#pragma once

#include <cstdint>

#include "sl/shader_param.h"
#include "util/color.h"
#include "util/matrix.h"
#include "util/stream.h"

namespace SL {

// The classes of the family, in the order of their table rows.
enum TParamKind : uint32_t {
  kParamLocalViewer,
  kParamConstant,
  kParamLightPos,
  kParamLightAtten,
  kParamMVPRow,
  kParamNormalModelRow,
  kParamNormalModelViewRow,
  kParamScreenProjectionScale,
  kParamColorBlender,
  kParamColorBlenderInOut,
  kParamSinusLightColor,
  kParamPulseLightColor,
  kParamPulseColor,
  kParamMultiply,
  kParamShadowMapOffset,
  kParamConstantMatrix34,
  kParamTexPanner,
  kParamTexPannerScaled,
  kParamTexScaler,
  kParamLocalLightMatrix,
  kParamLightSpinnerY,
  kParamLocalToSpotCubeMap,
  kParamLocalToSpotShadowMapHW,
  kParamLocalToSpotShadowMapRGB,
  kParamBoneArray,
  kNumParamKinds
};

// Name, identifier and shape of one class.
struct TParamClass {
  const char* className;
  TTypeId typeId;
  uint32_t rows;
  uint32_t arraySize;
};
const TParamClass& paramClass(TParamKind kind);

// Bone matrices a skinned program declares.
inline constexpr uint32_t kMaxBones = 40;

// The parts every class shares: shape, identifier and name from the table,
// equality as equal identifiers plus Derived::sameSettings, cloning by copy.
template <class Derived, TParamKind Kind>
class CShaderParamOf : public CShaderParam {
 public:
  static constexpr TParamKind kKind = Kind;
  uint32_t getNumRows() const override { return paramClass(Kind).rows; }
  uint32_t getArraySize() const override { return paramClass(Kind).arraySize; }
  TTypeId getTypeId() const override { return paramClass(Kind).typeId; }
  std::string getClassName() const override { return paramClass(Kind).className; }
  bool isEqual(const CShaderParam& other) const override {
    return sameClass(other) && self().sameSettings(static_cast<const Derived&>(other));
  }
  CShaderParam* clone() const override { return new Derived(self()); }
  // Classes without settings are equal when their identifiers are.
  bool sameSettings(const Derived&) const { return true; }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// (localViewer, 1).
class CShaderParamLocalViewer : public CShaderParamOf<CShaderParamLocalViewer, kParamLocalViewer> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  void serial(Util::IMStream& stream) override;  // the tag "shpm"
};

// Its four floats.
class CShaderParamConstant : public CShaderParamOf<CShaderParamConstant, kParamConstant> {
 public:
  CShaderParamConstant(float x = 0, float y = 0, float z = 0, float w = 0) : value(x, y, z, w) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamConstant& o) const { return value == o.value; }
  void serial(Util::IMStream& stream) override;  // x, y, z, w
  Util::CVector4 value;
};

// (localLight, 1); per vertex when light data comes with each vertex.
class CShaderParamLightPos : public CShaderParamOf<CShaderParamLightPos, kParamLightPos> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool isPerVertex(const TPerVertexLight& light) const override { return light.enabled != 0; }
  std::string perVertexExpression(const TPerVertexLight& light, uint32_t k) const override;
};

// (a / lightRadius, b, 1, 0); per vertex like the light position.
class CShaderParamLightAtten : public CShaderParamOf<CShaderParamLightAtten, kParamLightAtten> {
 public:
  CShaderParamLightAtten(float a = 0.5f, float b = 0.5f) : a(a), b(b) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamLightAtten& o) const { return a == o.a && b == o.b; }
  // The clone has a = b = 0.5 whatever this one's settings.
  CShaderParam* clone() const override { return new CShaderParamLightAtten(0.5f, 0.5f); }
  bool isPerVertex(const TPerVertexLight& light) const override { return light.enabled != 0; }
  std::string perVertexExpression(const TPerVertexLight& light, uint32_t k) const override;
  float a, b;
};

// The three row parameters: row `row` of the context's model-view-projection
// matrix, of its normal-model rows, of its normal-model-view rows. A row
// beyond 3 reads (0, 0, 0, 0).
template <class Derived, TParamKind Kind>
class CShaderParamRow : public CShaderParamOf<Derived, Kind> {
 public:
  explicit CShaderParamRow(uint32_t row = 0) : row(row) {}
  bool sameSettings(const Derived& o) const { return row == o.row; }
  void serial(Util::IMStream& stream) override { stream.serial(row); }
  uint32_t row;
};
class CShaderParamMVPRow : public CShaderParamRow<CShaderParamMVPRow, kParamMVPRow> {
 public:
  using CShaderParamRow::CShaderParamRow;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};
class CShaderParamNormalModelRow : public CShaderParamRow<CShaderParamNormalModelRow, kParamNormalModelRow> {
 public:
  using CShaderParamRow::CShaderParamRow;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};
class CShaderParamNormalModelViewRow
    : public CShaderParamRow<CShaderParamNormalModelViewRow, kParamNormalModelViewRow> {
 public:
  using CShaderParamRow::CShaderParamRow;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// The context's screenProjectionScale.
class CShaderParamScreenProjectionScale
    : public CShaderParamOf<CShaderParamScreenProjectionScale, kParamScreenProjectionScale> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  void serial(Util::IMStream& stream) override;  // the tag "shpm"
};

// From `from` to `to` as speed x time runs (time or localTime), once, in a
// loop, or back and forth.
class CShaderParamColorBlender : public CShaderParamOf<CShaderParamColorBlender, kParamColorBlender> {
 public:
  CShaderParamColorBlender(float speed = 1, const Util::CVector4& from = Util::CVector4(),
                           const Util::CVector4& to = Util::CVector4(), bool pingPong = false, bool repeat = false,
                           bool useLocalTime = false)
      : speed(speed), from(from), to(to), pingPong(pingPong), repeat(repeat), useLocalTime(useLocalTime) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamColorBlender& o) const {
    return speed == o.speed && from == o.from && to == o.to && pingPong == o.pingPong && repeat == o.repeat &&
           useLocalTime == o.useLocalTime;
  }
  float speed;
  Util::CVector4 from, to;
  bool pingPong, repeat, useLocalTime;
};

// Over localTime 0..1: fades from `from` to `to`, holds `to`, fades back.
class CShaderParamColorBlenderInOut : public CShaderParamOf<CShaderParamColorBlenderInOut, kParamColorBlenderInOut> {
 public:
  CShaderParamColorBlenderInOut(const Util::CVector4& from = Util::CVector4(),
                                const Util::CVector4& to = Util::CVector4(), float fadeIn = 0, float fadeOut = 0)
      : from(from), to(to), fadeIn(fadeIn), fadeOut(fadeOut) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamColorBlenderInOut& o) const {
    return from == o.from && to == o.to && fadeIn == o.fadeIn && fadeOut == o.fadeOut;
  }
  Util::CVector4 from, to;
  float fadeIn, fadeOut;
};

// The light colour times a factor that swings with localTime: a sine around
// `low` (amplitude (high - low) / 2), or a square wave between low and high.
template <class Derived, TParamKind Kind>
class CShaderParamLightWave : public CShaderParamOf<Derived, Kind> {
 public:
  CShaderParamLightWave(float frequency = 1, float low = 0, float high = 1, float phase = 0)
      : frequency(frequency), low(low), high(high), phase(phase) {}
  bool sameSettings(const Derived& o) const {
    return frequency == o.frequency && low == o.low && high == o.high && phase == o.phase;
  }
  float frequency, low, high, phase;
};
class CShaderParamSinusLightColor : public CShaderParamLightWave<CShaderParamSinusLightColor, kParamSinusLightColor> {
 public:
  using CShaderParamLightWave::CShaderParamLightWave;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};
class CShaderParamPulseLightColor : public CShaderParamLightWave<CShaderParamPulseLightColor, kParamPulseLightColor> {
 public:
  using CShaderParamLightWave::CShaderParamLightWave;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// Colour A blended towards colour B by a sine of localTime, in 8-bit steps.
class CShaderParamPulseColor : public CShaderParamOf<CShaderParamPulseColor, kParamPulseColor> {
 public:
  CShaderParamPulseColor(Util::CRGBA a = Util::CRGBA(), Util::CRGBA b = Util::CRGBA(), float frequency = 1)
      : colorA(a), colorB(b), frequency(frequency) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamPulseColor& o) const {
    return colorA == o.colorA && colorB == o.colorB && frequency == o.frequency;
  }
  Util::CRGBA colorA, colorB;
  float frequency;
};

// The component-wise product of two single-row parameters. The clone shares
// the operands. A missing operand, or one that is not a single row, gives
// (0, 0, 0, 0).
class CShaderParamMultiply : public CShaderParamOf<CShaderParamMultiply, kParamMultiply> {
 public:
  CShaderParamMultiply(CShaderParam* a = nullptr, CShaderParam* b = nullptr) : a(a), b(b) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  // Equal operands in either order.
  bool sameSettings(const CShaderParamMultiply& o) const;
  CShaderParamPtr a, b;
};

// (x / shadow-map width, y / shadow-map height, 0, 0); zeros without a 2D
// shadow-map render target.
class CShadowMapOffset : public CShaderParamOf<CShadowMapOffset, kParamShadowMapOffset> {
 public:
  CShadowMapOffset(int32_t x = 0, int32_t y = 0) : x(x), y(y) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShadowMapOffset& o) const { return x == o.x && y == o.y; }
  int32_t x, y;
};

// (2, 1, 1 + 0.9 / back-buffer width, 1 + 0.9 / back-buffer height). The
// light code gives this class its name, identifier and clone.
class CShaderParamBiasedProjection : public CShaderParam {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool isEqual(const CShaderParam& other) const override { return sameClass(other); }
};

// The three rows of a fixed matrix.
class CShaderParamConstantMatrix34 : public CShaderParamOf<CShaderParamConstantMatrix34, kParamConstantMatrix34> {
 public:
  CShaderParamConstantMatrix34(const Util::CMatrix34& matrix = Util::g_identityMatrix34) : matrix(matrix) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamConstantMatrix34& o) const { return matrix == o.matrix; }
  Util::CMatrix34 matrix;
};

// A texture-coordinate translation of speed x time (taken modulo 1 with
// `wrap`), with scales in the Scaled form.
class CShaderParamTexPanner : public CShaderParamOf<CShaderParamTexPanner, kParamTexPanner> {
 public:
  CShaderParamTexPanner(float speedU = 0, float speedV = 0, bool wrap = false)
      : speedU(speedU), speedV(speedV), wrap(wrap) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamTexPanner& o) const {
    return speedU == o.speedU && speedV == o.speedV && wrap == o.wrap;
  }
  float speedU, speedV;
  bool wrap;
};
class CShaderParamTexPannerScaled : public CShaderParamOf<CShaderParamTexPannerScaled, kParamTexPannerScaled> {
 public:
  CShaderParamTexPannerScaled(float speedU = 0, float speedV = 0, float scaleU = 1, float scaleV = 1, bool wrap = false)
      : speedU(speedU), speedV(speedV), scaleU(scaleU), scaleV(scaleV), wrap(wrap) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamTexPannerScaled& o) const {
    return speedU == o.speedU && speedV == o.speedV && scaleU == o.scaleU && scaleV == o.scaleV && wrap == o.wrap;
  }
  float speedU, speedV, scaleU, scaleV;
  bool wrap;
};

// Rows (x, 0, 0, 0), (0, y, 0, 0), (0, 0, z, 0).
class CShaderParamTexScaler : public CShaderParamOf<CShaderParamTexScaler, kParamTexScaler> {
 public:
  CShaderParamTexScaler(float x = 1, float y = 1, float z = 1) : x(x), y(y), z(z) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamTexScaler& o) const { return x == o.x && y == o.y && z == o.z; }
  float x, y, z;
};

// Object space to light space: inverse (lightMatrix) after modelMatrix.
class CShaderParamLocalLightMatrix : public CShaderParamOf<CShaderParamLocalLightMatrix, kParamLocalLightMatrix> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// The local light matrix turned about y by speed x time and scaled by 0.01.
class CShaderParamLightSpinnerY : public CShaderParamOf<CShaderParamLightSpinnerY, kParamLightSpinnerY> {
 public:
  explicit CShaderParamLightSpinnerY(float speed = 1) : speed(speed) {}
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  bool sameSettings(const CShaderParamLightSpinnerY& o) const { return speed == o.speed; }
  // The clone spins at speed 1 whatever this one's speed.
  CShaderParam* clone() const override { return new CShaderParamLightSpinnerY(1.0f); }
  float speed;
};

// Object space to the spot's cube map: worldToLight after modelMatrix.
class CShaderParamLocalToSpotCubeMap : public CShaderParamOf<CShaderParamLocalToSpotCubeMap, kParamLocalToSpotCubeMap> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// Object space to the hardware shadow map: spotShadowProjection x modelMatrix.
class CShaderParamLocalToSpotShadowMapHW
    : public CShaderParamOf<CShaderParamLocalToSpotShadowMapHW, kParamLocalToSpotShadowMapHW> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// Object space to the colour-encoded shadow map's texel and depth.
class CShaderParamLocalToSpotShadowMapRGB
    : public CShaderParamOf<CShaderParamLocalToSpotShadowMapRGB, kParamLocalToSpotShadowMapRGB> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// The context's bone matrices as an array of three-row elements; at most
// kMaxBones are used, however many the context holds.
class CShaderParamBoneArray : public CShaderParamOf<CShaderParamBoneArray, kParamBoneArray> {
 public:
  uint32_t getUsedArraySize(const CShadingContext& context) const override;
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// (1 - x) from + x to, per component.
Util::CVector4 lerpColor(const Util::CVector4& from, const Util::CVector4& to, float x);
// Each 8-bit channel (a (256 - weight) + b weight) >> 8.
Util::CRGBA pulseBlendRGBA(Util::CRGBA a, Util::CRGBA b, int weight);
// Red, green, blue, alpha of a colour, each times 1/255.
Util::CVector4 rgbaToVector4(Util::CRGBA color);

}  // namespace SL
