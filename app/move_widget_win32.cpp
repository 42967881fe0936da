// The translate gizmo's picking and dragging with the D3DX matrix functions,
// and its meshes made through the device wrapper.
#include <windows.h>

#include <d3dx9.h>

#include <cmath>
#include <cstring>

#include "app/device_wrapper.h"
#include "app/move_widget.h"
#include "util/geometry.h"

namespace {

// Shaft radius; one unit is one axis length.
constexpr float kShaft = 0.05f;

// The handles' pick boxes (gizmo space), indexed by handle.
const Util::CAABBox kPickBoxes[CMoveWidget::kNumHandles] = {
    {},
    {{0.0f, -kShaft, -kShaft}, {1.0f, kShaft, kShaft}},
    {{-kShaft, 0.0f, -kShaft}, {kShaft, 1.0f, kShaft}},
    {{-kShaft, -kShaft, 0.0f}, {kShaft, kShaft, 1.0f}},
    {{0.9f, -kShaft, 0.9f}, {1.1f, kShaft, 1.1f}},
    {{-kShaft, 0.9f, 0.9f}, {kShaft, 1.1f, 1.1f}},
    {{0.9f, 0.9f, -kShaft}, {1.1f, 1.1f, kShaft}},
};
// Picking order: the axes, then the xz, xy and yz planes.
constexpr int32_t kPickOrder[] = {1, 2, 3, 4, 6, 5};
static_assert(sizeof(kPickBoxes) / sizeof(kPickBoxes[0]) == CMoveWidget::kNumHandles, "one box per handle");

D3DXMATRIX& asMatrix(float (&m)[16]) { return *reinterpret_cast<D3DXMATRIX*>(m); }
const D3DXMATRIX& asMatrix(const float* m) { return *reinterpret_cast<const D3DXMATRIX*>(m); }

Util::CVector transformCoord(const Util::CVector& v, const float* m) {
  const D3DXVECTOR3 in(v.x, v.y, v.z);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &in, &asMatrix(m));
  return Util::CVector(out.x, out.y, out.z);
}

void release(void*& mesh) {
  if (mesh) static_cast<ID3DXMesh*>(mesh)->Release();
  mesh = nullptr;
}

}  // namespace

CMoveWidget::CMoveWidget() : fieldOfView(1.5707964f), aspect(1.0f), scale(1.0f) {
  D3DXMatrixIdentity(&asMatrix(view));
  D3DXMatrixIdentity(&asMatrix(world));
  D3DXMatrixIdentity(&asMatrix(m_display));
  D3DXMatrixIdentity(&asMatrix(m_dragPick));
  D3DXMatrixIdentity(&asMatrix(m_dragDisplay));
}

CMoveWidget::~CMoveWidget() { releaseMeshes(); }

long CMoveWidget::createMeshes(void* device) {
  releaseMeshes();
  IDirect3DDevice9* wrapped = static_cast<IDirect3DDevice9*>(beginDeviceWrapper(device));
  ID3DXMesh* shaft = nullptr;
  ID3DXMesh* head = nullptr;
  ID3DXMesh* box = nullptr;
  HRESULT result = D3DXCreateCylinder(wrapped, kShaft, kShaft, 1.0f, 12, 1, &shaft, nullptr);
  if (SUCCEEDED(result)) result = D3DXCreateCylinder(wrapped, 0.0f, 0.1f, 1.0f, 12, 1, &head, nullptr);
  if (SUCCEEDED(result)) result = D3DXCreateBox(wrapped, 0.1f, 0.1f, 0.1f, &box, nullptr);
  m_shaft = shaft;
  m_head = head;
  m_box = box;
  if (FAILED(result)) releaseMeshes();
  endDeviceWrapper();
  return SUCCEEDED(result) ? 0 : result;
}

void CMoveWidget::releaseMeshes() {
  release(m_shaft);
  release(m_head);
  release(m_box);
}

void CMoveWidget::computeDisplayMatrix() {
  const Util::CVector origin = transformCoord(Util::CVector(world[12], world[13], world[14]), view);
  const float k = (origin.z < 0.0f ? 0.0f : origin.z) * scale;
  D3DXMATRIX scaling;
  D3DXMatrixScaling(&scaling, k, k, k);
  D3DXMatrixMultiply(&asMatrix(m_display), &scaling, &asMatrix(world));
}

