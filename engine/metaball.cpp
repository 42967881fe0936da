/*
 * Turns the balls under a system into a triangle list and streams it to the driver. Drawing first
 * asks for an update, which runs at most once per driver frame: it derives the world-to-grid
 * matrix from the box, adds each ball's field to the samples, then walks the cells and emits
 * triangles in the system's local space. The samples, the cell size and the negated box minimum
 * are shared by these steps, so the fill has to come before the polygonising. The grid size must
 * have been set through the case-table step, since with no samples the update ends early and
 * nothing is drawn.
 */
#include "engine/metaball.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "driver3d/driver.h"
#include "engine/metaball_cases.h"
#include "engine/scene_render_context.h"
#include "util/log.h"
#include "util/stream.h"

namespace Engine {

namespace {

const Driver3D::TVertexFormat kMetaballFormat = Driver3D::kFormatPosition | Driver3D::kFormatNormal;
static_assert(kMetaballFormat == 17, "position and normal, three floats each");

bool isFinite(const Util::CVector& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// --- CMetaball ----------------------------------------------------------------

void CMetaball::serial(Util::IMStream& stream) {
  CInstance::serial(stream);
  stream.serial(radius);
}

void CMetaball::computeBBox(Util::CAABBox& box) {
  const Util::CVector& c = getWorldMatrix().t;
  const Util::CVector r(radius, radius, radius);
  box = Util::CAABBox(c - r, c + r);
}

// --- CMetaballSystem -------------------------------------------------------------

CMetaballSystem::CMetaballSystem() {
  m_vertexBuffer.init(kMetaballFormat, Driver3D::IDriver::kUsageStreamed, 0, false);
}

CMetaballSystem::~CMetaballSystem() = default;

int CMetaballSystem::getGeometryVertexFormat() const { return int(m_vertexBuffer.getFormat()); }

void CMetaballSystem::serial(Util::IMStream& stream) {
  CSingleMaterialInstance::serial(stream);
  stream.serial(box.min.x);
  stream.serial(box.min.y);
  stream.serial(box.min.z);
  stream.serial(box.max.x);
  stream.serial(box.max.y);
  stream.serial(box.max.z);
  uint32_t n = m_gridSize;
  stream.serial(n);
  // Writing ends here. On reading, the limit is checked before the table step, so a corrupt size
  // throws instead of asking for n^3 floats.
  if (!stream.isReading()) return;
  if (n > TMetaballLimits::kMaxGridSize)
    throw std::runtime_error("CMetaballSystem : grid size " + std::to_string(n) + " above the limit of " +
                             std::to_string(TMetaballLimits::kMaxGridSize));
  buildCaseTable(n);
}

void CMetaballSystem::buildCaseTable(uint32_t n) {
  m_gridSize = n;
  m_samples.assign(size_t(n) * n * n, 0.0f);
  m_caseTable = &CMetaballCaseTable::get();
}

void CMetaballSystem::computeBBox(Util::CAABBox& out) { box.transform(getWorldMatrix(), out); }

Util::CVector CMetaballSystem::getCornerPosition(int x, int y, int z, int corner) const {
  // Corner bits 0, 1 and 2 step along x, y and z. With a box from -1 to 1 and n = 4 the cell size
  // is 0.5, so corner 5 (x and z set) of cell (1, 1, 1) lies at (0, -0.5, 0).
  return Util::CVector(m_cellSize.x * float(x + (corner & 1)) - m_negatedMin.x,
                       m_cellSize.y * float(y + ((corner >> 1) & 1)) - m_negatedMin.y,
                       m_cellSize.z * float(z + ((corner >> 2) & 1)) - m_negatedMin.z);
}

void CMetaballSystem::render(CSceneRenderContext& context) {
  if (!getMaterial()) return;
  Driver3D::IDriver& driver = *context.driver;
  updateSurface(driver);
  if (m_vertices.empty()) return;
  const uint32_t count = uint32_t(m_vertices.size());
  uint8_t* target = m_vertexBuffer.lockDynamic(count);
  if (target) std::memcpy(target, m_vertices.data(), size_t(count) * sizeof(TMetaballVertex));
  m_vertexBuffer.unlock();
  m_vertexBuffer.bind(driver);
  // The list has no indices: three consecutive vertices make one triangle.
  driver.drawTriangles(0, count / 3);
}

void CMetaballSystem::updateSurface(Driver3D::IDriver& driver) {
  const uint64_t frame = driver.getFrameCount();
  if (frame == m_lastFrame) return;
  // Stamped before the early returns, so a failed update is not retried in the same frame, and
  // balls moved after the first call show up in the next one.
  m_lastFrame = frame;
  if (m_samples.empty()) return;
  // Cleared before the fill so that a rejected box draws nothing rather than last frame's surface.
  m_vertices.clear();
  if (!fillSamples()) return;
  polygonise();
}

bool CMetaballSystem::fillSamples() {
  const float n = float(m_gridSize);
  const Util::CVector size = box.max - box.min;
  Util::CVector s(n / size.x, n / size.y, n / size.z);
  // The negated comparison also rejects NaN extents, and the test of s catches a box so thin that
  // n / size overflows.
  if (!(size.x > 0.0f && size.y > 0.0f && size.z > 0.0f) || !isFinite(box.min) || !isFinite(s)) {
    if (!m_badBoxLogged)
      Util::log("CMetaballSystem %s: the box (%g %g %g) - (%g %g %g) is flat, inverted or not finite: nothing drawn\n",
                getName().c_str(), box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z);
    m_badBoxLogged = true;
    return false;
  }
  // A cell is size / n, not size / (n - 1), so the last sample lies one cell short of the box's
  // maximum: for -1 to 1 and n = 4 the samples sit at -1, -0.5, 0 and 0.5.
  m_cellSize = Util::CVector(1.0f / s.x, 1.0f / s.y, 1.0f / s.z);
  m_negatedMin = -box.min;
  Util::CMatrix34 scaleOffset(Util::CMatrix3(), Util::CVector(-s.x * box.min.x, -s.y * box.min.y, -s.z * box.min.z));
  scaleOffset.m.setScale(s);
  m_gridMatrix = Util::CMatrix34::multiply(scaleOffset, getInverseWorldMatrix());

  // The background is 0.375, so balls must add 0.125 to reach the level of 0.5. A lone ball does
  // so at t = 0.5, which puts its surface at about 0.71 of its radius.
  std::fill(m_samples.begin(), m_samples.end(), kBackground);
  for (CInstance* child : getChildren())
    if (const CMetaball* ball = dynamic_cast<const CMetaball*>(child)) addBall(*ball);
  return true;
}

void CMetaballSystem::addBall(const CMetaball& ball) {
  const Util::CVector& w = ball.getWorldMatrix().t;
  const Util::CVector c = m_gridMatrix.transformPoint(w);
  const float r = (m_gridMatrix.transformPoint(w + Util::CVector(ball.radius, 0, 0)) - c).norm();
  const float r2 = r * r;
  // Bounds are compared as floats before any conversion, so huge or NaN
  // centres and radii never reach an integer.
  if (!isFinite(c) || !(r2 > 0.0f) || !std::isfinite(r2)) return;
  const float last = float(m_gridSize - 1);
  const float cs[3] = {c.x, c.y, c.z};
  int lo[3], hi[3];
  for (int a = 0; a < 3; ++a) {
    const float l = std::floor(cs[a] - r), h = std::ceil(cs[a] + r);
    // Rejects a ball wholly off the grid before clamping, which would otherwise pull its range
    // onto a border layer.
    if (l > last || h < 0.0f) return;
    lo[a] = int(std::max(l, 0.0f));
    hi[a] = int(std::min(h, last));
  }
  const float invR2 = 1.0f / r2;
  const ptrdiff_t n = ptrdiff_t(m_gridSize), n2 = n * n;
  for (int z = lo[2]; z <= hi[2]; ++z) {
    const float dz = float(z) - c.z, dz2 = dz * dz;
    for (int y = lo[1]; y <= hi[1]; ++y) {
      const float dy = float(y) - c.y, dyz2 = dy * dy + dz2;
      if (!(dyz2 < r2)) continue;
      float* row = m_samples.data() + z * n2 + y * n;
      for (int x = lo[0]; x <= hi[0]; ++x) {
        const float dx = float(x) - c.x;
        const float d2 = dx * dx + dyz2;
        if (d2 < r2) {
          // t falls from 1 at the centre to 0 at the radius, and its cube fades out smoothly
          // there. Contributions add up, so nearby balls merge.
          const float t = (r2 - d2) * invR2;
          row[x] += t * t * t;
        }
      }
    }
  }
}

void CMetaballSystem::polygonise() {
  const int n = int(m_gridSize);
  if (m_gridSize < TMetaballLimits::kMinGridSizeWithCells || !m_caseTable) return;
  const CMetaballCaseTable& table = *m_caseTable;
  const ptrdiff_t n1 = n, n2 = ptrdiff_t(n) * n;
  // Sample offsets of the eight corners, in the same bit order as getCornerPosition and the mask.
  const ptrdiff_t corner[8] = {0, 1, n1, n1 + 1, n2, n2 + 1, n2 + n1, n2 + n1 + 1};
  const float iso = kIsoLevel;
  const float* samples = m_samples.data();
  float v[8];
  Util::CVector g[8], p[8];
  // Cells run from 1 to n - 3 so that corners stay within 1 to n - 2 and the gradient's neighbours
  // within 0 to n - 1, with no bounds tests.
  for (int z = 1; z <= n - 3; ++z) {
    for (int y = 1; y <= n - 3; ++y) {
      const float* row = samples + z * n2 + y * n1;
      // The mask bits of the cell's x = 0 face come from the previous cell's
      // x = 1 face.
      int left = (row[1 + corner[0]] > iso) | (row[1 + corner[2]] > iso) << 2 | (row[1 + corner[4]] > iso) << 4 |
                 (row[1 + corner[6]] > iso) << 6;
      for (int x = 1; x <= n - 3; ++x) {
        const float* c = row + x;
        const int right = (c[corner[1]] > iso) << 1 | (c[corner[3]] > iso) << 3 | (c[corner[5]] > iso) << 5 |
                          (c[corner[7]] > iso) << 7;
        const int mask = left | right;
        // Bits 1, 3, 5 and 7 become 0, 2, 4 and 6: 0x82 turns into 0x41. This must precede the
        // skip below, or the next cell would get a stale face.
        left = right >> 1;
        const TMetaballEdges& edges = table.edges(mask);
        if (edges.count == 0) continue;
        for (int i = 0; i < 8; ++i) {
          const float* s = c + corner[i];
          v[i] = s[0];
          // Lower neighbour minus higher, so the vector points where the field falls, out of the
          // ball.
          g[i] = Util::CVector(s[-1] - s[1], s[-n1] - s[n1], s[-n2] - s[n2]);
          p[i] = getCornerPosition(x, y, z, i);
        }
        for (int e = 0; e < edges.count; ++e) {
          const int a = edges.a[e], b = edges.b[e];
          // A crossed edge has one end above the level and the other not, so the divisor is not
          // zero. With 0.375 at a and 0.875 at b, f is 0.25, a quarter of the way from a.
          const float f = (iso - v[a]) / (v[b] - v[a]);
          TMetaballVertex vertex;
          vertex.position = p[a] * (1.0f - f) + p[b] * f;
          vertex.normal = (g[a] * (1.0f - f) + g[b] * f).normed();
          m_vertices.push_back(vertex);
        }
      }
    }
  }
}

}  // namespace Engine
