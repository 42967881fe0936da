// The scene viewer's window-system calls on Win32.
#include <windows.h>

#include <atomic>

#include "app/move_widget.h"
#include "app/viewer_platform.h"

namespace {

class CWin32ViewerPlatform : public IViewerPlatform {
 public:
  void showWarning(const std::string& caption, const std::string& text) override {
    MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_ICONWARNING);
  }
  void showWindow(void* window, bool show) override {
    if (window) ShowWindow(static_cast<HWND>(window), show ? SW_SHOW : SW_HIDE);
  }
  void setWindowIcons(void* window, void* smallIcon, void* bigIcon) override {
    if (!window) return;
    if (bigIcon) SendMessageA(static_cast<HWND>(window), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon));
    if (smallIcon) SendMessageA(static_cast<HWND>(window), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon));
  }
  void showCursor(bool show) override {
    if (show) {
      while (ShowCursor(TRUE) < 0) {
      }
    } else {
      while (ShowCursor(FALSE) >= 0) {
      }
    }
  }
  void yield() override { Sleep(0); }
  void deliverKeyMessages(void* window) override {
    if (!window) return;
    MSG msg;
    while (PeekMessageA(&msg, static_cast<HWND>(window), WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  // The key state the system keeps, not the window thread's: it changes
  // with each press even while that thread reads no message. A press since
  // the last reading counts as well as the key down now: a reader starved
  // for the length of a press still sees it. A press one reading found is
  // kept until the show takes it (wasEscapePressed): every later reading
  // sees it too, so a press the watch read in one run still counts in the
  // next. A press the window acted on was taken then (the window callback
  // spends it), so none seen long ago counts.
  bool isEscapeDown(void* window) override {
    if (!window || GetForegroundWindow() != static_cast<HWND>(window)) return false;
    return (readEscape() & 0x8000) != 0 || m_escapePressed.load();
  }
  bool wasEscapePressed() override {
    readEscape();
    return m_escapePressed.exchange(false);
  }
  std::unique_ptr<IViewerGizmo> createGizmo() override { return std::make_unique<CMoveWidget>(); }

 private:
  // Every reading of the key goes through here (the Escape watch's thread
  // reads it too): a reading clears the system's "pressed since the last
  // reading" bit, so a press it shows is kept for wasEscapePressed, as is
  // the key found down when it was up at the last reading. A key still held
  // down is no new press (the one that answered a box, once spent).
  SHORT readEscape() {
    const SHORT state = GetAsyncKeyState(VK_ESCAPE);
    const bool down = (state & 0x8000) != 0;
    const bool wasDown = m_escapeWasDown.exchange(down);
    if ((state & 0x0001) != 0 || (down && !wasDown)) m_escapePressed = true;
    return state;
  }

  std::atomic<bool> m_escapePressed{false};
  std::atomic<bool> m_escapeWasDown{false};
};

}  // namespace

IViewerPlatform& win32ViewerPlatform() {
  static CWin32ViewerPlatform platform;
  return platform;
}
