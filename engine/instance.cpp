/*
 * Keeps an instance's place in the hierarchy and what follows from it: world matrix, cached
 * inverses, screen bounds and light links. A moved or reparented instance is queued with its
 * subtree on the scene's dirty list; updateWorldMatrix later computes the matrix, parents first,
 * and marks the caches stale, to be refilled when asked for. Light links hang in one list per
 * instance and one per light, and refreshLights matches them to the lights touching the world box.
 * Dependants and dependencies are held on both sides and have to change together.
 */
#include "engine/instance.h"

#include <algorithm>
#include <cfloat>
#include <deque>

#include "engine/frustum.h"
#include "engine/layout.h"
#include "engine/light.h"
#include "engine/model.h"
#include "engine/scene_nodes.h"
#include "engine/scene_render_context.h"
#include "util/stream.h"

namespace Engine {

using Util::CAABBox;
using Util::CMatrix34;
using Util::CVector;

void CLightInfo::findLightMap() {
  lightMap = nullptr;
  CLight* light = getLight();
  if (light && !light->getAnimation()) lightMap = light->findLightMapOf(getInstance());
}

CInstance::CInstance(IModel* model) : m_model(model) {}

CInstance::~CInstance() {
  unlinkAllLights();
  // Each partner drops its pointer to this instance, which would otherwise dangle.
  for (CInstance* dependant : m_dependants) dependant->m_dependencies.erase(this);
  for (CInstance* dependency : m_dependencies) dependency->m_dependants.erase(this);
}

void CInstance::addDependant(CInstance* dependant) {
  m_dependants.insert(dependant);
  dependant->m_dependencies.insert(this);
}

void CInstance::removeDependant(CInstance* dependant) {
  if (m_dependants.erase(dependant)) dependant->m_dependencies.erase(this);
}

void CInstance::setLocalMatrix(const CMatrix34& matrix) {
  if (CMatrix34::equals(matrix, m_localMatrix)) return;
  moved = true;
  markDirty();
  CTransformable::setLocalMatrix(matrix);
}

void CInstance::setName(const std::string& name) {
  if (name == m_name || !m_scene) return;
  // Copied first, because the base call stores the new name and reindex needs both.
  const std::string oldName = m_name;
  CTransformable::setName(name);
  m_scene->reindex(this, oldName, name);
}

void CInstance::prepare(CSceneRenderContext& context) {
  if (m_model) m_model->prepare(context);
}

void CInstance::updateWorldMatrix() {
  // A parent still waiting on the dirty list is brought up to date first, and does the same for
  // its own parent.
  if (m_parent && m_parent->m_inDirtyList) m_parent->updateWorldMatrix();
  m_worldMatrix = m_parent ? CMatrix34::multiply(m_parent->m_worldMatrix, m_localMatrix) : m_localMatrix;
  m_inDirtyList = false;
  m_invWorldDirty = m_pivotNormalDirty = m_pivotWorldDirty = true;
  for (CInstance* dependant : m_dependants) dependant->setBBoxDirty();
}

void CInstance::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("inst"));
  CTransformable::serial(stream);
  stream.serial(castShadows);
  stream.serial(receiveShadows);
  stream.serial(mode);
  // A copy is streamed so that a read value goes through setPivotMatrix, which marks the pivot
  // caches stale.
  CMatrix34 pivot = m_pivotMatrix;
  pivot.serial(stream);
  if (stream.isReading()) setPivotMatrix(pivot);
  stream.serialVector(m_timeRanges);
}

void CInstance::adoptReadInstance(CInstance* instance) {
  if (instance && m_scene && !instance->m_scene) m_scene->addInstance(instance);
}

