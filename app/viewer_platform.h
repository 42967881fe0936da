// What the scene viewer asks of the window system, as plain C++: message
// boxes, the window's visibility and icons, the mouse cursor and yielding the
// processor. The program hands the viewer the Win32 implementation
// (viewer_platform_win32.cpp); native tests hand it a recording one. Windows,
// icons and instances are opaque pointers here.
#pragma once

#include <memory>
#include <string>

// The device side of the viewer's translate gizmo (move_widget.h): its meshes
// follow the device the viewer created.
class IViewerGizmo {
 public:
  virtual ~IViewerGizmo() = default;
  // The Direct3D result, 0 on success; device is an IDirect3DDevice9.
  virtual long createMeshes(void* device) = 0;
  virtual void releaseMeshes() = 0;
};

class IViewerPlatform {
 public:
  // A warning message box (warning icon, no owner window).
  virtual void showWarning(const std::string& caption, const std::string& text) = 0;
  // Shows (SW_SHOW) or hides (SW_HIDE) the window.
  virtual void showWindow(void* window, bool show) = 0;
  // WM_SETICON with ICON_BIG and ICON_SMALL; a null handle is skipped.
  virtual void setWindowIcons(void* window, void* smallIcon, void* bigIcon) = 0;
  // Calls ShowCursor until the display count is at least 0 (show) or below
  // 0 (hide).
  virtual void showCursor(bool show) = 0;
  // Gives up the rest of the time slice (Sleep (0)).
  virtual void yield() = 0;
  // Dispatches the window's pending key messages (and only those) to its
  // window procedure, as the message pump would; nothing by default.
  virtual void deliverKeyMessages(void* /*window*/) {}
  // Whether Escape is down now, or was pressed and not yet taken by
  // wasEscapePressed, while the window is in front, as the system's input has it;
  // callable from any thread (the viewer's Escape watch reads it on its own
  // while the window's thread runs a script); false by default.
  virtual bool isEscapeDown(void* /*window*/) { return false; }
  // Whether Escape was pressed since the last call, as the system's input
  // has it, whichever window took the key (a window not yet shown, or not
  // yet in front, drops it); the first call starts the count, and a key
  // held down since a call is no new press. False by default.
  virtual bool wasEscapePressed() { return false; }
  // The translate gizmo; none by default (natively: no Direct3D device).
  virtual std::unique_ptr<IViewerGizmo> createGizmo() { return nullptr; }

 protected:
  ~IViewerPlatform() = default;
};

// The Win32 implementation; only the Winelib modules link it.
IViewerPlatform& win32ViewerPlatform();
