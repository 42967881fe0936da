// Metaballs: a system instance draws the iso-surface of the field its child
// balls make. The field is sampled on an n x n x n grid over a box in the
// system's local space; once per driver frame the grid is refilled and
// polygonised cell by cell through the marching-cubes case table, and the
// triangles (normals from the field's gradient) are streamed into a vertex
// buffer that every pass of the frame draws with the system's one material.
#pragma once

#include <cstdint>
#include <vector>

#include "driver3d/vertex_buffer.h"
#include "engine/single_material_instance.h"
#include "util/geometry.h"

namespace Engine {

class CMetaballCaseTable;

// The limits of the metaball systems, in one table.
struct TMetaballLimits {
  // Largest stored grid size: n^3 samples (64 MB of floats at 256); larger
  // sizes are refused when read.
  static constexpr uint32_t kMaxGridSize = 256;
  // Smallest grid with a cell: the outermost layer of samples is never a
  // cell corner, so n = 4 has one cell per axis and n <= 3 none.
  static constexpr uint32_t kMinGridSizeWithCells = 4;
  // Largest stored ball count of a self-animating system (one scene instance
  // per ball); larger counts are refused when read.
  static constexpr uint32_t kMaxBallCount = 1024;
};

// One ball: a node with a radius (the reach of its field, in world units
// along the world x axis) and no drawing of its own.
class CMetaball : public CInstance {
 public:
  CMetaball() : CInstance(nullptr) {}
  std::string getClassName() const override { return "CMetaball"; }
  // The instance block, then the radius (f32).
  void serial(Util::IMStream& stream) override;
  // World position -/+ the radius on each axis (the radius is not scaled).
  void computeBBox(Util::CAABBox& box) override;
  bool isDrawable() const override { return false; }

  float radius = 1.0f;
};

// One vertex of the surface: local position and unit normal.
struct TMetaballVertex {
  Util::CVector position;
  Util::CVector normal;
};
static_assert(sizeof(TMetaballVertex) == 24, "the vertex buffer's format 17 is 24 bytes a vertex");

class CMetaballSystem : public CSingleMaterialInstance {
 public:
  static constexpr float kIsoLevel = 0.5f;
  // Every sample starts the fill at 0.75 of the level: without a ball no
  // sample is above it.
  static constexpr float kBackground = 0.75f * kIsoLevel;

  CMetaballSystem();
  ~CMetaballSystem() override;

  std::string getClassName() const override { return "CMetaballSystem"; }
  // The single-material fields, the box (min x, y, z, max x, y, z: six f32)
  // and the grid size (u32). Reading refuses grid sizes above
  // TMetaballLimits::kMaxGridSize, then builds the samples and the case
  // table.
  void serial(Util::IMStream& stream) override;
  // The box through the world matrix.
  void computeBBox(Util::CAABBox& box) override;
  bool getLightShaderFlag() const override { return false; }
  // Rebuilds the surface (once per driver frame), then streams and draws its
  // triangles with whatever shader and states the calling pass has set.
  void render(CSceneRenderContext& context) override;
  int getGeometryVertexFormat() const override;

  // Refills the samples from the child balls and rebuilds the vertex list;
  // nothing when the driver's frame count is the one of the last call.
  virtual void updateSurface(Driver3D::IDriver& driver);

  // Sets the grid size (the caller checks it against the limit), sizes the
  // samples to n^3 (new ones 0) and takes the case table.
  void buildCaseTable(uint32_t n);
  // For each axis: cellSize x (index + the corner's bit on that axis) + min.
  Util::CVector getCornerPosition(int x, int y, int z, int corner) const;

  uint32_t getGridSize() const { return m_gridSize; }
  const std::vector<float>& getSamples() const { return m_samples; }
  const std::vector<TMetaballVertex>& getVertices() const { return m_vertices; }
  const Driver3D::CVertexBuffer& getVertexBuffer() const { return m_vertexBuffer; }
  const Util::CMatrix34& getGridMatrix() const { return m_gridMatrix; }

  Util::CAABBox box{Util::CVector(-1, -1, -1), Util::CVector(1, 1, 1)};

 private:
  // Steps 3-5 of the update: grid matrix and cell size, background, balls.
  // False (and the box logged once) when the box is flat, inverted or not
  // finite.
  bool fillSamples();
  void addBall(const CMetaball& ball);
  void polygonise();

  uint64_t m_lastFrame = ~uint64_t(0);
  Driver3D::CVertexBuffer m_vertexBuffer;
  uint32_t m_gridSize = 0;
  std::vector<float> m_samples;  // sample (x, y, z) at z n^2 + y n + x
  std::vector<TMetaballVertex> m_vertices;
  Util::CMatrix34 m_gridMatrix;
  Util::CVector m_cellSize;
  Util::CVector m_negatedMin;
  const CMetaballCaseTable* m_caseTable = nullptr;  // set once the system is read
  bool m_badBoxLogged = false;
};

}  // namespace Engine
