// The translate gizmo: three axis handles and three plane handles, picked and
// dragged with the mouse in Direct3D's conventions (row vectors, matrices
// applied on the right, left-handed view space looking along +z). The
// handles keep a constant size on the screen: the display matrix scales the
// gizmo by its depth. A drag moves the world translation along the handle's
// constraint, computed with the matrices stored when the drag started.
//
// Matrices are 16 floats in D3DX layout (translation in row 4); the device
// and the meshes are opaque here (move_widget_win32.cpp uses D3DX).
#pragma once

#include <cstdint>

#include "app/viewer_platform.h"

class CMoveWidget : public IViewerGizmo {
 public:
  enum THandle : int32_t { kNone = 0, kAxisX, kAxisY, kAxisZ, kPlaneXZ, kPlaneYZ, kPlaneXY, kNumHandles };

  CMoveWidget();
  ~CMoveWidget() override;
  CMoveWidget(const CMoveWidget&) = delete;
  CMoveWidget& operator=(const CMoveWidget&) = delete;

  // Makes the shaft, arrow-head and plane-box meshes on the device (an
  // IDirect3DDevice9) through the device wrapper; the Direct3D result, 0 on
  // success. Releases the wrapper's support-check queries afterwards.
  long createMeshes(void* device) override;
  void releaseMeshes() override;
  bool hasMeshes() const { return m_shaft != nullptr; }

  // A mouse message of the window (WM_LBUTTONDOWN, WM_MOUSEMOVE,
  // WM_LBUTTONUP); non-zero when consumed.
  int32_t onMouseMessage(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
  // The handle under normalised screen coordinates (x right, y up, -1..1).
  int32_t pickHandle(float x, float y);

  float view[16];
  float world[16];
  float fieldOfView;  // vertical, radians
  float aspect;       // width / height
  float scale;
  uint32_t viewportWidth = 1, viewportHeight = 1;
  int32_t handle = kNone;
  bool dragging = false;

 private:
  void computeDisplayMatrix();
  void getPickMatrix(float out[16]) const;
  void getScreenRay(float x, float y, const float pick[16], float origin[3], float direction[3]) const;
  // False when the ray misses the constraint plane (a drag then skips).
  bool getConstrainedPoint(float x, float y, int32_t handle, const float pick[16], float out[3]) const;
  void moveBy(const float delta[3]);

  float m_display[16];
  float m_dragPick[16];
  float m_dragDisplay[16];
  float m_grab[3] = {0, 0, 0};
  void* m_shaft = nullptr;  // ID3DXMesh
  void* m_head = nullptr;
  void* m_box = nullptr;
};
