// The shader parameters the per-light shaders read besides the shading
// language's own: the light colour, the model-view rows, the view-space depth
// plane of a colour-encoded shadow map, the material's specularity and the
// biased screen projection of the visibility buffer. Each has one row, a
// fixed identifier and a class name (its type name, but for the projection's
// "CShaderParamBiasedProjection"); two are equal when their identifiers are;
// each stores only the tag "shpm".
#pragma once

#include <string>

#include "sl/shader_param.h"
#include "sl/shader_params.h"
#include "util/stream.h"

namespace SL {

// The parts the classes share: identifier, name, equality, cloning and the
// stored tag.
template <class Derived, uint32_t Low>
class CLightParamOf : public CShaderParam {
 public:
  TTypeId getTypeId() const override { return {0x4C505241, Low}; }
  bool isEqual(const CShaderParam& other) const override { return sameClass(other); }
  CShaderParam* clone() const override { return new Derived; }
  void serial(Util::IMStream& stream) override { stream.serialTag(Util::chunkTag("shpm")); }
};

// (red, green, blue, 1) of the light.
class CShaderParamLightColor : public CLightParamOf<CShaderParamLightColor, 1> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  std::string getClassName() const override { return "CShaderParamLightColor"; }
};

// Row i of the model-view matrix.
template <class Derived, uint32_t Low, int Row>
class CShaderParamModelViewRowOf : public CLightParamOf<Derived, Low> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
};
class CShaderParamModelViewRow0 : public CShaderParamModelViewRowOf<CShaderParamModelViewRow0, 2, 0> {
 public:
  std::string getClassName() const override { return "CShaderParamModelViewRow0"; }
};
class CShaderParamModelViewRow1 : public CShaderParamModelViewRowOf<CShaderParamModelViewRow1, 3, 1> {
 public:
  std::string getClassName() const override { return "CShaderParamModelViewRow1"; }
};
class CShaderParamModelViewRow2 : public CShaderParamModelViewRowOf<CShaderParamModelViewRow2, 4, 2> {
 public:
  std::string getClassName() const override { return "CShaderParamModelViewRow2"; }
};

// The view-space depth plane of the colour-encoded shadow map.
class CShadowMapViewSpaceGradient : public CLightParamOf<CShadowMapViewSpaceGradient, 5> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  std::string getClassName() const override { return "CShadowMapViewSpaceGradient"; }
};

// The material's specularity in all four components.
class CShaderParamSpecularity : public CLightParamOf<CShaderParamSpecularity, 6> {
 public:
  void evaluate(CShadingContext& context, Util::CVector4* out) const override;
  std::string getClassName() const override { return "CShaderParamSpecularity"; }
};

// The screen position at which the visibility buffer is read: the shading
// language's biased projection with the light code's name, identifier and
// clone.
class CLightBiasedProjection final : public CShaderParamBiasedProjection {
 public:
  TTypeId getTypeId() const override { return {0x4C505241, 7}; }
  CShaderParam* clone() const override { return new CLightBiasedProjection; }
  std::string getClassName() const override { return "CShaderParamBiasedProjection"; }
  void serial(Util::IMStream& stream) override { stream.serialTag(Util::chunkTag("shpm")); }
};

}  // namespace SL
