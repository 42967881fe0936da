// What the scene viewer asks of the window system, as plain C++: message
// boxes, the window's visibility and icons, the mouse cursor and yielding the
// processor. The program hands the viewer the Win32 implementation
// (viewer_platform_win32.cpp); native tests hand it a recording one. Windows,
// icons and instances are opaque pointers here.
#pragma once

#include <string>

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

 protected:
  ~IViewerPlatform() = default;
};

// The Win32 implementation; only the Winelib modules link it.
IViewerPlatform& win32ViewerPlatform();
