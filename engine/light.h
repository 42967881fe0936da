// The light side of the instance-light links: the base of every light node.
// A light lives in the scene's light layout; each instance it touches holds a
// CLightInfo that is also threaded on the light's own list. The light keeps
// those links up to date when it moves, summarises them after they change,
// resolves its shadow mode against the scene's defaults and the hardware, and
// holds its baked light maps.
//
// 'ligh' (both directions): tag, version byte (written 2, read 0-2), the
// 'inst' block, then i32 shadowMode and i32 staticShadowMode (version 2; an
// older block holds one i32 that is skipped and both modes read as 3).
// Relations: the instance's, then u32 light-map count and each light map as
// an object reference without class name (light_shadows.h).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/instance.h"
#include "util/ref_counter.h"

namespace Engine {

class CLightMap;

class CLight : public CInstance {
 public:
  // Shadow modes (the resolved value of shadowMode): 0 none, 1 stencil
  // volumes, 2 stencil volumes with a coverage estimate, 3 the scene's
  // default, 4 shadow map (pixel shader model 1.4), 5-8 shadow-map variants of
  // model 2.0.
  static constexpr int32_t kShadowNone = 0;
  static constexpr int32_t kShadowStencil = 1;
  static constexpr int32_t kShadowCoverage = 2;
  static constexpr int32_t kShadowSceneDefault = 3;
  static constexpr int32_t kShadowMap = 4;
  static constexpr int32_t kShadowMapLast = 8;
  static constexpr int32_t kNumShadowModes = 9;
  static constexpr int kFileVersion = 2;

  CLight();
  // Deletes every link of the light (the instances' lists lose them too) and
  // releases the light maps.
  ~CLight() override;

  bool isLight() const override { return true; }
  bool isDrawable() const override { return false; }
  bool canBeLit() const override { return false; }
  // The instance's preparation, then each light map's.
  void prepare(CSceneRenderContext& context) override;
  // Marks the links for a rebuild, then the instance's update.
  void updateWorldMatrix() override;
  // The instance's relations, then the light maps.
  void serialRelations(Util::IMStream& stream) override;
  void serial(Util::IMStream& stream) override;

  // --- the light's own operations
  // Nothing calls it.
  virtual void renderSecondPass(CSceneRenderContext& context) {}
  // The fog-volume pass after the transparent pass (fog lights draw here).
  virtual void renderFogVolume(CSceneRenderContext& context) {}
  // Rebuilds the links from the candidates: new ones are made, found ones
  // kept, stale ones deleted; then needsRefresh is cleared.
  virtual void refreshLitInstances(CSceneRenderContext& context);
  virtual bool isOmniLight() const { return false; }
  virtual void reservedHook() {}
  virtual void collectCasters(std::vector<CInstance*>& out) {}
  // Appends every instance the light is linked to.
  virtual void collectLitInstances(std::vector<CInstance*>& out) const;
  virtual uint32_t getSortKey(CSceneRenderContext& context) { return 0; }
  // The light's own test of an instance's world box: its light box
  // intersects the box.
  virtual bool touchesBox(const Util::CAABBox& box);
  // The world box of the light: the instance's cached world box.
  virtual void getLightBox(Util::CAABBox& box);
  // Empties out, then the instances of the scene's instance layout whose
  // boxes touch the light box.
  virtual void collectCandidates(std::vector<CInstance*>& out);
  // Whether the light draws shadows of casters in this context.
  virtual bool usesCasters(CSceneRenderContext& context) = 0;

  // The effective shadow mode in this context: 3 takes the scene's default;
  // 2 needs a driver that supports it, else 1; 4-8 become 4 with pixel shader
  // model 1.4. A value that still is 3 or lies outside 0-8 acts as 0 (logged
  // once per light); the stored value stays.
  int getShadowMode(CSceneRenderContext& context);
  // staticShadowMode with 3 replaced by the scene's default.
  int getStaticShadowMode() const;
  // Recomputes the five summary flags and clears linksChanged.
  void updateLinkFlags(CSceneRenderContext& context);
  // The baked light map of an instance, or null.
  CLightMap* findLightMapOf(const CInstance* instance) const;

  CLightInfo* getLinks() const { return m_links; }
  CLightInfo*& linksHead() { return m_links; }
  // Kept for the callers of the earlier name.
  void addLitInstances(std::vector<CInstance*>& out) const { collectLitInstances(out); }

  int32_t shadowMode = kShadowSceneDefault;
  int32_t staticShadowMode = kShadowSceneDefault;
  std::vector<Util::CSmartPtr<CLightMap>> lightMaps;
  bool needsRefresh = true;      // the light moved: its links are rebuilt at the next render
  bool refreshMark = false;      // already linked to the instance being refreshed
  bool refreshTouched = false;   // found again by the refresh under way
  bool linksChanged = true;      // a link came or went since the last summary
  bool stencilShadowed = false;  // draws stencil shadows this frame
  bool hasStaticCasters = false;
  bool hasDynamicCasters = false;
  bool hasAnimatedLitInstances = false;
  bool hasUnmergedLitInstances = false;

 protected:
  // A caster that moves: it or an ancestor is animated, or it is skinned.
  static bool isDynamicCaster(const CInstance& instance) {
    return instance.isAnimatedInHierarchy() || instance.isSkinned();
  }
  // Logs the text once per light (the faults of stored values that the light
  // survives, such as a bad mode or a zero radius).
  void logOnce(uint32_t bit, const char* text);

 private:
  CLightInfo* m_links = nullptr;
  uint32_t m_logged = 0;  // bits of the texts logged already
};

}  // namespace Engine
