// A scene: the instances with their indexes (from CSceneNodes), the model
// bank, the fog, the sky scene drawn behind it, view ids, the shadow defaults
// of its lights and its static batches. Loaded from a scene file by serial;
// the scene file's track set follows in the same stream (see
// scene_animation.h). Drawing is in scene_render.cpp.
//
// Scene file (little-endian; tags stored as u32, so 'scne' is the bytes
// e, n, c, s): 'scne', version byte (at most 1), u32 model count, per model
// its name and a model reference; 'inst', u32 instance count, per instance
// u8 kind (not 0: model name, the chunk of the instance the model makes, its
// u64 object id; 0: an instance reference); per instance u32 child count and
// the children's indexes in the instance list; per instance its relations
// block; 'end_'; version 1: i32 defaultStaticShadowMode, i32
// defaultShadowMode; the static batches.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "driver3d/driver.h"
#include "engine/model.h"
#include "engine/scene_nodes.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Util {
class IMStream;
}

namespace Engine {

class CSceneRenderContext;
class CStaticBatches;
struct CStaticBatchRanges;

// The fog gradient of a fog record under a projection: dotted with a clip
// position it gives (view depth - start) / (end - start). A range of (nearly)
// zero is kept finite.
Util::CVector4 fogGradientOf(const Driver3D::TFogParams& fog, const Util::CMatrix4& projection);

class CScene : public CSceneNodes, public Util::CObsPtrTarget {
 public:
  // The newest scene-file version this reader knows.
  static constexpr int kFileVersion = 1;

  // Time unset (-1), fog off (white, 0 to 1000), no sky, no layouts, no bank,
  // empty static batches, view id 0 allocated and current, shadow defaults 1.
  CScene();
  // clear, then the layouts, the static batches and the bank go.
  ~CScene() override;

  // Reads a scene file (a writing stream is refused: scene_writer.h writes
  // them). A file that names an unknown model, holds a null instance
  // reference, lists an instance twice, links children out of range or
  // into a cycle, or whose counts exceed its bytes is refused with
  // std::runtime_error naming the record; stream errors propagate. After a
  // failure the scene is partly loaded and only good for destruction.
  void serial(Util::IMStream& stream, CSceneRenderContext& context);
  // Releases the models that loading discarded as duplicates. They stay
  // alive until then because the stream's object map may still name them
  // (the track set follows in the same stream); call it once the stream is
  // done. clear and the destructor do it too.
  void releaseLoadLeftovers();

  // Deletes every instance (scene pointers cleared first), empties the
  // indexes, both layouts and the dirty list.
  void clear();

  // Draws the scene through the context's camera frustum (scene_render.cpp):
  // keepFog leaves the driver's fog on during the depth pass when the
  // scene's fog is on. Throws without a frustum or a driver; the context's
  // current scene, list set, fog and fog gradient are put back on every exit.
  void render(CSceneRenderContext& context, bool keepFog);
  // Stamps every instance of list visible and appends those with probes to
  // requests; merged instances the static batches draw entirely submit
  // their ranges to `ranges` and leave the list (its order changes).
  void collectProbeRequests(CSceneRenderContext& context, std::vector<CInstance*>& list,
                            std::vector<CInstance*>& requests, CStaticBatchRanges& ranges);
  // Lets the requesting instances' probes draw the scene again.
  void updateProbes(std::vector<CInstance*>& requests, CSceneRenderContext& context);
  // The base pass (unlit groups, ambient and emissive terms) and the
  // transparent pass over a list.
  void drawBaseGroups(const std::vector<CInstance*>& list, CSceneRenderContext& context);
  void drawTransparentGroups(const std::vector<CInstance*>& list, CSceneRenderContext& context);

  void setFog(const Driver3D::TFogParams& fog) { m_fog = fog; }
  const Driver3D::TFogParams& getFog() const { return m_fog; }
  // Observed, not owned; null when none or gone.
  void setSkyScene(CScene* sky) { m_skyScene = sky; }
  CScene* getSkyScene() const { return m_skyScene.get(); }
  // The context drawing the scene during a render (observed).
  void setDrawingContext(CSceneRenderContext* context);
  CSceneRenderContext* getDrawingContext() const;

  void setModelBank(CModelBank* bank) { m_modelBank = bank; }
  CModelBank* getModelBank() const { return m_modelBank.get(); }
  CStaticBatches& getStaticBatches() { return *m_staticBatches; }

  // Top-level renders so far (the render pass restarts it from 0 when all
  // its bits are set).
  uint64_t getRenderCounter() const { return m_renderCounter; }
  void setRenderCounter(uint64_t value) { m_renderCounter = value; }

  // 0 when no id is in use; otherwise one more than the largest id in use
  // (wrapping past the largest int to the smallest, and from -1 to 0),
  // then the next free one. The id is recorded and returned.
  int allocateViewId();
  // The id allocateViewId would take with these ids in use.
  static int nextViewId(const std::set<int>& inUse);
  void setCurrentViewId(int id) { m_currentViewId = id; }
  int getCurrentViewId() const { return m_currentViewId; }
  const std::set<int>& getViewIds() const { return m_viewIds; }

  // What a light uses when its own shadow mode (or static shadow mode) is 3,
  // "the scene default".
  int32_t defaultShadowMode = 1;
  int32_t defaultStaticShadowMode = 1;

 private:
  Driver3D::TFogParams m_fog;
  Util::CObsPtr<CSceneRenderContext> m_drawingContext;
  Util::CObsPtr<CScene> m_skyScene;
  Util::CSmartPtr<CModelBank> m_modelBank;
  std::unique_ptr<CStaticBatches> m_staticBatches;
  uint64_t m_renderCounter = 0;
  std::set<int> m_viewIds;
  int m_currentViewId = 0;
  std::vector<Util::CSmartPtr<IModel>> m_loadLeftovers;
};

}  // namespace Engine
