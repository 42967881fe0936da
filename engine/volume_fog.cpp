#include "engine/volume_fog.h"

#include <algorithm>
#include <cmath>

#include "driver3d/driver.h"
#include "driver3d/texture_kinds.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/material_base.h"
#include "engine/mesh.h"
#include "engine/scene_render_context.h"
#include "util/color_serial.h"
#include "util/counted_ref_stream.h"
#include "util/log.h"

namespace Engine {

namespace {

const uint32_t kRampHeight = 128;
// Stencil marks while the camera is inside the slab: 2 where back faces
// were drawn, 1 where front faces were drawn over them.
const uint8_t kStencilBack = 2;
const uint8_t kStencilFront = 1;

// Black, with alpha = truncate (v 255) down the ramp.
class CFogRampFn : public Driver3D::I2DTexFn {
 public:
  Util::CRGBA evaluate(float, float v) override {
    const float a = std::min(std::max(v, 0.0f), 1.0f) * 255.0f;
    return Util::CRGBA(0, 0, 0, uint8_t(a));
  }
};

// Colour writes to alpha only; stage 0 selects the ramp for colour and
// alpha; depth writes off, depth test less-or-equal; blending source alpha,
// destination alpha.
Driver3D::CRenderStates makeAlphaStates() {
  Driver3D::CRenderStates s;
  s.setColorWriteMask(8);
  s.textures[0] = fogVolumeRampTexture();
  s.setColorOperation(0, Driver3D::kArgTexture, Driver3D::kArgCurrent, Driver3D::kOpSelectArg1);
  s.setAlphaArg1(0, Driver3D::kArgTexture);
  s.setAlphaOp(0, Driver3D::kOpSelectArg1);
  s.enableDepthWrite(false);
  s.enableDepthTest(true);
  s.depthFunc = Driver3D::kCmpLessEqual;
  s.setSrcBlend(Driver3D::kBlendSrcAlpha);
  s.setDestBlend(Driver3D::kBlendDestAlpha);
  return s;
}

// The texture factor (the fog colour) for colour and alpha, blended over
// the scene by the destination alpha.
Driver3D::CRenderStates makeCompositeStates() {
  Driver3D::CRenderStates s;
  s.setConstantColor(Util::CRGBA(255, 255, 255, 255));
  s.enableDepthTest(true);
  s.enableDepthWrite(false);
  s.enableBlending(true);
  s.setSrcBlend(Driver3D::kBlendDestAlpha);
  s.setDestBlend(Driver3D::kBlendInvDestAlpha);
  return s;
}

const Driver3D::CRenderStates& alphaStates() {
  static const Driver3D::CRenderStates states = makeAlphaStates();
  return states;
}

const Driver3D::CRenderStates& compositeStates() {
  static const Driver3D::CRenderStates states = makeCompositeStates();
  return states;
}

void setStencil(Driver3D::CRenderStates& s, uint32_t func, uint8_t ref, uint32_t op) {
  s.enableStencil(true);
  s.stencilFunc = func;
  s.stencilRef = ref;
  s.stencilFail = s.stencilDepthFail = s.stencilPass = op;
}

}  // namespace

Driver3D::CTexture* fogVolumeRampTexture() {
  static const Util::CSmartPtr<Driver3D::CTexture> ramp = [] {
    Driver3D::CTexture* t = new Driver3D::CTexture2DProc(new CFogRampFn, 1, kRampHeight, "fog_volume_ramp");
    t->setPointNoMipmap();
    t->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
    return Util::CSmartPtr<Driver3D::CTexture>(t);
  }();
  return ramp.get();
}

TFogRamp fogRampOf(const Util::CMatrix34& viewMatrix, const Util::CVector& centre, float fogDepth) {
  TFogRamp r;
  r.h = viewMatrix.transformPoint(centre).z;
  r.m = fogDepth;
  const float nearEdge = r.h - r.m, farEdge = r.h + r.m;
  const float s = nearEdge == farEdge ? 1.0f : 1.0f / (2.0f * r.m);
  r.viewPlane = Util::CVector4(0, 0, s, -nearEdge * s);
  // value = n_v . (R x + t) + w_v: the world normal is R^T n_v.
  const Util::CVector normal(r.viewPlane.x, r.viewPlane.y, r.viewPlane.z);
  r.worldPlane = Util::CVector4(viewMatrix.m.transposed().transform(normal),
                                Util::CVector::dot(normal, viewMatrix.t) + r.viewPlane.w);
  r.cameraInside = r.h < r.m;
  return r;
}

Util::CVector4 planeInObjectSpace(const Util::CVector4& worldPlane, const Util::CMatrix34& world) {
  const Util::CVector normal(worldPlane.x, worldPlane.y, worldPlane.z);
  return Util::CVector4(world.m.transposed().transform(normal), Util::CVector::dot(normal, world.t) + worldPlane.w);
}

CVolumeFogLight::~CVolumeFogLight() = default;

void CVolumeFogLight::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("VFOG"));
  CLight::serial(stream);
  Util::serialColor(stream, fogColor);
  stream.serial(fogDepth);
  Util::serialCountedPtr(stream, fogModel);
}

