// The application's only window: the "DX9App" class, the window procedure
// that lets the program see every message first and keeps the window state,
// and the message pump the frame loop calls once a frame.
#include <stdexcept>

#include "backend_dx9/plenorix.h"

namespace Driver3D {

namespace {

const char kWindowClass[] = "DX9App";
const DWORD kWindowStyle = WS_OVERLAPPEDWINDOW;

// The driver a window belongs to: its user data, set from open to close. A
// window without one (during creation, after close) gets default processing.
CPlenorix* driverOf(HWND window) { return reinterpret_cast<CPlenorix*>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

}  // namespace

RECT CPlenorix::windowRectForMode(const TDisplayMode& mode) const {
  RECT r;
  if (mode.fullscreen) {
    SetRect(&r, 0, 0, mode.width, mode.height);
  } else {
    SetRect(&r, mode.x, mode.y, mode.x + mode.width, mode.y + mode.height);
    AdjustWindowRect(&r, kWindowStyle, FALSE);
  }
  return r;
}

void CPlenorix::createMainWindow(const TDisplayMode& mode, const std::string& title, bool show) {
  HINSTANCE instance = GetModuleHandleA(nullptr);
  WNDCLASSA wc = {};
  // No class DC: every window of the class would share one device context,
  // and under Wine + Xvfb the presented frames of a windowed show then never
  // reached the window (the screen stayed black). Each window takes its own.
  wc.style = 0;
  wc.lpfnWndProc = &CPlenorix::windowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorA(nullptr, (LPCSTR)IDC_ARROW);
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);  // fails harmlessly when already registered

  const RECT r = windowRectForMode(mode);
  HWND window = CreateWindowExA(0, kWindowClass, title.c_str(), kWindowStyle, r.left, r.top, r.right - r.left,
                                r.bottom - r.top, GetDesktopWindow(), nullptr, instance, nullptr);
  if (!window) throw std::runtime_error("unable to create main app window");
  m_window.window = window;
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  ShowWindow(window, show ? SW_SHOW : SW_HIDE);
}

void CPlenorix::destroyMainWindow() {
  HWND window = getWindowHandle();
  if (!window) return;
  SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
  m_window.window = nullptr;
}

void CPlenorix::refreshWindowState() {
  if (!m_device) return;
  if (m_mode.fullscreen) {
    m_windowState.x = 0;
    m_windowState.y = 0;
    m_windowState.width = m_mode.width;
    m_windowState.height = m_mode.height;
    return;
  }
  RECT client;
  if (!GetClientRect(getWindowHandle(), &client)) return;
  POINT corner = {client.left, client.top};
  ClientToScreen(getWindowHandle(), &corner);
  m_windowState.x = corner.x;
  m_windowState.y = corner.y;
  m_windowState.width = client.right - client.left;
  m_windowState.height = client.bottom - client.top;
}

LRESULT CALLBACK CPlenorix::windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  CPlenorix* driver = driverOf(window);
  if (!driver) return message == WM_CLOSE ? 1 : DefWindowProcA(window, message, wparam, lparam);
  if (TWndCallback callback = driver->m_window.callback) {
    const int32_t handled = callback(window, message, uintptr_t(wparam), intptr_t(lparam));
    if (handled) return handled;
  }
  TWindowState& state = driver->m_windowState;
  switch (message) {
    case WM_MOVE:
      driver->refreshWindowState();
      break;
    case WM_SIZE:
      if (wparam == SIZE_MINIMIZED) {
        state.minimized = true;
        state.maximized = false;
      } else if (wparam == SIZE_MAXIMIZED) {
        state.minimized = false;
        state.maximized = true;
      } else if (wparam == SIZE_RESTORED) {
        if (state.maximized)
          state.maximized = false;
        else if (state.minimized)
          state.minimized = false;
      } else {
        break;
      }
      driver->refreshWindowState();
      break;
    case WM_ACTIVATE:
      // The low word says active or not; the high word is set while the
      // window is minimised, active or not.
      driver->m_active = LOWORD(wparam) != WA_INACTIVE;
      driver->resetRenderStates();
      break;
    case WM_CLOSE:
      state.closeRequested = true;
      return 1;
    case WM_ENTERSIZEMOVE:
      state.sizing = true;
      driver->refreshWindowState();
      break;
    case WM_EXITSIZEMOVE:
      state.sizing = false;
      driver->refreshWindowState();
      break;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// With waitWhileInactive an inactive window (another one has the focus, or it
// is minimised) does not spin the frame loop: once the queue is empty the pump
// waits for messages until the window is active again. A close request also
// ends the wait, so that the program can end a show it cannot see.
bool CPlenorix::processMessages(bool waitWhileInactive) {
  for (;;) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) return false;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    if (m_active || !waitWhileInactive || m_windowState.closeRequested) return true;
    // Returns once a message is queued or one sent by another thread (an
    // activation) was handled inside the wait.
    if (!WaitMessage()) return true;  // no queue to wait on
  }
}

}  // namespace Driver3D
