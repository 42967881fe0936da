// The render context's Lua functions: draw_quad, draw_quad_reverse and
// create_shader, registered as closures observing the context. A function a
// script kept works only while the context is attached to its state: after the
// context's release (the viewer's shutdown, before the state closes and runs
// the last finalizers) or its end it raises a Lua error.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "driver3d/driver.h"
#include "driver3d/util3d.h"
#include "driver3d/render_states.h"
#include "driver3d/texture_kinds.h"
#include "util/bitmap.h"
#include "engine/scene_render_context.h"
#include "engine/shader_lua.h"
#include "sl/lua_shading.h"
#include "sl/shader.h"
#include "util/lua_checks.h"
#include "util/lua_object.h"
#include "util/lua_state.h"

#include <lua.hpp>

namespace Engine {

namespace {

// The side of the square an image is drawn unseen with before the show, a
// fraction of the target.
const float kUnseenImageSize = 1.0f / 64.0f;

// The sampler kind the device sees for each texture type (Driver3D::TTextureType):
// the device compiles a program for each shader pair and kind of image it
// samples, the kind being the sampler's dimension and the image's format.
enum TSamplerKind : uint32_t { kSampler2D = 0, kSamplerVolume = 1, kSamplerCube = 2 };
const TSamplerKind kSamplerKinds[] = {kSampler2D, kSamplerVolume, kSamplerCube, kSampler2D, kSamplerCube};
static_assert(sizeof(kSamplerKinds) / sizeof(kSamplerKinds[0]) == Driver3D::kTextureCubeRenderTarget + 1,
              "one sampler kind per texture type");

// Kind codes: 0 for a shader that samples nothing, else 1 + the sampler kind
// x kKindFormats + the format code (the bitmap's format, 0 when not known
// without reading the image again; a render target's buffer type after the
// bitmap formats).
const uint32_t kNoImageKind = 0;
const uint32_t kTargetFormatBase = Util::CBitmap::FORMAT_A8 + 1;
const uint32_t kKindFormats = kTargetFormatBase + Driver3D::CTexture::kNumBufferTypes;

// The pixel format of a 2D image as its upload will read it: a file image
// not yet on the device is read now (its upload takes the bitmap read), one
// already there is not read again (format 0); an image a function fills is
// in colour.
uint32_t imageFormat(Driver3D::CTexture2D& image) {
  if (auto* file = dynamic_cast<Driver3D::CTexture2DFile*>(&image))
    return file->driverInfo ? 0 : file->getBitmap().getFormat();
  if (auto* bitmap = dynamic_cast<Driver3D::CTexture2DBitmap*>(&image)) return bitmap->bitmap.getFormat();
  return Util::CBitmap::FORMAT_RGBA;
}

uint32_t imageKind(Driver3D::CTexture& texture) {
  const uint32_t type = texture.getType();
  if (type >= sizeof(kSamplerKinds) / sizeof(kSamplerKinds[0])) return 1;
  uint32_t format = 0;
  if (type == Driver3D::kTexture2DRenderTarget || type == Driver3D::kTextureCubeRenderTarget) {
    format = kTargetFormatBase + std::min(texture.getBufferType(), Driver3D::CTexture::kNumBufferTypes - 1);
  } else if (type == Driver3D::kTexture2D) {
    format = imageFormat(static_cast<Driver3D::CTexture2D&>(texture));
  } else if (auto* cube = dynamic_cast<Driver3D::CCubicTextureComposite*>(&texture)) {
    Driver3D::CTexture2D* face = cube->getFace(0);
    if (face && !cube->driverInfo) format = imageFormat(*face);
  } else if (dynamic_cast<Driver3D::CCubicTextureProc*>(&texture)) {
    format = Util::CBitmap::FORMAT_RGBA;
  }
  return 1 + kSamplerKinds[type] * kKindFormats + format;
}

// Blend factors a script may name (Driver3D::TBlendFactor).
const int kNumBlendFactors = 10;

CSceneRenderContext& contextOf(Util::CLuaState& state) {
  CSceneRenderContext* context = static_cast<CSceneRenderContext*>(state.getUpvalueTarget(1));
  if (!context || context->luaState.get() != &state)
    state.raiseError("the render context of this function was released");
  return *context;
}

// draw_quad (shader, x, y, width, height) and its reverse: v from 1 at the
// top to 0 at the bottom.
int drawQuad(Util::CLuaState& state, bool reverse) {
  Util::checkArgCount(state, 5);
  SL::CShader* shader = dynamic_cast<SL::CShader*>(state.toRefCounted(1));
  if (!shader) Util::throwBadArgType(state, 1, "Shader");
  lua_State* L = state.getStatePointer();
  // A NaN or infinite corner draws nothing sensible: refused like a non-number.
  for (int i = 2; i <= 5; ++i) {
    Util::checkNumberArg(state, i);
    if (!std::isfinite(lua_tonumber(L, i))) Util::throwBadArgType(state, i, "finite number");
  }
  const float x = float(lua_tonumber(L, 2)), y = float(lua_tonumber(L, 3));
  const float width = float(lua_tonumber(L, 4)), height = float(lua_tonumber(L, 5));
  CSceneRenderContext& context = contextOf(state);
  Driver3D::IDriver* driver = context.driver;
  if (!driver) throw std::runtime_error("draw_quad : the render context has no driver");
  Driver3D::CViewStateStack view(*driver, 1.0f, 1.0f, true);
  driver->setWorldMatrix(Util::g_identityMatrix34);
  context.shadingContext.driver = driver;
  context.shadingContext.updateWorldMatrix();
  driver->getModelViewProjMatrix(context.shadingContext.mvp);
  shader->setup(driver, context.shadingContext);
  driver->setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
  driver->getUtil3D().drawTexturedRect(x, y, width, height, 0.0f, 1.0f, reverse ? 1.0f : 0.0f, reverse ? 0.0f : 1.0f);
  return 0;
}

int drawQuadForward(Util::CLuaState& state) { return drawQuad(state, false); }
int drawQuadReverse(Util::CLuaState& state) { return drawQuad(state, true); }

// A string field of the table on the stack top: absent gives the default,
// another type throws text.
std::string readModelField(Util::CLuaState& state, const char* name, const char* defaultValue, const char* text) {
  return Util::readStringField(state, name, defaultValue, text);
}

// A scripted shader from the table at index 1.
SL::CShaderPtr makeLuaShader(Util::CLuaState& state, CSceneRenderContext& context) {
  lua_State* L = state.getStatePointer();
  Util::CLuaStackRestorer restore(L);
  lua_pushvalue(L, 1);
  const std::string name = Util::readStringField(state, "Name", "<unamed shader>");
  const std::string vertexModel =
      readModelField(state, "TargetVSModel", "vs_1_1",
                     "String expected for'VertexShaderModel' field,  while parsing lua scripted shader.\n");
  const std::string pixelModel =
      readModelField(state, "TargetPSModel", "ps_1_4",
                     "String expected for'PixelShaderModel' field,  while parsing lua scripted shader.\n");
  if (context.shaderModel == 0 && pixelModel != "ps_1_4")
    state.raiseError("ps_1_4 was selected, can't create a shader with model : " + pixelModel);
  lua_getfield(L, -1, "VertexShader");
  const bool vertexIsString = lua_type(L, -1) == LUA_TSTRING;
  const std::string vertexText = vertexIsString ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  if (!vertexIsString)
    throw std::runtime_error("'Vertex Shader' field not found, or bad type  while parsing lua scripted shader.\n");
  lua_getfield(L, -1, "PixelShader");
  const bool pixelIsString = lua_type(L, -1) == LUA_TSTRING;
  const std::string pixelText = pixelIsString ? lua_tostring(L, -1) : "";
  lua_pop(L, 1);
  if (!pixelIsString)
    throw std::runtime_error("'Pixel Shader' field not found, or bad type  while parsing lua scripted shader.\n");
  // Every draw calls the method: a table without one is refused here, where the script made it.
  lua_getfield(L, -1, "setup");
  const int setupType = lua_type(L, -1);
  lua_pop(L, 1);
  if (setupType != LUA_TFUNCTION) state.raiseError(setupNotAFunctionText(name, lua_typename(L, setupType)));
  Util::CLuaObject table(state, "lua scripted shader");  // takes the table copy off the stack
  Util::CSmartPtr<CShaderLua> shader = new CShaderLua;
  shader->setSources(name, vertexText, vertexModel, pixelText, pixelModel, table);
  shader->compile(context.driver);
  return SL::CShaderPtr(shader.get());
}

int createShader(Util::CLuaState& state) {
  const int count = Util::checkArgCountRange(state, 1, 3);
  lua_State* L = state.getStatePointer();
  uint32_t source = Driver3D::kBlendOne, destination = Driver3D::kBlendZero;
  if (count >= 2) {
    Util::checkEnumArg(state, 2, kNumBlendFactors);
    source = uint32_t(lua_tonumber(L, 2));
  }
  if (count >= 3) {
    Util::checkEnumArg(state, 3, kNumBlendFactors);
    destination = uint32_t(lua_tonumber(L, 3));
  }
  CSceneRenderContext& context = contextOf(state);
  SL::CShaderPtr shader;
  if (SL::CNode* node = dynamic_cast<SL::CNode*>(state.toRefCounted(1))) {
    SL::CShaderBuildDesc desc;
    desc.targetPS20 = context.shaderModel;
    desc.vertexFormat = Driver3D::CUtil3D::kTexturedFormat;
    desc.texCoordOffset = 0;  // the quad's only coordinate set
    SL::buildShadeTreeShader(node, shader, context.driver, desc);
    if (context.driver) shader->compile(context.driver);
  } else if (lua_type(L, 1) == LUA_TTABLE) {
    shader = makeLuaShader(state, context);
    context.onScriptShader(*shader);
  } else {
    Util::throwBadArgType(state, 1, "'Shade tree' or 'lua scripted shader'");
  }
  for (bool noFog : {false, true}) {
    Driver3D::CRenderStates& states = shader->getRenderStates(noFog);
    states.setCullMode(Driver3D::kCullNone);
    states.enableDepthWrite(false);
    states.enableDepthTest(false);
    if (source != Driver3D::kBlendOne || destination != Driver3D::kBlendZero) {
      states.enableBlending(true);
      states.setSrcBlend(source);
      states.setDestBlend(destination);
    }
  }
  state.pushRefCounted(shader.get());
  return 1;
}

const Util::CLuaObject::TApiEntry kFunctions[] = {
    {"draw_quad", &drawQuadForward},
    {"draw_quad_reverse", &drawQuadReverse},
    {"create_shader", &createShader},
};
const int kNumFunctions = int(sizeof(kFunctions) / sizeof(kFunctions[0]));

}  // namespace

void CSceneRenderContext::unregisterLuaFunctions(Util::CLuaState& state) {
  state.getGlobals().registerApi(kNumFunctions, kFunctions, nullptr, false);
  SL::setLuaFileTextureHost(state, nullptr);
}

void CSceneRenderContext::onLuaFileTexture(Driver3D::CTexture& texture) {
  if (m_keepScriptTextures) m_scriptTextures.emplace_back(&texture);
}

void CSceneRenderContext::onScriptShader(SL::CShader& shader) {
  if (m_keepScriptTextures) m_scriptShaders.emplace_back(&shader);
}

void CSceneRenderContext::uploadScriptTextures(bool keepOn) {
  m_keepScriptTextures = keepOn;
  std::vector<Util::CSmartPtr<Driver3D::CTexture>> textures;
  textures.swap(m_scriptTextures);
  // The scripted shaders and the kinds of image stay for the uploads to come
  // while images are kept.
  std::vector<Util::CSmartPtr<SL::CShader>> shaders = m_scriptShaders;
  std::vector<std::pair<uint32_t, Util::CSmartPtr<Driver3D::CTexture>>> kinds;
  std::vector<std::pair<const SL::CShader*, uint32_t>> drawn;
  if (keepOn) {
    kinds = m_scriptImageKinds;
    drawn = m_scriptShaderKindsDrawn;
  } else {
    m_scriptShaders.clear();
    kinds.swap(m_scriptImageKinds);
    drawn.swap(m_scriptShaderKindsDrawn);
  }
  if (!driver) return;
  const auto addKind = [&kinds](Driver3D::CTexture* texture) {
    const uint32_t kind = imageKind(*texture);
    if (std::none_of(kinds.begin(), kinds.end(), [kind](const auto& k) { return k.first == kind; }))
      kinds.emplace_back(kind, texture);
  };
  // Each kind is known before the upload, which takes the image read for it.
  for (const auto& texture : textures) addKind(texture.get());
  // A target a script samples is a kind of image too: each colour target the pool holds now
  // (taken by the script or reserved for its ticks) is drawn through the shaders as an image is.
  std::vector<Driver3D::CTexture*> poolTargets;
  renderTargetPool.getAllTargets(poolTargets);
  for (Driver3D::CTexture* target : poolTargets)
    if (Driver3D::isColorBufferType(target->getBufferType())) addKind(target);
  for (const auto& texture : textures) driver->uploadTexture(texture.get());
  // The draws through the scripted shaders: each shader that samples once
  // with an image of each kind, each that samples nothing once, every pair
  // once over the start's uploads.
  struct TShaderDraw {
    const CShaderLua* shader;
    uint32_t kind;
    Driver3D::CTexture* image;
  };
  std::vector<TShaderDraw> shaderDraws;
  const auto plan = [&](const CShaderLua* shader, uint32_t kind, Driver3D::CTexture* image) {
    const std::pair<const SL::CShader*, uint32_t> pair(shader, kind);
    if (std::find(drawn.begin(), drawn.end(), pair) != drawn.end()) return;
    drawn.push_back(pair);
    shaderDraws.push_back({shader, kind, image});
  };
  for (const auto& shader : shaders) {
    const CShaderLua* scripted = dynamic_cast<const CShaderLua*>(shader.get());
    if (!scripted || !scripted->isCompiled()) continue;
    if (!scripted->hasSamplers())
      plan(scripted, kNoImageKind, nullptr);
    else
      for (const auto& kind : kinds) plan(scripted, kind.first, kind.second.get());
  }
  if (keepOn) {
    m_scriptImageKinds = kinds;
    m_scriptShaderKindsDrawn = drawn;
  }
  if (textures.empty() && shaderDraws.empty()) return;
  // An uploaded image reaches the rasteriser only at its first draw, which
  // stalls that frame when the image is large: each is drawn now, unseen (a
  // small square with colour writes off and no depth written), as the
  // pre-draw draws the flares' sprites. The device also compiles a program
  // for each shader pair and kind of image it samples at the first draw
  // that way: the draws through the scripted shaders have the states their
  // draws will have, into the back buffer with the driver's depth buffer (as
  // a show draws with setRT (nil, nil)); what the script drew there is
  // copied aside before them and put back after.
  const bool sceneEnded = driver->isSceneEnded();
  if (!sceneEnded) driver->endScene();
  Driver3D::CRenderTargets targets;
  driver->getRenderTargets(targets);
  driver->setRenderTarget(nullptr, nullptr, 0);
  Util::CSmartPtr<Driver3D::CTexture2DRenderable> kept;
  Driver3D::TRect whole;
  whole.width = int32_t(driver->getBackBufferWidth());
  whole.height = int32_t(driver->getBackBufferHeight());
  if (!shaderDraws.empty()) {
    kept = driver->createRenderTarget2D(Driver3D::CTexture::ColorBuffer, uint32_t(whole.width), uint32_t(whole.height),
                                        "");
    // Without a place to keep the picture, the draws through the shaders are
    // left to the show rather than drawn over what the script drew.
    if (kept)
      driver->copyRenderTargetRects(nullptr, kept.get(), 1, &whole, &whole, 0, 0);
    else
      shaderDraws.clear();
  }
  driver->beginScene();
  Driver3D::CRenderStates states = secondPassStates;
  states.setColorWriteMask(0);
  states.setTextureTimesColor(Util::CRGBA(255, 255, 255, 255));
  {
    Driver3D::CViewStateStack view(*driver, 1.0f, 1.0f, true);
    driver->setWorldMatrix(Util::g_identityMatrix34);
    float scissor[4];
    driver->getScissorRect(scissor[0], scissor[1], scissor[2], scissor[3]);
    driver->setScissorRect(0.0f, 0.0f, 1.0f, 1.0f);
    const auto drawSquare = [this] {
      driver->getUtil3D().drawTexturedRect(0.0f, 0.0f, kUnseenImageSize, kUnseenImageSize, 0.0f, 1.0f, 0.0f, 1.0f);
    };
    driver->setVertexShader(nullptr);
    for (const auto& texture : textures) {
      states.textures[0] = texture;
      driver->setRenderStates(states);
      drawSquare();
    }
    for (const TShaderDraw& draw : shaderDraws) draw.shader->drawSampling(*driver, draw.image, drawSquare);
    driver->setVertexShader(nullptr);
    driver->setScissorRect(scissor[0], scissor[1], scissor[2], scissor[3]);
  }
  driver->endScene();
  if (kept) driver->copyRenderTargetRects(kept.get(), nullptr, 1, &whole, &whole, 0, 0);
  driver->setRenderTargets(targets);
  if (!sceneEnded) driver->beginScene();
}

void CSceneRenderContext::setLuaState(Util::CLuaState* state) {
  if (Util::CLuaState* previous = luaState.get()) {
    if (previous->getStatePointer()) unregisterLuaFunctions(*previous);
  }
  luaState = state;
  m_scriptTextures.clear();
  m_scriptShaders.clear();
  m_scriptImageKinds.clear();
  m_scriptShaderKindsDrawn.clear();
  m_keepScriptTextures = true;
  if (!state) return;
  state->getGlobals().registerApi(kNumFunctions, kFunctions, this, true);
  SL::setLuaFileTextureHost(*state, this);
}

}  // namespace Engine
