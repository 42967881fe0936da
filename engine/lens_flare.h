// Lens flares: a light source's glare drawn over the finished image, a glow
// at the source and up to nine sprites along the line from the source
// through the screen centre. Visibility comes from an occlusion query of one
// point at the source, double-buffered (a result is read two frames after
// its query, so reading never waits), and fades in and out over the fade
// time. Visibility is kept per view of the scene (the camera's, a planar
// probe's), under the scene's current view id.
//
// Stored form of CLensFlare (no tag, no version; little-endian): colour as
// bytes R, G, B, A; fade time f32; spread f32; distance fade u8 and, when not
// 0, maximum distance f32; constant size u8; ten times (texture reference,
// size f32, position f32); second colour flag u8 and, when not 0, the second
// colour (R, G, B, A) and its 4-byte value; size lerp u8; hidden size f32;
// rotation f32 (degrees); billboard u8; name. A CLensFlareInstance stores the
// 'inst' block only and has no class name: it is always made by its model.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "driver3d/driver.h"
#include "driver3d/texture.h"
#include "engine/frustum.h"
#include "engine/instance.h"
#include "engine/model.h"
#include "util/color.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Engine {

class CLensFlare final : public IModel {
 public:
  static constexpr int kNumSprites = 10;

  // Opaque white, fade 1 s, spread 1, sizes 1, sprite i at i x 0.1,
  // billboard, everything else off.
  explicit CLensFlare(const std::string& name = std::string());
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CLensFlare"; }
  void serial(Util::IMStream& stream) override;
  CInstance* createInstance(CSceneNodes* scene) override;
  // Uploads every present sprite texture.
  void prepare(CSceneRenderContext& context) override;

  Util::CRGBA color = Util::CRGBA(255, 255, 255, 255);
  float fadeTime = 1.0f;  // seconds; 0, negative or NaN: switches at once
  float spread = 1.0f;
  bool distanceFade = false;
  float maxDistance = 1.0f;  // half screen widths
  bool constantSize = false;
  Util::CSmartPtr<Driver3D::CTexture> textures[kNumSprites];
  float sizes[kNumSprites];
  float positions[kNumSprites];
  bool hasSecondColor = false;  // stored only
  Util::CRGBA secondColor = Util::CRGBA(0, 0, 0, 255);
  uint32_t secondColorValue = 0;
  bool sizeLerp = false;
  float hiddenSize = 0.0f;
  float rotation = 0.0f;  // degrees
  bool billboard = true;
  std::string name;
};

// One view's flare state.
struct TFlareViewState {
  float visibility = 0.0f;  // 0 to 1
  Driver3D::IOcclusionQuery* queryA = nullptr;
  Driver3D::IOcclusionQuery* queryB = nullptr;
  uint64_t sequenceStart = uint64_t(-2);
  uint64_t lastFrame = uint64_t(-2);
};

// A source's place on the back buffer, in pixels, from its view-space
// position p (p.z > near): sx = W/2 + trunc (W (p.x n / p.z - (L + R)/2) /
// (R - L)), sy = H/2 - trunc (H (p.y n / p.z - (T + B)/2) / (T - B)). The
// offsets are clamped to +-2^30 (NaN gives 0) before they become integers.
struct TFlareScreenPos {
  int32_t x, y;
};
TFlareScreenPos flareScreenPosition(const Util::CVector& p, const TFrustumParams& frustum, uint32_t width,
                                    uint32_t height);

// The four colour bytes scaled by k / 256 (integer).
Util::CRGBA scaleFlareColor(Util::CRGBA color, int k);

class CLensFlareInstance final : public CInstance {
 public:
  explicit CLensFlareInstance(CLensFlare* model = nullptr) : CInstance(model) {}
  // Deletes the queries through their driver while it lives.
  ~CLensFlareInstance() override;

  std::string getClassName() const override { return std::string(); }
  // The 'inst' block.
  void serial(Util::IMStream& stream) override { CInstance::serial(stream); }
  // The point box at the world position.
  void computeBBox(Util::CAABBox& box) override;
  bool canBeLit() const override { return false; }
  bool isFlare() const override { return true; }
  // The model's textures, and both queries of the scene's current view made
  // now (at the scene's load) rather than at the flare's first draw, which
  // may come late in a show (a time range starting then).
  void prepare(CSceneRenderContext& context) override;
  // The query point into query A of the current view.
  void drawFlare(CSceneRenderContext& context) override;
  // Reads the result, fades, hands its sprites to the render's sprite list
  // (drawFlareSprites, flare_sprites.h, draws them after every flare's
  // update) and joins the context's query list when a new query is due. In a
  // pre-draw it only hands over the sprites and draws the query point unseen
  // (colour writes off, outside any query), leaving every view's state as it
  // was: the device's first draws of both then fall before the show, also for
  // a flare whose time range starts later or that is out of the pre-draw's
  // view or behind its camera (the scene hands those to a pre-draw too).
  void updateFlare(CSceneRenderContext& context) override;

  CLensFlare* getFlareModel() const { return static_cast<CLensFlare*>(getModel()); }
  // The state of a view id (null when the flare never ran in it).
  const TFlareViewState* findViewState(int viewId) const;

 private:
  TFlareViewState& viewState(CSceneRenderContext& context);
  // Gives the queries of another driver back to it.
  void useDriver(Driver3D::IDriver* driver);
  void forgetQueries(bool deleteThem);
  void drawSprites(CSceneRenderContext& context, const CLensFlare& model, float visibility, TFlareScreenPos screen);
  void drawUnseen(CSceneRenderContext& context, const CLensFlare& model, TFlareScreenPos screen);
  // The point at the source, inside the query when there is one; needs the
  // context's position buffer.
  void drawQueryPoint(CSceneRenderContext& context, Driver3D::IOcclusionQuery* query);

  Util::CObsPtr<Driver3D::IDriver> m_driver;
  std::unordered_map<int, TFlareViewState> m_views;
};

}  // namespace Engine
