// The light side of the instance-light links: the base of every light node.
// A light lives in the scene's light layout; each instance it touches holds a
// CLightInfo that is also threaded on the light's own list. The light passes
// build on this class.
#pragma once

#include "engine/instance.h"

namespace Engine {

class CLight : public CInstance {
 public:
  CLight() : CInstance(nullptr) {}
  // Deletes every link of the light (the instances' lists lose them too).
  ~CLight() override;

  bool isLight() const override { return true; }
  bool isDrawable() const override { return false; }
  bool canBeLit() const override { return false; }
  // Marks the links for a rebuild, then the instance's update.
  void updateWorldMatrix() override;

  // The light's own test of an instance's world box: its light box
  // intersects the box.
  virtual bool touchesBox(const Util::CAABBox& box);
  // The world box of the light: the instance's cached world box.
  virtual void getLightBox(Util::CAABBox& box);
  // Whether the light draws shadows of casters in this context (a shadow
  // mode other than none).
  virtual bool usesCasters(CSceneRenderContext& context) = 0;
  // The baked light map of an instance, or null.
  virtual CLightMap* findLightMapOf(const CInstance* instance) { return nullptr; }

  // --- what a scene render asks of every visible light (the light kinds
  // fill them in; the base does nothing)
  // Rebuilds the lit-instance links of a light that moved.
  virtual void refreshLitInstances(CSceneRenderContext& context) {}
  // Summarises the links after some came or went.
  virtual void updateLinkFlags() {}
  // The shadow mode in this context (0 none; 2 needs the view-space
  // coordinate pre-pass).
  virtual int getShadowMode(CSceneRenderContext& context) { return 0; }
  // Appends every instance the light is linked to.
  void addLitInstances(std::vector<CInstance*>& out) const;
  // The fog-volume pass after the transparent pass.
  virtual void renderFogVolume(CSceneRenderContext& context) {}

  CLightInfo* getLinks() const { return m_links; }
  CLightInfo*& linksHead() { return m_links; }

  bool needsRefresh = true;      // the light moved: its links are rebuilt at the next render
  bool refreshMark = false;      // already linked to the instance being refreshed
  bool refreshTouched = false;   // found again by the refresh under way
  bool linksChanged = true;      // a link came or went since the last summary
  bool stencilShadowed = false;  // draws stencil shadows this frame

 private:
  CLightInfo* m_links = nullptr;
};

}  // namespace Engine
