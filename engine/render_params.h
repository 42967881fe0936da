// The shader parameters of the scene render context's own passes: the
// model-view rows of the coordinate pre-pass, the volume-fog gradient in
// object space and the inverse spot far-plane distance. Equal by class; they
// store only the tag "shpm".
#pragma once

#include "sl/shader_param.h"

namespace SL {

// Shared parts: fixed name, identifier and row count, equality by class,
// cloning as a fresh object.
template <class Derived>
class CRenderParam : public CShaderParam {
 public:
  uint32_t getNumRows() const override { return Derived::kRows; }
  TTypeId getTypeId() const override { return Derived::kTypeId; }
  std::string getClassName() const override { return Derived::kClassName; }
  bool isEqual(const CShaderParam& other) const override { return equalTypeIds(getTypeId(), other.getTypeId()); }
  CShaderParam* clone() const override { return new Derived; }
  void serial(Util::IMStream& stream) override;
};

// Three rows: the first three rows of the context's model-view matrix.
class CShaderParamModelView3x4 : public CRenderParam<CShaderParamModelView3x4> {
 public:
  static constexpr uint32_t kRows = 3;
  static constexpr TTypeId kTypeId = {0x6AAA4DE3, 0x039B4EF9};
  static constexpr const char* kClassName = "CShaderParamModelView3x4";
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// The context's volume-fog gradient plane in the drawn object's space: x, y,
// z the transposed world rotation times the plane's normal, w the normal
// dotted with the world translation plus the plane's w.
class CShaderParamLocalVolumeFogGradient : public CRenderParam<CShaderParamLocalVolumeFogGradient> {
 public:
  static constexpr uint32_t kRows = 1;
  static constexpr TTypeId kTypeId = {0x707A04DE, 0x76A85A1A};
  static constexpr const char* kClassName = "CShaderParamLocalVolumeFogGradient";
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

// (1 / the context's spot far-plane distance, 0, 0, 0); 0 for a distance of
// 0.
class CShaderParamInvSpotFarPlaneDist : public CRenderParam<CShaderParamInvSpotFarPlaneDist> {
 public:
  static constexpr uint32_t kRows = 1;
  static constexpr TTypeId kTypeId = {0x0A620B68, 0x377266F1};
  static constexpr const char* kClassName = "CShaderParamInvSpotFarPlaneDist";
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};

}  // namespace SL
