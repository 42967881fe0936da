/*
 * Fills the light parameters from the shading context, each evaluate writing one four-component
 * row to out[0].
 */
#include "engine/light_params.h"

#include "sl/shading_context.h"

namespace SL {

void CShaderParamLightColor::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const Util::CVector4& c = context.lightColor;
  out[0] = Util::CVector4(c.x, c.y, c.z, 1.0f);
}

template <class Derived, uint32_t Low, int Row>
void CShaderParamModelViewRowOf<Derived, Low, Row>::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const Util::CMatrix4& m = context.modelView;
  // Rows lie one after another in m: Row 1 reads elements 4 to 7, Row 2 elements 8 to 11.
  out[0] = Util::CVector4(m.m[4 * Row], m.m[4 * Row + 1], m.m[4 * Row + 2], m.m[4 * Row + 3]);
}
// The template's evaluate is defined only in this file, so each row class needs its explicit
// instantiation here; a further row would need another line.
template class CShaderParamModelViewRowOf<CShaderParamModelViewRow0, 2, 0>;
template class CShaderParamModelViewRowOf<CShaderParamModelViewRow1, 3, 1>;
template class CShaderParamModelViewRowOf<CShaderParamModelViewRow2, 4, 2>;

void CShadowMapViewSpaceGradient::evaluate(CShadingContext& context, Util::CVector4* out) const {
  out[0] = context.depthPlane;
}

void CShaderParamSpecularity::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const float s = context.specularFactor;
  out[0] = Util::CVector4(s, s, s, s);
}

}  // namespace SL