void CMoveWidget::getPickMatrix(float out[16]) const {
  D3DXMATRIX displayView;
  D3DXMatrixMultiply(&displayView, &asMatrix(m_display), &asMatrix(view));
  float determinant = 0.0f;
  D3DXMATRIX* result = D3DXMatrixInverse(reinterpret_cast<D3DXMATRIX*>(out), &determinant, &displayView);
  if (!result || determinant == 0.0f) D3DXMatrixScaling(reinterpret_cast<D3DXMATRIX*>(out), 0.0f, 0.0f, 0.0f);
}

void CMoveWidget::getScreenRay(float x, float y, const float pick[16], float origin[3], float direction[3]) const {
  const float t = std::tan(fieldOfView / 2.0f);
  const Util::CVector o = transformCoord(Util::CVector(0.0f, 0.0f, 0.0f), pick);
  const Util::CVector p = transformCoord(Util::CVector(t * aspect * x, t * y, 1.0f), pick);
  origin[0] = o.x, origin[1] = o.y, origin[2] = o.z;
  direction[0] = p.x - o.x, direction[1] = p.y - o.y, direction[2] = p.z - o.z;
}

int32_t CMoveWidget::pickHandle(float x, float y) {
  float pick[16], o[3], d[3];
  getPickMatrix(pick);
  getScreenRay(x, y, pick, o, d);
  const Util::CRay ray(Util::CVector(o[0], o[1], o[2]), Util::CVector(d[0], d[1], d[2]));
  for (int32_t h : kPickOrder)
    if (kPickBoxes[h].intersectsRay(ray)) return h;
  return kNone;
}

bool CMoveWidget::getConstrainedPoint(float x, float y, int32_t which, const float pick[16], float out[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  if (which <= kNone || which >= kNumHandles) return false;
  float o[3], d[3], o0[3], d0[3];
  getScreenRay(x, y, pick, o, d);
  getScreenRay(0.0f, 0.0f, pick, o0, d0);
  const Util::CVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Util::CVector normal;
  if (which <= kAxisZ) {
    const Util::CVector& a = axes[which - kAxisX];
    // The viewing direction without its component along the axis.
    normal = Util::CVector::cross(Util::CVector::cross(a, Util::CVector(d0[0], d0[1], d0[2])), a);
  } else {
    normal = which == kPlaneXZ ? axes[1] : which == kPlaneYZ ? axes[0] : axes[2];
  }
  Util::CVector hit;
  if (!Util::CPlane(normal, 0.0f)
           .intersectRay(Util::CRay(Util::CVector(o[0], o[1], o[2]), Util::CVector(d[0], d[1], d[2])), hit))
    return false;
  const bool keep[kNumHandles][3] = {{false, false, false}, {true, false, false}, {false, true, false},
                                     {false, false, true},  {true, false, true},  {false, true, true},
                                     {true, true, false}};
  out[0] = keep[which][0] ? hit.x : 0.0f;
  out[1] = keep[which][1] ? hit.y : 0.0f;
  out[2] = keep[which][2] ? hit.z : 0.0f;
  return true;
}

void CMoveWidget::moveBy(const float delta[3]) {
  const Util::CVector moved = transformCoord(Util::CVector(delta[0], delta[1], delta[2]), m_dragDisplay);
  world[12] = moved.x;
  world[13] = moved.y;
  world[14] = moved.z;
}

int32_t CMoveWidget::onMouseMessage(void*, uint32_t message, uintptr_t, intptr_t lParam) {
  computeDisplayMatrix();
  const int x = static_cast<short>(LOWORD(lParam));
  const int y = static_cast<short>(HIWORD(lParam));
  const float nx = viewportWidth ? 2.0f * x / float(viewportWidth) - 1.0f : -1.0f;
  const float ny = viewportHeight ? 1.0f - 2.0f * y / float(viewportHeight) : 1.0f;
  switch (message) {
    case WM_LBUTTONDOWN:
      handle = pickHandle(nx, ny);
      if (handle == kNone) return 0;
      dragging = true;
      getPickMatrix(m_dragPick);
      std::memcpy(m_dragDisplay, m_display, sizeof(m_display));
      getConstrainedPoint(nx, ny, handle, m_dragPick, m_grab);
      return 1;
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      if (!dragging) {
        handle = pickHandle(nx, ny);  // the handle under the mouse
        return 0;
      }
      if (message == WM_LBUTTONUP) {
        dragging = false;
        return 1;
      }
      {
        float p[3];
        // A position whose ray misses the plane would move by minus the grab
        // point: it is skipped.
        if (!getConstrainedPoint(nx, ny, handle, m_dragPick, p)) return 1;
        const float delta[3] = {p[0] - m_grab[0], p[1] - m_grab[1], p[2] - m_grab[2]};
        moveBy(delta);
      }
      return 1;
    default:
      return 0;
  }
}
