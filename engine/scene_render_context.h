// Everything one drawing of a scene needs besides the scene itself: the
// driver, the current camera frustum, the shading context that shader
// parameters read, the pooled render targets and vertex ranges, the lists of
// the current frame per nesting depth, the engine passes' shared materials,
// render-state blocks and buffers, and the Lua functions that let scripts
// draw full-screen quads with shaders. The scene viewer owns one for the
// whole run: constructed bound to nothing, initResources once the driver is
// open, setLuaState, and release at shutdown while the driver still lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "driver3d/dynamic_vb_pool.h"
#include "driver3d/render_states.h"
#include "driver3d/render_target_pool.h"
#include "engine/flare_sprites.h"
#include "engine/static_batch_ranges.h"
#include "sl/lua_shading.h"
#include "sl/shader.h"
#include "sl/shading_context.h"
#include "util/color.h"
#include "util/lua_state.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Driver3D {
class IDriver;
class IVertexBuffer;
}  // namespace Driver3D

namespace Engine {

class CFrustum;
class CInstance;
class CMaterialBase;
class CScene;

// One drawing's lists (a scene draw at one nesting depth, in or out of the
// sky). Emptied, never freed, between frames.
struct TRenderLists {
  std::vector<CInstance*> visibleLights;
  std::vector<CInstance*> visibleInstances;
  std::vector<CInstance*> probeRequests;
  std::vector<CInstance*> prePass;
  std::vector<CInstance*> scratch;  // a light's lit instances
  std::vector<CInstance*> flares;
  std::vector<CInstance*> setAside;
  std::vector<CInstance*> flaresPassed;
  std::vector<TFlareSprite> flareSprites;  // drawn after the flares' updates
  // The static-batch ranges the merged instances of this drawing submit.
  CStaticBatchRanges staticRanges;
};

// What bloomFilter takes. size: a power of two from 2 to 1024.
struct TBloomParams {
  uint32_t size = 256;
  float threshold = 0.0f;  // clamped to [0, 1]
  float scale = 1.0f;
  float tint = 0.0f;  // clamped to [0, 1]
  float strength = 1.0f;
  float mix = 1.0f;
  bool noBlend = false;
};

class CSceneRenderContext : public Util::CObsPtrTarget, public SL::ILuaFileTextureHost {
 public:
  // The numbers of the context, in one table.
  static constexpr float kDefaultDepthSplit = 0.9f;
  static constexpr float kProjectionDepthScale = 0.95f;
  static constexpr uint32_t kDynamicVBCapacity = 100000;
  static constexpr uint32_t kMinBloomSize = 2;
  static constexpr uint32_t kMaxBloomSize = 1024;

  CSceneRenderContext();
  CSceneRenderContext(const CSceneRenderContext&) = delete;
  CSceneRenderContext& operator=(const CSceneRenderContext&) = delete;
  // Calls no driver operation (release must have run while the driver lived);
  // takes its Lua functions out of a state still attached.
  ~CSceneRenderContext() override;

  // --- set-up and shutdown
  // Once, after the driver is open and the Lua state attached: the engine
  // passes' blocks, buffers, shaders and materials; the vertex-range pool is
  // reset; the shading functions are registered in the Lua state and the
  // shading context is published to it.
  void initResources();
  // Detaches from the previous state (its three functions are removed) and
  // registers "draw_quad", "draw_quad_reverse" and "create_shader" in the new
  // one (none for null); the context becomes the new state's file texture
  // host.
  void setLuaState(Util::CLuaState* state);
  // Keeps the images the attached state's tex functions make until
  // uploadScriptTextures.
  void onLuaFileTexture(Driver3D::CTexture& texture) override;
  // Keeps a scripted shader made while images are kept, for their unseen
  // draws through it (uploadScriptTextures).
  void onScriptShader(SL::CShader& shader);
  // Uploads the images kept so far; with keepOn it goes on keeping those made
  // from now on, else it keeps no more. The player's start uploads what init
  // and demo made and keeps on; the script's start () returns before the
  // last upload: every image a script made before the show's first frame is
  // on the device before it, each also drawn once unseen (the device takes a
  // texture in at its first draw) and once through each scripted shader kept
  // that samples, once for each kind of image (the device compiles a program
  // for each shader pair and kind of image at its first draw; each colour
  // target of the pool, taken or reserved, counts as an image), and each kept
  // scripted shader that samples nothing once, in a frame of its own on the
  // back buffer, which is copied aside before and put back after; the
  // binding and the open frame are left as they were. One made later is
  // uploaded at its first draw, as any first use. The last upload (keepOn
  // false) drops the shaders and kinds kept.
  void uploadScriptTextures(bool keepOn = false);
  Util::CLuaState* getLuaState() const { return luaState.get(); }
  // Detaches the Lua state, deletes the buffers, releases every pooled
  // target, clears the vertex-range pool and drops the shared materials.
  void release();
  // Takes and gives back the targets a cube probe needs (two cube targets of
  // buffer type 1, one 2D target of type 0); throws "Render target allocation
  // failed !!" when one is missing.
  void allocatePostTargets(uint32_t size);

