// The scene-graph node. Every object of a scene (meshes, cameras, lights,
// bones, probes, flares, effects) is a CInstance: a transformable with a
// place in the hierarchy, a counted reference to the model it was made from,
// cached world matrices behind dirty flags, per-frame stamps, time ranges and
// links to the lights that touch it.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/transformable.h"
#include "util/binary_relation.h"
#include "util/ref_counter.h"
#include "util/stream.h"

namespace SL {
class CShader;
}

namespace Engine {

class CInstance;
class CLight;
class CLightMap;
class CMaterialBase;
class CSceneNodes;
class CSceneRenderContext;
class CStaticBatches;
struct CStaticBatchRanges;
class IModel;
struct TScreenRect;

// One silhouette edge of a shadow caster: its two end points.
struct TSilhouetteEdge {
  Util::CVector a, b;
};

// A position of the shadow geometry with the flag word the shadow code reads.
struct TShadowVertex {
  float x, y, z;
  uint32_t flag;
};

// A span of scene time in milliseconds; either value may be the smaller.
struct TTimeRange {
  float start, end;
};

class CFrustum;
// The screen rectangle of a box given by its eight corners in the view space
// of frustum (corner i has x from bit 0, y from bit 1, z from bit 2), clipped
// at the near plane; false when no part of it is in front of the camera.
bool projectViewBoxCorners(const CFrustum& frustum, const Util::CVector viewCorners[8], TScreenRect& rect);

// The link between a lit instance and a light, on the lists of both.
class CLightInfo final : public Util::CBinaryRelation<CInstance, CLight, CLightInfo> {
 public:
  CInstance* getInstance() const { return getFirst(); }
  CLight* getLight() const { return getSecond(); }

  // Clears the light map; when the light has no animation binding, takes the
  // light's map for this link's instance (none when the light has none).
  void findLightMap();

  bool silhouetteValid = false;     // the edges below are this frame's
  bool lightPositionValid = false;  // the position below is this frame's
  Util::CVector lightPosition;      // in the instance's local space
  std::vector<TSilhouetteEdge> silhouetteEdges;
  std::vector<uint16_t> capIndices;
  CLightMap* lightMap = nullptr;
};

class CInstance : public CTransformable {
 public:
  // mode values
  static constexpr int32_t ModeOrdinary = 0;
  static constexpr int32_t ModeMerged = 1;  // drawn from the scene's static batches

  explicit CInstance(IModel* model = nullptr);
  // Tells every linked light that its links changed and deletes the links;
  // leaves every dependant set it is in and forgets its own dependants;
  // releases the model; the children are not deleted (the scene owns them).
  ~CInstance() override;