void CVolumeFogLight::computeBBox(Util::CAABBox& box) {
  if (const CMesh* mesh = dynamic_cast<const CMesh*>(fogModel.get())) {
    mesh->getBounds().transform(getWorldMatrix(), box);
    return;
  }
  box = Util::CAABBox(getWorldMatrix().t, getWorldMatrix().t);
}

CMesh* CVolumeFogLight::drawableMesh() {
  CMesh* mesh = dynamic_cast<CMesh*>(fogModel.get());
  const char* why = nullptr;
  if (!fogModel)
    why = "has no fog model";
  else if (!mesh)
    why = "has a fog model that is not a mesh";
  else if (!(fogDepth > 0.0f) || !std::isfinite(fogDepth))
    why = "has a fog depth that is not a positive number";
  if (!why) return mesh;
  if (!m_refusalLogged) Util::log("CVolumeFogLight %s %s: no fog drawn\n", getName().c_str(), why);
  m_refusalLogged = true;
  return nullptr;
}

void CVolumeFogLight::drawModel(CSceneRenderContext& context, CMesh& mesh, const Driver3D::CRenderStates& states) {
  context.driver->setRenderStates(states);
  mesh.drawAllGeometry(context, nullptr);
}

void CVolumeFogLight::loadRampProgram(CSceneRenderContext& context, const Util::CVector4& plane) {
  Driver3D::IDriver& driver = *context.driver;
  driver.setWorldMatrix(getWorldMatrix());
  driver.setVertexShader(&positionRampVertexShader());
  driver.setVertexShaderConstantModelViewProj(0);
  driver.setVertexShaderConstant4f(4, plane.x, plane.y, plane.z, plane.w);
  driver.setVertexShaderConstant4f(5, 0, 0, 0, 0);
}

