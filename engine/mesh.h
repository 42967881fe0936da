// The model of ordinary geometry: one vertex array in one vertex format,
// split into material groups (a material and the indexed triangles drawn
// with it), optionally weighted to bones. Shared by every mesh instance made
// from it; it keeps no per-instance state: world matrices, bones and skinned
// vertices come from the instance. The driver buffers are made on first use;
// the CPU vertices and indices stay, since CPU skinning reads the vertices
// and writing the mesh again writes them (managed device buffers are
// write-only).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver3d/vertex_format.h"
#include "engine/material_base.h"
#include "engine/model.h"
#include "engine/primitive_set.h"
#include "engine/silhouette.h"
#include "engine/skinning.h"
#include "util/geometry.h"

namespace Driver3D {
class CDynamicVB;
class IDriver;
class IVertexBuffer;
}  // namespace Driver3D

namespace SL {
class CShader;
}

namespace Engine {

class CMesh : public IModel {
 public:
  class CMaterialGroup {
   public:
    CMaterialBasePtr material;
    CDrawablePrimitiveSet drawRanges;  // the ranges and device indices, once uploaded
    CPrimitiveSet primitives;          // as read; kept for writing
  };

  CMesh();
  CMesh(const CMesh&) = delete;
  CMesh& operator=(const CMesh&) = delete;
  // Deletes the device buffers (each group's set deletes its index buffer).
  ~CMesh() override;

  // --- model and stored form
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CMesh"; }
  // 'mesh': tag, name, vertexFormat, vertexCount, vertexSize, the vertices,
  // bounds (min, max), silhouette reference, u32 group count and a 'mtbl'
  // per group (tag, 'prms', material reference with class name), skinned
  // (u8), then when skinned the skin groups (u32 count, each a CSkinGroup)
  // and the bone names (u32 count, strings). Reading refuses (runtime_error)
  // a vertex size other than the format's, a format that cannot be laid out
  // (or skinned, when skinned), indices and ranges outside their arrays, skin
  // groups that cover more than the vertices, and a silhouette whose
  // indices lie outside its record or the vertices. Writing writes the CPU copies, so a drawn mesh
  // writes the bytes it was read from.
  void serial(Util::IMStream& stream) override;
  CInstance* createInstance(CSceneNodes* scene) override;
  bool hasDriverBuffer() const override { return m_vertexBuffer != nullptr; }

  // --- building in memory (writer, baking, tests); each refuses
  // (std::invalid_argument) data the reader would refuse
  void setVertices(Driver3D::TVertexFormat format, uint32_t count, std::vector<uint8_t> data);
  void addGroup(CMaterialBase* material, CPrimitiveSet primitives);
  void setSkin(std::vector<CSkinGroup> groups, std::vector<std::string> boneNames);
  void setBounds(const Util::CAABBox& box) { m_bounds = box; }
  // The box around every vertex position.
  void computeBounds();

  // --- what instances, batches, lights and the scene ask
  Driver3D::TVertexFormat getVertexFormat() const { return m_vertexFormat; }
  uint32_t getVertexCount() const { return m_vertexCount; }
  uint32_t getVertexSize() const { return m_vertexSize; }
  const std::vector<uint8_t>& getVertexData() const { return m_vertexData; }
  const Util::CAABBox& getBounds() const { return m_bounds; }
  unsigned getGroupCount() const { return unsigned(m_groups.size()); }
  CMaterialBase* getGroupMaterial(unsigned i) const { return m_groups[i].material.get(); }
  const CMaterialGroup& getGroup(unsigned i) const { return m_groups[i]; }
  bool isSkinned() const { return m_skinned; }
  const std::vector<CSkinGroup>& getSkinGroups() const { return m_skinGroups; }
  const std::vector<std::string>& getBoneNames() const { return m_boneNames; }
  // One past the largest bone index the skin groups name (0 when none).
  uint32_t getBoneIndexLimit() const { return m_boneIndexLimit; }
  // The format carries the per-vertex palette indices and weights the
  // skinning vertex programs read.
  bool hasPaletteElements() const;

  // Some group's material is lighted with an ambient term, or has an
  // emissive term.
  bool needsAmbientPass(CSceneRenderContext& context);
  // Some group's material is not transparent.
  bool isLightable(CSceneRenderContext& context);

