/*
 * Sets up and tears down what the engine's passes share, and prepares transforms, depth ranges and
 * instance lists for each drawing. initResources fills the render-state blocks, makes the buffers,
 * shaders and materials, and publishes the shading functions to Lua. It tests the driver and the
 * Lua state separately, skipping buffer and shader creation without the one and registration
 * without the other. release runs the other way while the driver is still open, detaching Lua
 * first because that also drops the images and shaders kept for scripts.
 */
#include "engine/scene_render_context.h"

#include <stdexcept>

#include "driver3d/driver.h"
#include "driver3d/texture_kinds.h"
#include "engine/frustum.h"
#include "engine/material.h"
#include "engine/render_params.h"
#include "engine/shadow_lookup.h"
#include "engine/volume_fog.h"
#include "sl/builders.h"
#include "sl/lua_shader_setup.h"
#include "sl/lua_shading.h"
#include "util/file_watcher.h"
#include "util/format.h"
#include "util/log.h"
#include "util/lua_state.h"

namespace Engine {

namespace {

const char* const kCoordTexShaderFile = "coord_tex.ps";
const char* const kTargetAllocationFailed = "Render target allocation failed !!";

// colour = 4 (c0.x texel + c0.y), alpha = c0.z.
const char* const kBloomCompositeShader =
    "ps.1.4\n"
    "texld r0, t0\n"
    "mad_x4 r0.rgb, c0.x, r0, c0.y\n"
    "+mov r0.a, c0.z\n";

// A node of kind k reading the generator's coordinate (or fetching texture at
// it).
SL::CNode* generatorNode(int kind, SL::CTexCoordGen* generator, SL::CShaderTexture* texture) {
  SL::CNode* node = new SL::CNode;
  node->kind = kind;
  node->texCoordGen = generator;
  node->texture = texture;
  return node;
}

}  // namespace

Util::CRGBA defaultPassColor() { return Util::CRGBA(255, 255, 255, 255); }

CSceneRenderContext::CSceneRenderContext() : m_self(this) { colors[0] = colors[1] = defaultPassColor(); }

CSceneRenderContext::~CSceneRenderContext() {
  // The Lua functions hold the context: a state that outlives it loses them.
  if (Util::CLuaState* state = luaState.get())
    if (state->getStatePointer()) unregisterLuaFunctions(*state);
}

// The sky flag is the first index: listSetFor(true, 1) gives listSets[1][1]. A nested drawing thus
// fills lists of its own and leaves those of the drawing around it intact.
TRenderLists& CSceneRenderContext::listSetFor(bool sky, int depth) {
  if (depth < 0 || depth > 1) throw std::logic_error(Util::format("No list set for nesting depth %d", depth));
  return listSets[sky ? 1 : 0][depth];
}

// The instances are only pointed to, so clearing deletes none of them. The vectors keep their
// capacity, which spares the next frame from allocating again.
void CSceneRenderContext::clearLists(TRenderLists& lists) {
  for (std::vector<CInstance*>* list :
       {&lists.visibleLights, &lists.visibleInstances, &lists.probeRequests, &lists.prePass, &lists.scratch,
        &lists.flares, &lists.setAside, &lists.flaresPassed})
    list->clear();
  lists.flareSprites.clear();
  lists.staticRanges.clear();
}

void CSceneRenderContext::checkRenderTarget(Driver3D::CTexture* target) {
  if (!target) throw std::runtime_error(kTargetAllocationFailed);
}

void CSceneRenderContext::setDepthRange() {
  if (!camera) throw std::runtime_error("The render context has no camera frustum");
  const TFrustumParams& p = camera->getParams();
  driver->setInfinitePerspective(p.right, p.top, p.nearDist, kProjectionDepthScale);
  // The two ranges meet only at the split. With the default 0.9 the scene lands in [0, 0.9] and
  // the sky in [0.9, 1], so the sky stays behind the scene whichever is drawn first. Both must use
  // the same depthSplit within a frame, or the ranges overlap.
  if (inSky)
    driver->setDepthRange(depthSplit, 1.0f);
  else
    driver->setDepthRange(0.0f, depthSplit);
}

void CSceneRenderContext::setIdentityTransforms() {
  // The world matrix has to be set first: the register upload and the matrices read back below are
  // all derived from it.
  driver->setWorldMatrix(Util::g_identityMatrix34);
  driver->setVertexShaderConstantModelViewProj(0);
  SL::CShadingContext& c = shadingContext;
  c.driver = driver;
  driver->getModelViewProjMatrix(c.mvp);
  c.updateWorldMatrix();
  c.modelMatrix = Util::g_identityMatrix34;
  c.invertedModelMatrix = Util::g_identityMatrix34;
  driver->getModelViewMatrix4(c.modelView);
  // With an identity model matrix, object space is world space, so the viewer's position in it is
  // simply the camera's translation. The shading context's cameraMatrix must be current by now.
  c.localViewer = c.cameraMatrix.t;
}

bool CSceneRenderContext::supportsShadowMode2() {
  // Without the coordinate target or the visibility buffer the pre-pass and
  // the coverage pass would bind nothing.
  return viewSpaceCoordTarget && visibilityBuffer && deviceDrawsShadowMode2();
}

bool CSceneRenderContext::deviceDrawsShadowMode2() {
  // No driver counts as a device without the feature, so asking before one is set is allowed and
  // gives false.
  if (!driver) return false;
  const Driver3D::TDriverCaps& caps = driver->getCaps();
  return caps.renderable[Driver3D::CTexture::ColorBufferFP16] && caps.psMajor >= 2 && shaderModel >= 1;
}

// All three targets are held at once, so the pool must supply two distinct cubes rather than the
// same one twice. The holders give them back when the function ends, also when a check throws,
// which leaves the pool stocked for a probe of this size.
void CSceneRenderContext::allocatePostTargets(uint32_t size) {
  Driver3D::CPooledRenderTarget cubeA(&renderTargetPool,
                                      renderTargetPool.allocPow2RTCubic(Driver3D::CTexture::ColorBuffer, size));
  Driver3D::CPooledRenderTarget cubeB(&renderTargetPool,
                                      renderTargetPool.allocPow2RTCubic(Driver3D::CTexture::ColorBuffer, size));
  Driver3D::CPooledRenderTarget depth(&renderTargetPool,
                                      renderTargetPool.allocPow2RT2D(Driver3D::CTexture::DepthStencilBuffer, size));
  checkRenderTarget(cubeA.get());
  checkRenderTarget(cubeB.get());
  checkRenderTarget(depth.get());
}

void CSceneRenderContext::makeMaterials() {
  CMaterialDesc black;
  black.lighted = false;
  black.diffuse = SL::constant(0, 0, 0, 1);
  overrideMaterial = new CMaterial(black);

  CMaterialDesc coord;
  coord.lighted = false;
  SL::CTexCoordGenStd* position = new SL::CTexCoordGenStd(0);
  position->matrix = new SL::CShaderParamModelView3x4;
  coord.diffuse = generatorNode(SL::kNodeTexCoord, position, nullptr);
  coordMaterial = new CMaterial(coord);

  // The fog volumes' contents: the ramp coordinate of the drawn surface
  // (generator 33 puts it in v) read from the fog light's own ramp into
  // alpha, keeping the nearer of it and what is there (blend operation min).
  CMaterialDesc fog;
  fog.lighted = false;
  fog.transparent = true;
  fog.colorMask = 8;
  fog.src_blend = Driver3D::kBlendOne;
  fog.dest_blend = Driver3D::kBlendOne;
  // Min compares the two values unscaled: a ramp value of 0.3 over a stored 0.7 leaves 0.3, while
  // over a stored 0.2 it leaves 0.2. The result does not depend on the order in which volumes are
  // drawn.
  fog.blendOp = Driver3D::kBlendOpMin;
  SL::CTexCoordGenStd* gradient = new SL::CTexCoordGenStd(33);
  gradient->params.push_back(new SL::CShaderParamLocalVolumeFogGradient);
  fog.diffuse = generatorNode(SL::kNodeTexFetch, gradient, new SL::CShaderTextureFromPtr(fogVolumeRampTexture()));
  fogVolumeMaterial = new CMaterial(fog);

  CMaterialDesc spot;
  spot.lighted = false;
  SL::CTexCoordGenStd* depth = new SL::CTexCoordGenStd(34);
  depth->params.push_back(new SL::CShaderParamInvSpotFarPlaneDist);
  // Depth 0 at the spot's near plane to 1 at its far plane, in the colour
  // encoding the shadow term decodes (0.125 red + green).
  spot.diffuse = generatorNode(SL::kNodeTexFetch, depth, new SL::CShaderTextureFromPtr(depthRampTexture()));
  spotDepthMaterial = new CMaterial(spot);
}

void CSceneRenderContext::initResources() {
  depthOnlyStates.setConstantColor(defaultPassColor());
  depthOnlyStates.enableDepthWrite(false);
  depthOnlyStates.setColorWriteMask(0);

  secondPassStates.setAdditiveBlending();
  secondPassStates.setConstantColor(defaultPassColor());
  secondPassStates.enableDepthWrite(false);
  // Depth rejects nothing here, so whether a flare is hidden must be settled before its draw.
  // uploadScriptTextures copies this block for its unseen squares and relies on it leaving depth
  // unwritten.
  secondPassStates.depthFunc = Driver3D::kCmpAlways;
  secondPassStates.setCullMode(Driver3D::kCullNone);

  if (driver) {
    positionBuffer = driver->createVertexBuffer(0x1, 1, Driver3D::IDriver::kUsageStreamed);
    quadBuffer = driver->createVertexBuffer(0x800081, 6, Driver3D::IDriver::kUsageStreamed);
  }

  // The result is source x (1 - destination) + destination x source alpha. With alpha 1, a source
  // of 0.5 over 0.4 gives 0.5 x 0.6 + 0.4 = 0.7, so bright pixels saturate gently instead of
  // clipping; a black source with alpha 1 changes nothing.
  bloomStates.setSrcBlend(Driver3D::kBlendInvDestColor);
  bloomStates.setDestBlend(Driver3D::kBlendSrcAlpha);
  bloomStates.enableBlending(true);
  bloomStates.setCullMode(Driver3D::kCullNone);
  bloomStates.pixelShader = new Driver3D::CPixelShader(kBloomCompositeShader);
  if (driver) driver->createPixelShader(bloomStates.pixelShader.get());

  // The coordinate-texture program is a data file, found like every other
  // (disk, then the show's memory files).
  try {
    std::string text;
    // If the read throws, the assignment below is never reached: the block keeps no pixel shader,
    // the failure is logged and the set-up goes on.
    Util::readFileToString(kCoordTexShaderFile, text);
    coordTexStates.pixelShader = new Driver3D::CPixelShader(text);
    if (driver) driver->createPixelShader(coordTexStates.pixelShader.get());
  } catch (const std::exception& e) {
    Util::log("%s could not be read: %s\n", kCoordTexShaderFile, e.what());
  }
  coordTexStates.enableDepthWrite(false);
  coordTexStates.depthFunc = Driver3D::kCmpLessEqual;

  currentLists = nullptr;
  dynamicVBPool.reset(Driver3D::IDriver::kUsageDynamicDefault, kDynamicVBCapacity);
  makeMaterials();

  // Only a state already attached gets the shading functions here; setLuaState itself registers
  // just the context's own functions and the texture host.
  if (Util::CLuaState* state = luaState.get()) {
    SL::registerLuaShadingAPI(*state);
    SL::pushShadingContextToLua(shadingContext, *state);
    // Publishing the context leaves one value on the Lua stack, which is dropped here to keep the
    // stack balanced.
    state->restoreTop(state->getTop() - 1);
  }
}

void CSceneRenderContext::release() {
  // Detaching also clears the kept script images, among which may be targets of the pool, so it
  // comes before the pool is released.
  setLuaState(nullptr);
  delete positionBuffer;
  // Nulling the pointer makes a second release harmless here, since deleting null does nothing.
  positionBuffer = nullptr;
  delete quadBuffer;
  quadBuffer = nullptr;
  renderTargetPool.releaseAll();
  dynamicVBPool.clear();
  overrideMaterial = nullptr;
  coordMaterial = nullptr;
  fogVolumeMaterial = nullptr;
  spotDepthMaterial = nullptr;
  releaseShadowLookupTextures();
}

}  // namespace Engine