void CInstance::serialRelations(Util::IMStream& stream) {
  stream.serialVersion(0);
  uint32_t count = uint32_t(m_dependants.size());
  stream.serialCount(count, sizeof(uint64_t));
  if (stream.isReading()) {
    // The other side of each link goes first; clearing the set alone would leave the old
    // dependants pointing back here.
    for (CInstance* dependant : m_dependants) dependant->m_dependencies.erase(this);
    m_dependants.clear();
    for (uint32_t i = 0; i < count; ++i) {
      CInstance* dependant = nullptr;
      serialRelationRef(stream, dependant);
      if (dependant) addDependant(dependant);
    }
  } else {
    // In name order, then in the stream's identifier order, so that with
    // sequential identifiers a scene is stored the same wherever its
    // instances live (the set is ordered by address).
    std::vector<CInstance*> dependants(m_dependants.begin(), m_dependants.end());
    std::sort(dependants.begin(), dependants.end(), [&stream](CInstance* a, CInstance* b) {
      if (a->getName() != b->getName()) return a->getName() < b->getName();
      return stream.writtenIdOf(a) < stream.writtenIdOf(b);
    });
    for (CInstance* dependant : dependants) stream.serialPtr(dependant);
  }
}

// --- hierarchy -----------------------------------------------------------------

bool CInstance::addChild(CInstance* child) {
  // Refuses the instance itself and its ancestors: a cycle would make markDirty and the walks up
  // the parents endless.
  for (const CInstance* node = this; node; node = node->m_parent)
    if (node == child) return false;
  // Leaving the old parent first keeps the child from standing in two lists.
  if (child->m_parent) child->m_parent->removeChild(child);
  child->m_parent = this;
  m_children.push_back(child);
  child->markDirty();
  return true;
}

void CInstance::removeChild(CInstance* child) {
  for (auto it = m_children.begin(); it != m_children.end(); ++it) {
    if (*it == child) {
      m_children.erase(it);
      break;
    }
  }
  // The child must belong to this instance, since its parent is cleared whether or not the list
  // held it.
  child->m_parent = nullptr;
  child->markDirty();
}

CInstance* CInstance::findDescendant(const std::string& name) {
  // Searches level by level, starting with this instance, so of two equal names the one nearer the
  // top is returned.
  std::deque<CInstance*> queue{this};
  while (!queue.empty()) {
    CInstance* node = queue.front();
    queue.pop_front();
    if (node->m_name == name) return node;
    queue.insert(queue.end(), node->m_children.begin(), node->m_children.end());
  }
  return nullptr;
}

bool CInstance::isAnimatedInHierarchy() const {
  for (const CInstance* node = this; node; node = node->m_parent)
    if (node->m_animation) return true;
  return false;
}

void CInstance::markDirty() {
  if (!m_inDirtyList) {
    if (!m_scene) return;
    m_bboxDirty = true;
    m_scene->appendDirty(this);
    m_inDirtyList = true;
  }
  // A child's world matrix contains this one's, so the subtree is queued too. Without a scene the
  // walk ends above, before the children.
  for (CInstance* child : m_children) child->markDirty();
}

// --- matrices --------------------------------------------------------------------

const CMatrix34& CInstance::getInverseWorldMatrix() {
  // Works from the world matrix as last computed; a change still waiting on the dirty list shows
  // up after updateWorldMatrix has run.
  if (m_invWorldDirty) {
    m_invWorldMatrix = m_worldMatrix.inverted();
    m_invWorldDirty = false;
  }
  return m_invWorldMatrix;
}

void CInstance::setPivotMatrix(const CMatrix34& pivot) {
  m_pivotMatrix = pivot;
  m_pivotWorldDirty = m_pivotNormalDirty = true;
}

const CMatrix34& CInstance::getPivotWorldMatrix() {
  if (m_pivotWorldDirty) {
    m_pivotWorldMatrix = CMatrix34::multiply(m_worldMatrix, m_pivotMatrix);
    m_pivotWorldDirty = false;
  }
  return m_pivotWorldMatrix;
}

const Util::CMatrix3& CInstance::getPivotNormalMatrix() {
  if (m_pivotNormalDirty) {
    // The inverse transpose keeps normals perpendicular to surfaces under uneven scaling: a scale
    // of 2 along x scales a normal's x by 0.5.
    m_pivotNormalMatrix = getPivotWorldMatrix().m.inverted().transposed();
    m_pivotNormalDirty = false;
  }
  return m_pivotNormalMatrix;
}

