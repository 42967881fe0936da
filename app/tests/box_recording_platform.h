// The program's window-system platform for in-process runs of the viewer under
// Wine (tests, benchmarks): everything goes to the Win32 platform but message
// boxes, which are printed and recorded instead of shown.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/viewer_platform.h"

class CBoxRecordingPlatform : public IViewerPlatform {
 public:
  void showWarning(const std::string& caption, const std::string& text) override {
    std::printf("box: %s\n", text.c_str());
    boxes.push_back(text);
  }
  void showWindow(void* window, bool show) override { win32ViewerPlatform().showWindow(window, show); }
  void setWindowIcons(void* window, void* smallIcon, void* bigIcon) override {
    win32ViewerPlatform().setWindowIcons(window, smallIcon, bigIcon);
  }
  void showCursor(bool show) override { win32ViewerPlatform().showCursor(show); }
  void yield() override { win32ViewerPlatform().yield(); }
  std::unique_ptr<IViewerGizmo> createGizmo() override { return win32ViewerPlatform().createGizmo(); }
  std::vector<std::string> boxes;
};