  // --- drawing helpers
  // Infinite perspective from the current frustum (depth scale 0.95) and the
  // depth range [split, 1] in the sky, else [0, split]. Throws when there is
  // no current frustum.
  void setDepthRange();
  // Identity world matrix, the model-view-projection matrix into vertex
  // registers 0-3, and the shading context's matrices to match.
  void setIdentityTransforms();
  // 16-bit float targets renderable, pixel shader 2.0 hardware, model level
  // 1, and both the coordinate target and the visibility buffer made.
  bool supportsShadowMode2();
  // The device part alone: whether the two targets are worth making.
  bool deviceDrawsShadowMode2();
  // Makes the light passes' lookup textures (light_shaders.h) and uploads
  // them to the driver; once, before the show starts (light_shaders.cpp).
  void createDefaultTextures();
  // Throws "Render target allocation failed !!" for null.
  static void checkRenderTarget(Driver3D::CTexture* target);
  // Bloom of the current colour target: see bloom_filter.cpp. Refuses sizes
  // that are not powers of two from 2 to 1024 (std::invalid_argument).
  void bloomFilter(const TBloomParams& params);
  // Before the show: takes the bloom's targets of size from the pool (making
  // them) and draws a bloom that leaves every pixel of the current target as
  // it is, so that the device makes the bloom's programs and targets and
  // first draws with them now rather than in the show's first bloomed frame.
  // Nothing for a size bloomFilter refuses (0: none configured).
  void prepareBloom(uint32_t size);
  // Empties every list of a set.
  static void clearLists(TRenderLists& lists);
  // The list set of (in sky, nesting depth 0 or 1); std::logic_error for any
  // other depth.
  TRenderLists& listSetFor(bool sky, int depth);

  // --- the fields passes read and write
  CScene* currentScene = nullptr;
  Driver3D::IDriver* driver = nullptr;
  // The frustum the next scene draw looks through (a camera's or the
  // viewer's own; probes set their own).
  CFrustum* camera = nullptr;
  Driver3D::CRenderTargetPool renderTargetPool;
  Util::CSmartPtr<Driver3D::CTexture> viewSpaceCoordTarget;  // "view_space_coord_tex"
  Util::CSmartPtr<Driver3D::CTexture> visibilityBuffer;      // "vbuffer"
  int nestingDepth = 0;
  float scissor[4] = {0.0f, 0.0f, 1.0f, 1.0f};  // x, y, width, height, normalised
  SL::CShadingContext shadingContext;
  int shaderModel = 0;  // 1: pixel shader model 2.0; 0: model 1.4
  bool hardwareShadowMaps = true;
  // The bloom size prepareBloom makes ready before the show (the viewer's
  // configured bloom_filter_texture_size); 0: none.
  uint32_t bloomSize = 0;
  // Set while a script's pre-draw draws a scene before the show: what the
  // scene would draw only later (an effect's particles, none yet at the
  // pre-draw's date) is drawn unseen then, so that its first draw on the
  // device falls before the show.
  bool preDraw = false;
  bool cullInverted = false;
  bool stencilCleared = false;
  Util::CRGBA colors[2];
  bool lightFlags[2] = {false, false};
  float depthSplit = kDefaultDepthSplit;
  // The static-batch ranges of passes outside the list sets (the
  // coordinate pre-pass, shadow casters).
  CStaticBatchRanges staticRanges;
  Driver3D::CDynamicVBPool dynamicVBPool;
  Util::CSmartPtr<CMaterialBase> overrideMaterial;  // writes black: the depth pass
  Util::CSmartPtr<CMaterialBase> coordMaterial;     // view-space position: the coordinate pre-pass
  Util::CSmartPtr<CMaterialBase> fogVolumeMaterial;
  Util::CSmartPtr<CMaterialBase> spotDepthMaterial;
  std::vector<CInstance*> deferredLightWork;
  bool inSky = false;
  Driver3D::CRenderStates depthOnlyStates;
  Driver3D::CRenderStates secondPassStates;  // additive: lens flares
  Driver3D::CRenderStates bloomStates;
  Driver3D::CRenderStates coordTexStates;
  Driver3D::IVertexBuffer* positionBuffer = nullptr;  // format 1, 1 vertex
  Driver3D::IVertexBuffer* quadBuffer = nullptr;      // format 0x800081, 6 vertices
  bool flaresEnabled = true;
  // The light passes' lookup textures once createDefaultTextures ran.
  std::vector<Util::CSmartPtr<Driver3D::CTexture>> lightTextures;
  Util::CObsPtr<Util::CLuaState> luaState;
  TRenderLists listSets[2][2];  // [in sky][nesting depth]
  TRenderLists* currentLists = nullptr;

 private:
  void unregisterLuaFunctions(Util::CLuaState& state);
  // An observer of the context itself: keeps its observer link alive, so
  // that a scene's drawing-context observer is set and reset every render
  // without allocating.
  Util::CObsPtr<CSceneRenderContext> m_self;
  void makeMaterials();
  std::vector<Util::CSmartPtr<Driver3D::CTexture>> m_scriptTextures;
  std::vector<Util::CSmartPtr<SL::CShader>> m_scriptShaders;
  bool m_keepScriptTextures = true;
  // The kinds of image uploaded so far before the show, one image each, and
  // the scripted shaders already drawn with each kind (kind 0: a shader
  // that samples nothing), so that each pair is drawn once.
  std::vector<std::pair<uint32_t, Util::CSmartPtr<Driver3D::CTexture>>> m_scriptImageKinds;
  std::vector<std::pair<const SL::CShader*, uint32_t>> m_scriptShaderKindsDrawn;
};

// A rectangle in normalised screen coordinates: (0, 0) the top left corner,
// (1, 1) the bottom right.
struct TScreenRect {
  float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;
};

// The process-wide default colour of the engine passes (opaque white).
Util::CRGBA defaultPassColor();

}  // namespace Engine