  // --- operations every kind of instance may answer ---------------------
  // setLocalMatrix: nothing when the matrix equals the current one exactly;
  // otherwise sets the moved flag, markDirty, then the transformable's body.
  void setLocalMatrix(const Util::CMatrix34& matrix) override;
  // Renames and re-indexes in the scene; nothing outside a scene or when the
  // name is the same.
  void setName(const std::string& name) override;
  virtual bool isLight() const { return false; }
  virtual bool isDrawable() const { return true; }
  virtual bool canBeLit() const { return true; }
  // The tangent-space switch of the per-light shaders.
  virtual bool getLightShaderFlag() const { return true; }
  // Asks the model (if any) to make its device resources.
  virtual void prepare(CSceneRenderContext& context);
  virtual bool isFlare() const { return false; }
  virtual void drawFlare(CSceneRenderContext& context) {}
  virtual void updateFlare(CSceneRenderContext& context) {}
  virtual unsigned getGroupCount() const { return 0; }
  virtual bool isLightable(CSceneRenderContext& context) { return false; }
  virtual bool needsAmbientPass(CSceneRenderContext& context) { return false; }
  virtual void drawGroupGeometry(CSceneRenderContext& context, unsigned group) {}
  virtual void drawGroup(CSceneRenderContext& context, unsigned group, SL::CShader* shader) {}
  virtual void drawAll(CSceneRenderContext& context, CMaterialBase* material) {}
  // The material of group (null for none).
  virtual CMaterialBase* getGroupMaterial(unsigned group) { return nullptr; }
  virtual void render(CSceneRenderContext& context) {}
  virtual void update(CSceneRenderContext& context) {}
  virtual void drawWithProbe(CSceneRenderContext& context, unsigned probe, float offset) {}
  virtual void drawTangentLines(CSceneRenderContext& context, float length) {}
  virtual void drawNormalLines(CSceneRenderContext& context, float length) {}
  virtual void drawBinormalLines(CSceneRenderContext& context, float length) {}
  virtual void drawDebug(CSceneRenderContext& context) {}
  virtual bool canCastShadow() const { return false; }
  virtual void computeSilhouette(int mode, CSceneRenderContext& context, const Util::CVector& lightPosition,
                                 std::vector<TSilhouetteEdge>& edges, std::vector<uint16_t>& capIndices) {}
  virtual unsigned getVertexCount() const { return 0; }
  virtual TShadowVertex* getVertexPositions(TShadowVertex* output, uint8_t flag) { return nullptr; }
  virtual void bindVertexBuffer(CSceneRenderContext& context, uint32_t& baseVertex) {}
  virtual unsigned getProbeCount(CSceneRenderContext& context) { return 0; }
  virtual CInstance* getProbe(unsigned index, CSceneRenderContext& context) { return nullptr; }
  virtual float getProbeOffset(CSceneRenderContext& context, bool reflection, bool refraction) { return 0.0f; }
  virtual bool needsReflection(unsigned group, CSceneRenderContext& context) { return false; }
  virtual bool needsRefraction(unsigned group, CSceneRenderContext& context) { return false; }
  // Version byte (0), then the dependants: u32 count and each as an instance
  // reference (written in name order, then identifier order). Reading
  // empties the set first; an instance first met here
  // joins this instance's scene, which owns it from then on.
  virtual void serialRelations(Util::IMStream& stream);
  // For relations readers: an instance that reading just created (null
  // ignored) joins this instance's scene unless it is in one.
  void adoptReadInstance(CInstance* instance);
  // An instance reference of a relations block (T an instance class): an
  // instance that reading creates joins this instance's scene, also when its
  // own data fails.
  template <class T>
  void serialRelationRef(Util::IMStream& stream, T*& instance) {
    uint64_t id;
    bool created = false;
    try {
      created = stream.serialPtr(instance, id);
    } catch (...) {
      adoptReadInstance(instance);  // made before its data failed
      throw;
    }
    if (created) adoptReadInstance(instance);
  }
  virtual bool addStaticBatchRanges(CSceneRenderContext& context, CStaticBatches& batches, CStaticBatchRanges& ranges) {
    return false;
  }
  virtual void addStaticBaseRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) {}
  virtual void addStaticLightRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) {}
  virtual int getGeometryVertexFormat() const { return 0; }
  virtual bool isSkinned() const { return false; }
  virtual int useHardwareSkinning(CSceneRenderContext& context) { return 0; }
  // World = parent world x local (local alone for a root), the parent first
  // when it is itself waiting in the dirty list; derived matrices go stale
  // and the dependants' boxes too.
  virtual void updateWorldMatrix();

  // 'inst': tag, the 'xfrm' block, castShadows, receiveShadows (a byte
  // each), mode (i32), the pivot matrix (twelve floats), u32 count and the
  // (start, end) pairs of the time ranges.
  void serial(Util::IMStream& stream) override;

  // Loads the world matrix into the driver and the shading context: world and
  // inverse world, model-view-projection and model-view matrices, and the
  // camera in the instance's space (scene_render.cpp).
  void setupTransform(CSceneRenderContext& context);

  // --- hierarchy ----------------------------------------------------------
  // Moves child here (from its former parent, if any), appends it and marks
  // it dirty. False, and nothing changes, when child is this instance or one
  // of its ancestors (the tree would become a cycle).
  bool addChild(CInstance* child);
  // Erases the first occurrence of child, clears its parent, marks it dirty.
  void removeChild(CInstance* child);
  const std::vector<CInstance*>& getChildren() const { return m_children; }
  CInstance* getParent() const { return m_parent; }
  // Breadth first over the subtree, this instance first: the first node of
  // that name, or null.
  CInstance* findDescendant(const std::string& name);
  // The instance or one of its ancestors has an animation binding.
  bool isAnimatedInHierarchy() const;

  // Joins the scene's dirty list (with a fresh box) unless already in it,
  // then marks the children; an instance without a scene does nothing.
  void markDirty();
  bool isInDirtyList() const { return m_inDirtyList; }

  // --- matrices -------------------------------------------------------------
  const Util::CMatrix34& getWorldMatrix() const { return m_worldMatrix; }
  const Util::CMatrix34& getInverseWorldMatrix();
  const Util::CMatrix34& getPivotMatrix() const { return m_pivotMatrix; }
  void setPivotMatrix(const Util::CMatrix34& pivot);
  // World x pivot.
  const Util::CMatrix34& getPivotWorldMatrix();
  // The transpose of the inverse of the pivot world rotation.
  const Util::CMatrix3& getPivotNormalMatrix();

  // The rectangle the world box covers on the screen of the context's camera,
  // clipped at its near plane; false when no part of the box is in front of
  // it (or the context has no camera).
  bool computeScreenBounds(CSceneRenderContext& context, TScreenRect& rect);

  // --- frame stamps (compared with the scene's frame stamp) ---------------
  bool isVisibleThisFrame() const;
  void stampVisible();
  bool isBaseStampCurrent() const;
  void stampBase();
  bool isLitStampCurrent() const;
  void stampLit();

  // --- time ranges (scene time, milliseconds) ------------------------------
  // Active with no ranges, while the scene time is -1 (unset), or when the
  // time lies in one of the ranges, bounds included, whichever way round its
  // pair is.
  bool isActiveAtSceneTime() const;
  std::vector<TTimeRange>& getTimeRanges() { return m_timeRanges; }

  // --- light links -----------------------------------------------------------
  // For an instance that can be lit and is lightable: links the lights of the
  // scene's light layout whose own box test accepts the world box, drops the
  // links of lights that no longer touch it, and clears the moved flag.
  void refreshLights(CSceneRenderContext& context);
  // Deletes every link (both lists lose it); the lights learn that their
  // links changed.
  void unlinkAllLights();
  // Clears the per-frame flags of every link.
  void clearLightFlags();
  CLightInfo* getLightLinks() const { return m_lightLinks; }
  // castShadows and some linked light visible this frame uses casters.
  bool needsShadowCasting(CSceneRenderContext& context);

  // --- other links -----------------------------------------------------------
  // Both sides keep the link, so that whichever instance dies first leaves
  // no pointer to itself in the other.
  void addDependant(CInstance* dependant);
  void removeDependant(CInstance* dependant);
  const std::set<CInstance*>& getDependants() const { return m_dependants; }

  IModel* getModel() const { return m_model.get(); }
  CSceneNodes* getScene() const { return m_scene; }
  // Set by the scene when the instance joins or leaves it.
  void setScene(CSceneNodes* scene) { m_scene = scene; }
  // The scene's dirty-list bookkeeping.
  void setInDirtyList(bool in) { m_inDirtyList = in; }

  int32_t mode = ModeOrdinary;
  bool castShadows = false;
  bool receiveShadows = false;
  bool moved = true;  // the light links must be refreshed
  bool hidden = false;
  // Marks of the light side of the refresh and of the pre-pass list.
  bool lightRefreshMark = false;
  bool lightRefreshTouched = false;
  bool inPrePassList = false;

 private:
  friend class CLight;

  std::vector<CInstance*> m_children;
  CInstance* m_parent = nullptr;
  Util::CMatrix34 m_worldMatrix = Util::g_identityMatrix34;
  Util::CMatrix34 m_invWorldMatrix;
  Util::CMatrix34 m_pivotMatrix = Util::g_identityMatrix34;
  Util::CMatrix34 m_pivotWorldMatrix;
  Util::CMatrix3 m_pivotNormalMatrix;
  bool m_inDirtyList = false;
  bool m_invWorldDirty = true;
  bool m_pivotNormalDirty = true;
  bool m_pivotWorldDirty = true;
  uint64_t m_visibilityStamp = ~uint64_t(0);
  Util::CSmartPtr<IModel> m_model;
  CSceneNodes* m_scene = nullptr;
  std::set<CInstance*> m_dependants;
  std::set<CInstance*> m_dependencies;  // the instances whose dependants include this one
  uint64_t m_baseStamp = ~uint64_t(0);
  uint64_t m_litStamp = ~uint64_t(0);
  std::vector<TTimeRange> m_timeRanges;
  CLightInfo* m_lightLinks = nullptr;
};

}  // namespace Engine
