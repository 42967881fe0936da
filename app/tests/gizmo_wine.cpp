// The translate gizmo and its device wrapper on a Direct3D 9 device under
// Wine: picks and drags against hand-computed positions, and the wrapper's
// forwarding and query bookkeeping.
#include <windows.h>

#include <d3d9.h>

#include <cmath>
#include <string>

#include "app/device_wrapper.h"
#include "app/move_widget.h"
#include "tests/d3d_test_device.h"
#include "tests/wine_check.h"

namespace {

using WineCheck::check;

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

bool closeTo(float a, float b) { return std::fabs(a - b) < 1e-4f; }

// A gizmo seen from the origin along +z (fov 90 degrees, square 100 x 100
// view), placed at (x, y, z): at depth z it is z units long on the screen.
void place(CMoveWidget& gizmo, float x, float y, float z) {
  gizmo.viewportWidth = gizmo.viewportHeight = 100;
  gizmo.world[12] = x;
  gizmo.world[13] = y;
  gizmo.world[14] = z;
}

std::string position(const CMoveWidget& g) {
  return std::to_string(g.world[12]) + ", " + std::to_string(g.world[13]) + ", " + std::to_string(g.world[14]);
}

void testXHandle() {
  CMoveWidget gizmo;
  place(gizmo, 0, 0, 5);
  // (75, 50) sees the world point (2.5, 0, 5): halfway along the x shaft.
  check(gizmo.onMouseMessage(nullptr, WM_LBUTTONDOWN, 0, at(75, 50)) == 1 && gizmo.handle == CMoveWidget::kAxisX,
        "the x handle is picked and the click consumed");
  // (85, 60): the ray meets the gizmo's z = 0 plane at gizmo x 0.7; from the
  // grab at 0.5 the move is 0.2 gizmo units, 1 world unit.
  gizmo.onMouseMessage(nullptr, WM_MOUSEMOVE, 0, at(85, 60));
  check(closeTo(gizmo.world[12], 1.0f) && closeTo(gizmo.world[13], 0.0f) && closeTo(gizmo.world[14], 5.0f),
        "dragging the x handle moves x only: " + position(gizmo));
  check(gizmo.onMouseMessage(nullptr, WM_LBUTTONUP, 0, at(85, 60)) == 1 && !gizmo.dragging, "the drag ends");
  check(gizmo.onMouseMessage(nullptr, WM_LBUTTONDOWN, 0, at(5, 95)) == 0, "a click beside the handles is not consumed");
}

void testXZHandle() {
  CMoveWidget gizmo;
  place(gizmo, 0, -2, 5);
  // (75, 60) sees (5, -2, 10): the xz plane handle's corner, below the axes.
  check(gizmo.onMouseMessage(nullptr, WM_LBUTTONDOWN, 0, at(75, 60)) == 1 && gizmo.handle == CMoveWidget::kPlaneXZ,
        "the xz handle is picked");
  gizmo.onMouseMessage(nullptr, WM_MOUSEMOVE, 0, at(80, 70));  // meets y = -2 at (3, -2, 5)
  check(closeTo(gizmo.world[12], -2.0f) && closeTo(gizmo.world[13], -2.0f) && closeTo(gizmo.world[14], 0.0f),
        "dragging the xz handle keeps y: " + position(gizmo));
  // Upwards the ray never meets the plane below: the position is skipped.
  gizmo.onMouseMessage(nullptr, WM_MOUSEMOVE, 0, at(75, 40));
  check(closeTo(gizmo.world[12], -2.0f) && closeTo(gizmo.world[13], -2.0f) && closeTo(gizmo.world[14], 0.0f),
        "a position whose ray misses the plane does not move the gizmo: " + position(gizmo));
}

void testBehindTheEye() {
  CMoveWidget gizmo;
  place(gizmo, 0, 0, -5);
  bool none = true;
  for (int x = 0; x <= 100; x += 10)
    for (int y = 0; y <= 100; y += 10) none = none && gizmo.onMouseMessage(nullptr, WM_LBUTTONDOWN, 0, at(x, y)) == 0;
  check(none && !gizmo.dragging, "a gizmo behind the eye cannot be picked");
}

void testWrapper(IDirect3DDevice9* device) {
  IDirect3DDevice9* wrapper = static_cast<IDirect3DDevice9*>(beginDeviceWrapper(device));
  check(wrapper != device && wrapper->GetAvailableTextureMem() == device->GetAvailableTextureMem(),
        "the wrapper forwards to the real device");
  const ULONG refs = wrapper->AddRef();
  check(refs == device->AddRef() - 1, "AddRef reaches the real device");
  device->Release();
  wrapper->Release();
  // Two support checks (null out-pointer) and one query of the caller's own.
  const HRESULT first = wrapper->CreateQuery(D3DQUERYTYPE_EVENT, nullptr);
  const HRESULT second = wrapper->CreateQuery(D3DQUERYTYPE_OCCLUSION, nullptr);
  IDirect3DQuery9* own = nullptr;
  wrapper->CreateQuery(D3DQUERYTYPE_EVENT, &own);
  const int made = (SUCCEEDED(first) ? 1 : 0) + (SUCCEEDED(second) ? 1 : 0);
  check(made == 2, "both support checks made a query");
  check(endDeviceWrapper() == made, "the clean-up releases the support-check queries, once each");
  check(endDeviceWrapper() == 0, "a second clean-up releases nothing");
  check(own && own->Release() == 0, "the caller's own query is left to the caller");

  CMoveWidget gizmo;
  check(gizmo.createMeshes(device) == 0 && gizmo.hasMeshes(), "the gizmo makes its three meshes through the wrapper");
  gizmo.releaseMeshes();
  check(!gizmo.hasMeshes(), "and releases them");
}

}  // namespace

int main() {
  testXHandle();
  testXZHandle();
  testBehindTheEye();
  WineCheck::CTestDevice device;
  if (check(device.open(64, 64), "a Direct3D 9 device")) testWrapper(device.device);
  return WineCheck::finish();
}
