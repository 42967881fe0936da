/*
 * Computes shader parameter rows from the shading context: each evaluate reads the context's
 * current values and writes its class's kRows vectors to out, which the caller must provide.
 */
#include "engine/render_params.h"

#include "sl/shading_context.h"
#include "util/stream.h"

namespace SL {

template <class Derived>
void CRenderParam<Derived>::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("shpm"));
}
// The serial template is defined only in this source file, so each derived class needs its
// instantiation here to link.
template class CRenderParam<CShaderParamModelView3x4>;
template class CRenderParam<CShaderParamLocalVolumeFogGradient>;
template class CRenderParam<CShaderParamInvSpotFarPlaneDist>;

void CShaderParamModelView3x4::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const Util::CMatrix4& m = context.modelView;
  for (int r = 0; r < 3; ++r) out[r] = Util::CVector4(m(r, 0), m(r, 1), m(r, 2), m(r, 3));
}

void CShaderParamLocalVolumeFogGradient::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const Util::CVector4& plane = context.volumeFogGradient;
  const Util::CVector normal(plane.x, plane.y, plane.z);
  const Util::CMatrix34& world = context.modelMatrix;
  // With p = R*q + t, dot(n, p) + w equals dot(transposed(R)*n, q) + dot(n, t) + w. Normal
  // (0,0,1), w -5 and translation (0,0,2) give a local w of -3.
  const Util::CVector local = world.m.transposed().transform(normal);
  out[0] = Util::CVector4(local.x, local.y, local.z, Util::CVector::dot(normal, world.t) + plane.w);
}

void CShaderParamInvSpotFarPlaneDist::evaluate(CShadingContext& context, Util::CVector4* out) const {
  const float d = context.spotFarPlaneDistance;
  out[0] = Util::CVector4(d != 0.0f ? 1.0f / d : 0.0f, 0, 0, 0);
}

}  // namespace SL