  // --- device buffers and drawing. dynamicVertices: this frame's vertices
  // of the instance (CPU skinning), or null for the mesh's own buffer.
  // variant: 1 when the vertex program skins from the bone palette.
  // Once: the vertex buffer (usage 2) and one index buffer per group.
  void ensureDriverBuffers(Driver3D::IDriver& driver);
  // Binds the dynamic vertices or the mesh's buffer; returns the base vertex.
  uint32_t bindVertexSource(Driver3D::IDriver& driver, Driver3D::CDynamicVB* dynamicVertices);
  Driver3D::IVertexBuffer* getDriverVertexBuffer(Driver3D::IDriver& driver);
  // Group i with the material's specularity in the shading context and the
  // shader set up.
  void drawGroup(CSceneRenderContext& context, unsigned i, SL::CShader* shader, Driver3D::CDynamicVB* dynamicVertices);
  void drawGroupGeometry(CSceneRenderContext& context, unsigned i, Driver3D::CDynamicVB* dynamicVertices);
  void drawAllGeometry(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices);
  // The non-transparent groups with the override material's unlit shader,
  // set up again only around alpha-tested groups.
  void drawUnlit(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices, int variant,
                 CMaterialBase* overrideMaterial);
  // Makes the buffers and has every group's material compile its shaders;
  // once per mesh.
  void compileMaterials(CSceneRenderContext& context, int variant);

  // --- shadow volumes: the silhouette record (null for none), shared by id
  // in the stream; buildSilhouette forwards to its build (nothing without
  // one).
  void setSilhouette(CSilhouette* record) { m_silhouette = record; }
  CSilhouette* getSilhouette() const { return m_silhouette.get(); }
  void buildSilhouette(int mode, const Util::CVector& light, std::vector<TSilhouetteEdge>& edges,
                       std::vector<uint16_t>& capIndices, const Util::CPlane* planes = nullptr,
                       const Util::CVector* positions = nullptr);

  // --- probes: the groups whose material reflects or refracts
  unsigned getProbeCount(CSceneRenderContext& context);
  CInstance* getProbe(unsigned j, CSceneNodes* scene, CSceneRenderContext& context);
  bool needsReflection(unsigned j, CSceneRenderContext& context);
  bool needsRefraction(unsigned j, CSceneRenderContext& context);
  float getProbeOffset(bool reflection, bool refraction) const;
  const std::vector<uint32_t>& getProbeGroups(CSceneRenderContext& context);
  // The custom environment-map pass alone, else refraction then reflection;
  // a pass whose shader the material cannot make is skipped.
  void drawProbePasses(CSceneRenderContext& context, unsigned j, Driver3D::CDynamicVB* dynamicVertices, int variant,
                       float probeOffset);

  // --- CPU skinning: every vertex into destination (the mesh's layout) from
  // the bone transforms (indexed like the bone names; the caller checked
  // that every index the groups name exists); positions, when not null,
  // receives vertexCount skinned positions.
  void skinVertices(uint8_t* destination, const TBoneTransform* bones, Util::CVector* positions) const;

  // --- debug drawing
  void drawWireframe(CSceneRenderContext& context, Driver3D::CDynamicVB* dynamicVertices);
  // One line per vertex from p to p + length x v; nothing for a skinned mesh
  // or a format without the vector.
  void drawTangentLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices);
  void drawNormalLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices);
  void drawBinormalLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices);

  std::string name;

 private:
  enum TLineKind { kTangentLines, kNormalLines, kBinormalLines };

  void checkVertexFormat(Driver3D::TVertexFormat format, uint32_t vertexSize) const;
  void checkSkin() const;
  void gatherProbeInfo(CSceneRenderContext& context);
  void drawLines(CSceneRenderContext& context, float length, Driver3D::CDynamicVB* dynamicVertices, TLineKind kind);

  bool m_materialsCompiled = false;
  bool m_buffersCreated = false;
  std::vector<uint8_t> m_vertexData;
  uint32_t m_vertexCount = 0;
  uint32_t m_vertexSize = 0;
  Driver3D::TVertexFormat m_vertexFormat = 0;
  Driver3D::IVertexBuffer* m_vertexBuffer = nullptr;  // owned
  bool m_skinned = false;
  std::vector<CSkinGroup> m_skinGroups;
  std::vector<std::string> m_boneNames;
  TSkinLayout m_skinLayout;
  uint32_t m_boneIndexLimit = 0;
  bool m_probeInfoReady = false;
  std::vector<uint32_t> m_probeGroups;
  float m_probeOffsets[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  std::vector<CMaterialGroup> m_groups;
  Util::CAABBox m_bounds;
  CSilhouettePtr m_silhouette;
};

}  // namespace Engine