bool CInstance::computeScreenBounds(CSceneRenderContext& context, TScreenRect& rect) {
  if (!context.camera) return false;
  const CMatrix34 view = context.camera->getVolume().getLocalMatrix().inverted();
  const CAABBox& box = getWorldBBox();
  CVector corners[8];
  // Bit 0 of i picks the larger x, bit 1 the larger y and bit 2 the larger z, the numbering kEdges
  // below relies on; corner 5 is max x, min y, max z.
  for (int i = 0; i < 8; ++i)
    corners[i] = view.transformPoint(
        CVector((i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y, (i & 4) ? box.max.z : box.min.z));
  return projectViewBoxCorners(*context.camera, corners, rect);
}

bool projectViewBoxCorners(const CFrustum& frustum, const CVector viewCorners[8], TScreenRect& rect) {
  const TFrustumParams& p = frustum.getParams();

  // Projection of a view-space point in front of the camera (w = z).
  const float sx = 2.0f * p.nearDist / (p.right - p.left), ox = (p.left + p.right) / (p.left - p.right);
  const float sy = 2.0f * p.nearDist / (p.top - p.bottom), oy = (p.bottom + p.top) / (p.bottom - p.top);
  float minX = FLT_MAX, minY = FLT_MAX, maxX = -FLT_MAX, maxY = -FLT_MAX;
  auto addProjected = [&](const CVector& v) {
    const float x = (sx * v.x + ox * v.z) / v.z, y = (sy * v.y + oy * v.z) / v.z;
    if (x < minX) minX = x;
    if (x > maxX) maxX = x;
    if (y < minY) minY = y;
    if (y > maxY) maxY = y;
  };

  const CVector* corners = viewCorners;
  bool front[8];
  bool anyInFront = false;
  for (int i = 0; i < 8; ++i) {
    // Strictly beyond the near plane, so with a positive nearDist the division by z is defined.
    // With no corner beyond it, rect is left as it was.
    front[i] = corners[i].z > p.nearDist;
    anyInFront = anyInFront || front[i];
  }
  if (!anyInFront) return false;

  static constexpr int kEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {0, 4}, {1, 5},
                                        {3, 7}, {2, 6}, {4, 5}, {5, 7}, {7, 6}, {6, 4}};
  for (const auto& edge : kEdges) {
    const int a = edge[0], b = edge[1];
    if (front[a] && front[b]) {
      addProjected(corners[a]);
      addProjected(corners[b]);
    } else if (front[a] || front[b]) {
      const CVector& in = front[a] ? corners[a] : corners[b];
      const CVector& out = front[a] ? corners[b] : corners[a];
      // The edge is cut at the near plane, since a point behind the eye would project to the wrong
      // side. With near 0.1, in.z = 1.1 and out.z = -0.9, t = -1 / -2 = 0.5. The divisor is not
      // zero, as out.z is at most near.
      const float t = (p.nearDist - in.z) / (out.z - in.z);
      addProjected(in);
      addProjected(CVector(in.x + (out.x - in.x) * t, in.y + (out.y - in.y) * t, p.nearDist));
    }
  }
  if (minX == FLT_MAX || minY == FLT_MAX || maxX == -FLT_MAX || maxY == -FLT_MAX) return false;
  // From -1..1 with y up to 0..1 with y down: y from 0 to 1 gives top 0 and height 0.5. Parts off
  // screen are not clamped.
  const float minU = 0.5f * minX + 0.5f, maxU = 0.5f * maxX + 0.5f;
  const float minV = 0.5f * minY + 0.5f, maxV = 0.5f * maxY + 0.5f;
  rect.left = minU;
  rect.top = 1.0f - maxV;
  rect.width = maxU - minU;
  rect.height = maxV - minV;
  return true;
}

// --- stamps and time ranges ---------------------------------------------------------