void CVolumeFogLight::drawFog(CSceneRenderContext& context) {
  CMesh* mesh = drawableMesh();
  if (!mesh || !context.driver || !context.camera) return;
  Driver3D::IDriver& driver = *context.driver;
  if (!mesh->hasDriverBuffer()) mesh->ensureDriverBuffers(driver);

  // Scissor to the volume's rectangle on the screen.
  TScreenRect rect;
  if (!computeScreenBounds(context, rect)) return;
  const float* scissor = context.scissor;
  const float left = std::max(rect.left, scissor[0]), top = std::max(rect.top, scissor[1]);
  const float right = std::min(rect.left + rect.width, scissor[0] + scissor[2]);
  const float bottom = std::min(rect.top + rect.height, scissor[1] + scissor[3]);
  if (!(right > left && bottom > top)) return;
  driver.setScissorRect(left, top, right - left, bottom - top);

  const Util::CAABBox& bounds = mesh->getBounds();
  const Util::CVector centre = getWorldMatrix().transformPoint((bounds.min + bounds.max) * 0.5f);
  const TFogRamp ramp = fogRampOf(context.shadingContext.viewMatrix, centre, fogDepth);
  const Util::CVector4 plane = planeInObjectSpace(ramp.worldPlane, getWorldMatrix());
  const bool inside = ramp.cameraInside;

  // Back faces: the ramp at the far side of the volume.
  loadRampProgram(context, plane);
  Driver3D::CRenderStates s = alphaStates();
  s.enableBlending(false);
  s.enableStencil(false);
  s.setCullMode(Driver3D::kCullClockwise);
  s.enableDepthTest(false);
  if (inside) setStencil(s, Driver3D::kCmpAlways, kStencilBack, Driver3D::kStencilReplace);
  drawModel(context, *mesh, s);

  // Contents: the nearer of the ramp at the back faces and at the surfaces
  // of the linked instances (the fog-volume material writes the same ramp).
  s = alphaStates();
  s.enableStencil(false);
  s.enableBlending(true);
  s.setBlendOp(Driver3D::kBlendOpMin);
  s.setCullMode(Driver3D::kCullCounterClockwise);
  driver.setRenderStates(s);
  driver.setVertexShader(nullptr);
  context.shadingContext.volumeFogGradient = ramp.worldPlane;
  if (CMaterialBase* material = context.fogVolumeMaterial.get())
    for (CLightInfo* link = getLinks(); link; link = link->getNextOfSecond()) {
      CInstance* instance = link->getInstance();
      if (instance->hidden || !instance->isDrawable() || instance->mode == CInstance::ModeMerged) continue;
      instance->setupTransform(context);
      instance->drawAll(context, material);
    }

  // Front faces: subtracting the ramp at the near side leaves the thickness
  // along each ray, in ramp units. (Factors one and one: the source-alpha
  // and destination-alpha factors would leave back^2 - front^2.)
  loadRampProgram(context, plane);
  s = alphaStates();
  s.enableBlending(true);
  s.setSrcBlend(Driver3D::kBlendOne);
  s.setDestBlend(Driver3D::kBlendOne);
  s.setBlendOp(Driver3D::kBlendOpRevSubtract);
  s.setCullMode(Driver3D::kCullCounterClockwise);
  if (inside) setStencil(s, Driver3D::kCmpAlways, kStencilFront, Driver3D::kStencilReplace);
  drawModel(context, *mesh, s);

  Driver3D::CRenderStates composite = compositeStates();
  composite.setConstantColor(fogColor);

  if (inside) {
    // Where the near plane cut the front faces away, subtract the ramp at
    // the near plane instead, then fog those pixels.
    const float nearRamp = (context.camera->getParams().nearDist - (ramp.h - ramp.m)) / (2.0f * ramp.m);
    driver.setVertexShaderConstant4f(4, 0, 0, 0, nearRamp);
    s.setCullMode(Driver3D::kCullClockwise);
    setStencil(s, Driver3D::kCmpEqual, kStencilBack, Driver3D::kStencilKeep);
    s.enableDepthTest(false);
    drawModel(context, *mesh, s);
    driver.setVertexShader(nullptr);
    Driver3D::CRenderStates c = composite;
    setStencil(c, Driver3D::kCmpEqual, kStencilBack, Driver3D::kStencilKeep);
    c.setCullMode(Driver3D::kCullClockwise);
    c.enableDepthTest(false);
    drawModel(context, *mesh, c);
    setStencil(composite, Driver3D::kCmpEqual, kStencilFront, Driver3D::kStencilKeep);
    composite.setCullMode(Driver3D::kCullCounterClockwise);
  }

  // Fog colour x destination alpha + scene x (1 - destination alpha).
  driver.setVertexShader(nullptr);
  driver.setWorldMatrix(getWorldMatrix());
  drawModel(context, *mesh, composite);
  driver.setScissorRect(scissor[0], scissor[1], scissor[2], scissor[3]);
}

}  // namespace Engine
