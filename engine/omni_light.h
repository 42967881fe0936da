// The dynamic light of the engine: a point light, or a spot light when spot
// is 1. Each frame its light pass sorts the instances it lights into the
// caster-list records, hands shadowed modes to the shadow code
// (light_shadows.h) and draws every lit instance once more with a per-light
// shader (light_shaders.h) that adds this light's contribution. Its baked
// light maps reach the screen through the static batches.
//
// 'omni' (both directions): tag, the 'ligh' block, colour (R, G, B, A bytes),
// radius (f32), light material (object reference with class name), source
// radius (f32), merged box (six f32, only for mode 1), spot (i32), then for
// spot 1 only the spot texture (object reference) and the six spot
// parameters (left, right, top, bottom, near, far), then shadow-map size
// (i32), attenuation on (byte), depth bias (f32), invert cull in shadow map
// (byte).
#pragma once

#include <cstdint>
#include <memory>

#include "anim/animable.h"
#include "driver3d/texture.h"
#include "engine/frustum.h"
#include "engine/light.h"
#include "engine/light_material.h"
#include "engine/light_shadows.h"
#include "sl/shader_texture.h"
#include "util/color.h"

namespace Driver3D {
class IVertexBuffer;
class IIndexBuffer;
}  // namespace Driver3D

namespace Engine {

class CStaticBatches;
struct CStaticBatchRanges;

class COmniLight : public CLight {
 public:
  // The animation record of a spot: "Pos", "TargetPos", "Roll", "FOV" (FOV
  // is bound but not applied).
  class CAnimSpot final : public Anim::CAnimablePosTarget {
   public:
    explicit CAnimSpot(COmniLight& light) : m_light(light) {}
    void apply() override;

   private:
    COmniLight& m_light;
  };

  // The visibility buffer ("vbuffer") of the coverage estimate.
  class CVBufferShaderTexture : public SL::CShaderTexture {
   public:
    SL::TTypeId getTypeId() const override;
    uint32_t getTextureKind() const override { return Driver3D::kTexture2D; }
    Driver3D::CTexture* getTexture(SL::CShadingContext& context) const override;
    std::string getClassName() const override { return "CVBufferShaderTexture"; }
  };

  static constexpr int kSpotLight = 1;

  COmniLight();
  // Deletes the streamed buffers and the spot frustum, releases the spot
  // texture and the light material, then the light.
  ~COmniLight() override;

  std::string getClassName() const override { return "COmniLight"; }
  void serial(Util::IMStream& stream) override;

  void enableAnimation(bool enable) override;
  // The light box; a merged light (mode 1) adds mergedBox.
  void computeBBox(Util::CAABBox& box) override;
  void render(CSceneRenderContext& context) override { renderLight(context); }
  // Feeds the light maps of visible targets into rows 2 and 3; true when the
  // light needs no per-instance pass. The scene render asks merged lights
  // only: an ordinary light's pass lights its light maps' targets itself.
  bool addStaticBatchRanges(CSceneRenderContext& context, CStaticBatches& batches, CStaticBatchRanges& ranges) override;
  // The light's update; a spot also moves its frustum and rebuilds
  // spotProjection.
  void updateWorldMatrix() override;
  bool isOmniLight() const override { return true; }
  // Spot: the spot frustum's volume against the box; point: the light box.
  bool touchesBox(const Util::CAABBox& box) override;
  // The world position plus and minus the radius.
  void getLightBox(Util::CAABBox& box) override;
  // Spot: the instances visible in the spot frustum; point: the light box's.
  void collectCandidates(std::vector<CInstance*>& out) override;
  // The resolved shadow mode is not 0.
  bool usesCasters(CSceneRenderContext& context) override { return getShadowMode(context) != kShadowNone; }

  // The light pass.
  virtual void renderLight(CSceneRenderContext& context);

  // Draws one record's lists (shadowTest: the shadow code's stencil test or
  // shadow texture applies) and then rows 2 and 3 of the static batches for
  // this light. The shadow code calls it for shadowed modes.
  void drawRecordLists(CSceneRenderContext& context, TCasterRecord& record, bool shadowTest, int mode);
  // The deferred multi-pass groups of the context, in three sweeps; the list
  // is emptied.
  void drawDeferredGroups(CSceneRenderContext& context);

  // --- state of the light
  bool isSpot() const { return spot == kSpotLight && spotFrustum != nullptr; }
  // A spot whose parameters make no frustum (a zero width, height, depth or
  // a zero right or top) lights nothing; so does a radius that is not above
  // 0. Logged once.
  bool isUsable();
  // Creates, updates or deletes the spot frustum after spot or spotParams
  // changed (reading does it).
  void updateSpotFrustum();
  // The world position of the light.
  Util::CVector getWorldPosition() const { return getWorldMatrix().t; }
  // The process-wide records of the light pass (static, dynamic).
  static TCasterRecord& staticRecord();
  static TCasterRecord& dynamicRecord();

  int32_t spot = 0;
  Util::CRGBA color = Util::CRGBA(255, 255, 255, 255);
  float radius = 1.0f;
  float sourceRadius = 1.0f;
  CLightMaterialBasePtr lightMaterial;
  Driver3D::IVertexBuffer* volumeVertices = nullptr;  // the shadow code's streamed buffers
  Driver3D::IIndexBuffer* volumeIndices = nullptr;
  float viewDepthMin = 0.0f, viewDepthMax = 0.0f;
  Util::CVector viewPosition;
  bool attenuationOn = true;
  Util::CAABBox mergedBox;
  Util::CSmartPtr<Driver3D::CTexture> spotTexture;
  std::unique_ptr<CFrustum> spotFrustum;
  float spotParams[6] = {-0.1f, 0.1f, 0.1f, -0.1f, 0.1f, 1000.0f};
  Util::CMatrix34 spotProjection = Util::g_identityMatrix34;
  float depthBias = 0.01f;
  bool invertCullInShadowMap = true;
  int32_t shadowMapSize = 256;
  Util::CSmartPtr<Driver3D::CTexture> shadowMapColor, shadowMapDepth;

 private:
  void sortLinks(CSceneRenderContext& context, int mode);
  void setShadingValues(CSceneRenderContext& context);
  void drawList(CSceneRenderContext& context, std::vector<CLightInfo*>& list, bool baseTermsOnly, bool shadowTest,
                int mode);
  void drawLitInstance(CSceneRenderContext& context, CLightInfo& link, bool baseTermsOnly, bool shadowTest, int mode);
  void rebuildSpotProjection();
  // The range lists the light rows of this drawing collect (null outside a
  // scene render), and their draw for this light.
  CStaticBatchRanges* lightRowRanges(CSceneRenderContext& context);
  void drawLightRows(CSceneRenderContext& context, int mode);
};

}  // namespace Engine