bool CInstance::isVisibleThisFrame() const { return m_scene && m_visibilityStamp == m_scene->getFrameStamp(); }
// A stamp holds while it equals the scene's frame stamp, so a new frame stamp ends them all
// without a walk over the instances.
void CInstance::stampVisible() {
  if (m_scene) m_visibilityStamp = m_scene->getFrameStamp();
}
bool CInstance::isBaseStampCurrent() const { return m_scene && m_baseStamp == m_scene->getFrameStamp(); }
void CInstance::stampBase() {
  if (m_scene) m_baseStamp = m_scene->getFrameStamp();
}
bool CInstance::isLitStampCurrent() const { return m_scene && m_litStamp == m_scene->getFrameStamp(); }
void CInstance::stampLit() {
  if (m_scene) m_litStamp = m_scene->getFrameStamp();
}

bool CInstance::isActiveAtSceneTime() const {
  if (m_timeRanges.empty()) return true;
  const float time = m_scene ? m_scene->getTime() : -1.0f;
  // A time of -1, also used when there is no scene, counts as active whatever the ranges.
  if (time == -1.0f) return true;
  for (const TTimeRange& range : m_timeRanges) {
    // A range may be stored backwards: start 8 and end 3 cover 3 to 8, both ends included.
    const float lo = range.start < range.end ? range.start : range.end;
    const float hi = range.start < range.end ? range.end : range.start;
    if (time >= lo && time <= hi) return true;
  }
  return false;
}

// --- light links -----------------------------------------------------------------------

void CInstance::refreshLights(CSceneRenderContext& context) {
  if (!canBeLit() || !isLightable(context)) return;
  // refreshMark means already linked, refreshTouched still touching. Linked to A and B with a box
  // touching B and C, A and B are marked here, C gets a link, and A, left untouched, loses its
  // link at the end.
  for (CLightInfo* link = m_lightLinks; link; link = link->getNextOfFirst()) {
    link->getLight()->refreshMark = true;
    link->silhouetteValid = link->lightPositionValid = false;
  }

  // Shared by all instances, so calls must not overlap.
  static std::vector<CInstance*> touching;  // reused from call to call
  touching.clear();
  const CAABBox& box = getWorldBBox();
  if (m_scene && m_scene->getLightLayout()) m_scene->getLightLayout()->collectTouching(box, touching);

  for (CInstance* candidate : touching) {
    CLight* light = dynamic_cast<CLight*>(candidate);
    if (!light || !light->touchesBox(box)) continue;
    if (!light->refreshMark) {
      CLightInfo* link = new CLightInfo;
      link->link(this, light, m_lightLinks, light->linksHead());
      link->findLightMap();
      light->linksChanged = true;
      light->refreshMark = true;  // a light listed twice is linked once
    }
    light->refreshTouched = true;
  }

  for (CLightInfo* link = m_lightLinks; link;) {
    // Read before the link may be deleted. Each light marked above has a link in this list, so the
    // loop clears the marks for the next instance.
    CLightInfo* next = link->getNextOfFirst();
    CLight* light = link->getLight();
    if (!light->refreshTouched) {
      delete link;
      light->linksChanged = true;
    }
    light->refreshMark = light->refreshTouched = false;
    link = next;
  }
  moved = false;
}

void CInstance::unlinkAllLights() {
  // Deleting the head link moves the head on, which ends the loop; the light is told first, as it
  // is reached through the link.
  while (CLightInfo* link = m_lightLinks) {
    link->getLight()->linksChanged = true;
    delete link;  // leaves both lists
  }
}

void CInstance::clearLightFlags() {
  for (CLightInfo* link = m_lightLinks; link; link = link->getNextOfFirst())
    link->silhouetteValid = link->lightPositionValid = false;
}

bool CInstance::needsShadowCasting(CSceneRenderContext& context) {
  if (!castShadows) return false;
  for (CLightInfo* link = m_lightLinks; link; link = link->getNextOfFirst()) {
    CLight* light = link->getLight();
    // Relies on the links left by the last refreshLights and on lights already stamped visible
    // this frame.
    if (light->isVisibleThisFrame() && light->usesCasters(context)) return true;
  }
  return false;
}

}  // namespace Engine
