// A mesh placed in a scene. It answers the scene's and the lights' questions
// about its groups by asking the mesh, and adds what belongs to one
// placement: the bones that skin the mesh and this frame's skinned vertices,
// and, for an instance merged into the scene's static batches (mode 1), the
// batch ranges that draw it. Skinning runs in the vertex program from the
// bone palette, or on the CPU (at most once per scene frame) into the render
// context's dynamic vertex-buffer pool when the instance casts shadows this
// frame, has more bones than the palette holds, or its format lacks the
// palette elements. An instance whose bones are missing or dead draws the
// bind pose and says so once in the log.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver3d/dynamic_vb_pool.h"
#include "engine/instance.h"
#include "engine/mesh_limits.h"
#include "engine/silhouette.h"
#include "engine/skinning.h"
#include "util/obs_ptr.h"

namespace Engine {

class CMesh;

class CMeshInstance : public CInstance {
 public:
  // (part index, range index) of one static-batch row.
  struct TBatchRange {
    uint32_t part = 0xffffffffu;
    uint32_t range = 0xffffffffu;
  };
  // Ranges of the base row drawn while a light draws stencil shadows.
  struct TLightBatchRanges {
    std::vector<TBatchRange> ranges;
    Util::CObsPtr<CLight> light;
  };
  // How this frame's vertices come about.
  enum TSkinPath { kSkinNone, kSkinPalette, kSkinCPU };

  explicit CMeshInstance(CMesh* mesh = nullptr);
  ~CMeshInstance() override;

  CMesh* getMesh() const;
  std::string getClassName() const override { return "CMeshInstance"; }
  // 'mshi': tag, the 'inst' block, the five rows of batch ranges (u32 count
  // and (part, range) pairs each), the silhouette reference (a merged
  // instance's own record, shared by id) and mergedBounds.
  void serial(Util::IMStream& stream) override;
  // The instance's relations, the light batch ranges (u32 count; each a u32
  // count, the pairs and the light as a reference with class name), then the
  // bones (u32 count, instance references).
  void serialRelations(Util::IMStream& stream) override;

  void computeBBox(Util::CAABBox& box) override;
  unsigned getGroupCount() const override;
  CMaterialBase* getGroupMaterial(unsigned group) override;
  bool isLightable(CSceneRenderContext& context) override;
  bool needsAmbientPass(CSceneRenderContext& context) override;
  void drawGroupGeometry(CSceneRenderContext& context, unsigned group) override;
  void drawGroup(CSceneRenderContext& context, unsigned group, SL::CShader* shader) override;
  void drawAll(CSceneRenderContext& context, CMaterialBase* material) override;
  void render(CSceneRenderContext& context) override;
  void drawWithProbe(CSceneRenderContext& context, unsigned probe, float offset) override;
  void drawTangentLines(CSceneRenderContext& context, float length) override;
  void drawNormalLines(CSceneRenderContext& context, float length) override;
  void drawBinormalLines(CSceneRenderContext& context, float length) override;
  void drawDebug(CSceneRenderContext& context) override;
  bool canCastShadow() const override { return true; }
  // Merged: its own record; skinned: the mesh's record over this frame's
  // skinned positions and face planes (set 0); else the mesh's record.
  void computeSilhouette(int mode, CSceneRenderContext& context, const Util::CVector& lightPosition,
                         std::vector<TSilhouetteEdge>& edges, std::vector<uint16_t>& capIndices) override;
  unsigned getVertexCount() const override;
  TShadowVertex* getVertexPositions(TShadowVertex* output, uint8_t flag) override;
  void bindVertexBuffer(CSceneRenderContext& context, uint32_t& baseVertex) override;
  unsigned getProbeCount(CSceneRenderContext& context) override;
  CInstance* getProbe(unsigned index, CSceneRenderContext& context) override;
  float getProbeOffset(CSceneRenderContext& context, bool reflection, bool refraction) override;
  bool needsReflection(unsigned group, CSceneRenderContext& context) override;
  bool needsRefraction(unsigned group, CSceneRenderContext& context) override;
  bool addStaticBatchRanges(CSceneRenderContext& context, CStaticBatches& batches, CStaticBatchRanges& ranges) override;
  void addStaticBaseRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) override;
  void addStaticLightRanges(CStaticBatches& batches, CStaticBatchRanges& ranges) override;
  int getGeometryVertexFormat() const override;
  bool isSkinned() const override;
  int useHardwareSkinning(CSceneRenderContext& context) override;

  // This frame's skinning path (kSkinNone also for the bind pose of an
  // instance whose bones cannot skin it).
  TSkinPath getSkinPath(CSceneRenderContext& context);
  // Runs this frame's skinning: CPU vertices into the pool (once per scene
  // frame) or the palette into the shading context. Returns the dynamic
  // vertices to draw from, or null for the mesh's own buffer.
  Driver3D::CDynamicVB* getSkinningSource(CSceneRenderContext& context);
  // Replaces the bone list; each bone gets this instance as a dependant (its
  // moves make the box stale).
  void setBones(const std::vector<CInstance*>& bones);
  const std::vector<Util::CObsPtr<CInstance>>& getBones() const { return m_bones; }
  // Every bone index the mesh's skin groups name is in the list and alive.
  bool bonesAreUsable() const;
  uint64_t getSkinStamp() const { return m_skinStamp; }
  const std::vector<Util::CVector>& getSkinnedPositions() const { return m_skinnedPositions; }
  // Every batch range names a stored part and range of its row; false with
  // the reason otherwise.
  bool checkBatchRanges(const CStaticBatches& batches, std::string& why) const;

  std::vector<TBatchRange> batchRanges[TMeshLimits::kBatchRows];
  std::vector<TLightBatchRanges> lightBatchRanges;
  Util::CAABBox mergedBounds;
  CSilhouettePtr silhouette;  // a merged instance's own record
  const std::vector<Util::CPlane>& getFacePlanes() const { return m_facePlanes; }

 private:
  bool isMerged() const { return mode == ModeMerged; }

  uint64_t m_skinStamp = ~uint64_t(0);
  Driver3D::CDynamicVB m_skinnedVertices;
  std::vector<Util::CVector> m_skinnedPositions;
  std::vector<TBoneTransform> m_boneTransforms;  // scratch of CPU skinning
  std::vector<Util::CObsPtr<CInstance>> m_bones;
  bool m_loggedBrokenBones = false;
  // Planes of the silhouette faces through this frame's skinned positions.
  void updateFacePlanes(CSceneRenderContext& context, const CSilhouette& record);
  std::vector<Util::CPlane> m_facePlanes;
  std::vector<uint16_t> m_facePoints;  // three skinned-position indices per face
  uint64_t m_silhouetteStamp = ~uint64_t(0);
};

}  // namespace Engine
