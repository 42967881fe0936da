// The launcher dialog: display mode, aspect ratio, multisampling, full screen
// and music, shaped by its picture's alpha channel.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "app/dialogs_win32.h"
#include "app/launch/launcher_choices.h"
#include "app/resource_ids.h"
#include "driver3d/driver_binding.h"

namespace App {

HINSTANCE g_instance = GetModuleHandleA(nullptr);
HICON g_bigIcon = nullptr;
HICON g_smallIcon = nullptr;

namespace {

// The project's web site, opened by "visit website".
const char* const kWebSite = "https://example.org/morvane/";
// Alpha at or above which the picture's pixels belong to the window.
constexpr BYTE kRegionAlphaThreshold = 254;

TWarningSink g_warningSink = nullptr;
INT_PTR g_lastResult = 0;

// A driver that is deleted through the backend however the scope is left.
struct DriverDeleter {
  void operator()(Driver3D::IDriver* driver) const { Driver3D::deleteDriver(driver); }
};
using TDriverHolder = std::unique_ptr<Driver3D::IDriver, DriverDeleter>;

std::string windowText(HWND control, bool listBox, LRESULT index) {
  char text[64] = {};
  if (listBox) {
    if (SendMessageA(control, LB_GETTEXTLEN, index, 0) < static_cast<LRESULT>(sizeof(text)))
      SendMessageA(control, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
  }
  return text;
}

// The resolution list's selected line, when there is one.
bool selectedResolution(HWND dialog, uint32_t& width, uint32_t& height) {
  HWND list = GetDlgItem(dialog, IDC_RESOLUTIONS);
  const LRESULT sel = SendMessageA(list, LB_GETCURSEL, 0, 0);
  return sel != LB_ERR && parseResolution(windowText(list, true, sel), width, height);
}

// Runs what talks to the backend; a failure shows its text and ends the
// dialog with IDCANCEL (no exception leaves through the system's frames).
template <class F>
bool guarded(HWND dialog, F&& work) {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    showWarning(dialog, e.what());
  } catch (...) {
    showWarning(dialog, "Unknown error");
  }
  endDialogWith(dialog, IDCANCEL);
  return false;
}

void fillMultisampleListUnguarded(HWND dialog) {
  TLauncherChoices& c = g_launcherChoices;
  c.multiSampleTypes.assign(1, 0);
  Driver3D::TDisplayMode mode;
  mode.x = 100;
  mode.y = 100;
  mode.bitsPerPixel = 32;
  mode.multisample = 0;
  mode.fullscreen = IsDlgButtonChecked(dialog, IDC_FULLSCREEN) == BST_CHECKED;
  uint32_t width = 1024, height = 768;
  selectedResolution(dialog, width, height);
  mode.width = static_cast<int32_t>(width);
  mode.height = static_cast<int32_t>(height);
  {
    TDriverHolder driver(Driver3D::createDriver());
    driver->getMultisampleTypes(mode, c.multiSampleTypes);
  }
  HWND combo = GetDlgItem(dialog, IDC_MULTISAMPLE);
  SendMessageA(combo, CB_RESETCONTENT, 0, 0);
  if (c.multiSampleTypes.empty()) return;
  c.multiSampleCount = keepOrLowerMultisample(c.multiSampleTypes, c.multiSampleCount);
  for (size_t i = 0; i < c.multiSampleTypes.size(); ++i) {
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(multisampleName(c.multiSampleTypes[i]).c_str()));
    if (c.multiSampleTypes[i] == c.multiSampleCount) SendMessageA(combo, CB_SETCURSEL, i, 0);
  }
}

// The adapter's 32-bit modes of at least 640 x 480 into the list; false when
// there is none (the dialog has ended then).
bool fillResolutionList(HWND dialog) {
  std::vector<Driver3D::TDisplayMode> modes;
  {
    TDriverHolder driver(Driver3D::createDriver());
    driver->getDisplayModes(modes);
  }
  std::set<std::tuple<int32_t, int32_t, int32_t>> usable;
  for (const Driver3D::TDisplayMode& m : modes)
    if (m.bitsPerPixel == 32 && m.width >= 640 && m.height >= 480) usable.insert({m.width, m.height, m.bitsPerPixel});
  if (usable.empty()) {
    showWarning(dialog, "The video adpater do not have 32 bits display modes, the demo will exit now.");
    endDialogWith(dialog, IDCANCEL);
    return false;
  }
  HWND list = GetDlgItem(dialog, IDC_RESOLUTIONS);
  for (const auto& m : usable) {
    char line[32];
    std::snprintf(line, sizeof(line), "%u x %u", static_cast<unsigned>(std::get<0>(m)),
                  static_cast<unsigned>(std::get<1>(m)));
    const LRESULT index = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    if (std::get<0>(m) == 1024 && std::get<1>(m) == 768) {
      SendMessageA(list, LB_SETCURSEL, index, 0);
      SendMessageA(list, LB_SETTOPINDEX, index, 0);
    }
  }
  return true;
}

// The dialog's shape: the picture's opaque part, placed where the picture
// control lies in the window. The system owns a region it accepted.
void applyWindowRegion(HWND dialog) {
  HRGN region = nullptr;
  HWND picture = GetDlgItem(dialog, IDC_PICTURE);
  if (!createRegionFromBitmap(IDB_LAUNCHER, region, kRegionAlphaThreshold)) return;
  if (picture) {
    RECT window, pictureRect;
    GetWindowRect(dialog, &window);
    GetWindowRect(picture, &pictureRect);
    POINT offset = {pictureRect.left - window.left, pictureRect.top - window.top};
    HDC desktop = GetDC(nullptr);
    DPtoLP(desktop, &offset, 1);
    ReleaseDC(nullptr, desktop);
    OffsetRgn(region, offset.x, offset.y);
    if (SetWindowRgn(dialog, region, TRUE)) return;
  }
  DeleteObject(region);
}

void centreOnDesktop(HWND dialog) {
  RECT desktop, rect;
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(dialog, &rect);
  SetWindowPos(dialog, nullptr, (desktop.right + rect.left - rect.right) / 2,
               (desktop.bottom + rect.top - rect.bottom) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR initLauncher(HWND dialog) {
  HWND aspect = GetDlgItem(dialog, IDC_ASPECT);
  for (const char* name : kAspectNames) SendMessageA(aspect, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  SendMessageA(aspect, CB_SETCURSEL, 0, 0);
  SendMessageA(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_bigIcon));
  SendMessageA(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_smallIcon));
  applyWindowRegion(dialog);
  centreOnDesktop(dialog);
  bool listed = false;
  if (!guarded(dialog, [&] { listed = fillResolutionList(dialog); }) || !listed) return TRUE;
  CheckDlgButton(dialog, IDC_FULLSCREEN, BST_CHECKED);
  CheckDlgButton(dialog, IDC_MUSIC, BST_CHECKED);
  fillMultisampleList(dialog);
  return TRUE;
}

void go(HWND dialog) {
  TLauncherChoices& c = g_launcherChoices;
  c.aspectChoice = static_cast<int32_t>(SendDlgItemMessageA(dialog, IDC_ASPECT, CB_GETCURSEL, 0, 0));
  c.fullscreen = IsDlgButtonChecked(dialog, IDC_FULLSCREEN) == BST_CHECKED;
  c.music = IsDlgButtonChecked(dialog, IDC_MUSIC) == BST_CHECKED;
  selectedResolution(dialog, c.screenWidth, c.screenHeight);
  endDialogWith(dialog, IDOK);
}

INT_PTR command(HWND dialog, WORD id, WORD code) {
  switch (id) {
    case IDOK:
      go(dialog);
      return TRUE;
    case IDCANCEL:
    case IDC_CLOSE:
      endDialogWith(dialog, IDCANCEL);
      return TRUE;
    case IDC_FULLSCREEN:
      if (code == BN_CLICKED) fillMultisampleList(dialog);
      return TRUE;
    case IDC_RESOLUTIONS:
      if (code == LBN_SELCHANGE) fillMultisampleList(dialog);
      return TRUE;
    case IDC_WEBSITE:
      ShellExecuteA(nullptr, "open", kWebSite, "", "", SW_SHOWDEFAULT);
      return TRUE;
    case IDC_README:
      ShellExecuteA(nullptr, "open", "readme.txt", "", "", SW_SHOWDEFAULT);
      return TRUE;
    case IDC_MULTISAMPLE:
      if (code == CBN_SELCHANGE) {
        // CB_ERR (no selection) or a stale index selects nothing.
        const LRESULT sel = SendDlgItemMessageA(dialog, IDC_MULTISAMPLE, CB_GETCURSEL, 0, 0);
        const std::vector<uint32_t>& types = g_launcherChoices.multiSampleTypes;
        if (sel >= 0 && static_cast<size_t>(sel) < types.size()) g_launcherChoices.multiSampleCount = types[sel];
      }
      return TRUE;
  }
  return FALSE;
}

// The hidden group box's window rectangle, its right and bottom edges included.
bool inDragStrip(HWND dialog, LPARAM lparam) {
  RECT strip;
  HWND control = GetDlgItem(dialog, IDC_DRAG_STRIP);
  if (!control || !GetWindowRect(control, &strip)) return false;
  const int x = static_cast<short>(LOWORD(lparam)), y = static_cast<short>(HIWORD(lparam));
  return x >= strip.left && x <= strip.right && y >= strip.top && y <= strip.bottom;
}

}  // namespace

void loadIcons(HINSTANCE instance) {
  g_instance = instance;
  g_bigIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_BIG_ICON));
  g_smallIcon = static_cast<HICON>(LoadImageA(instance, MAKEINTRESOURCEA(IDI_SMALL_ICON), IMAGE_ICON, 16, 16, 0));
}

void showWarning(HWND owner, const std::string& text) {
  if (g_warningSink) {
    g_warningSink(owner, text);
    return;
  }
  MessageBoxA(owner, text.c_str(), kProgramTitle, MB_OK | MB_ICONWARNING);
}

void setWarningSink(TWarningSink sink) { g_warningSink = sink; }

INT_PTR lastDialogResult() { return g_lastResult; }

void endDialogWith(HWND dialog, INT_PTR result) {
  g_lastResult = result;
  EndDialog(dialog, result);
}

void fillMultisampleList(HWND dialog) {
  guarded(dialog, [&] { fillMultisampleListUnguarded(dialog); });
}

INT_PTR CALLBACK launcherDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      return initLauncher(dialog);
    case WM_COMMAND:
      return command(dialog, LOWORD(wparam), HIWORD(wparam));
    case WM_NCHITTEST:
      if (!inDragStrip(dialog, lparam)) return FALSE;
      SetWindowLongPtrA(dialog, DWLP_MSGRESULT, HTCAPTION);
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lparam));
      if (id != IDC_FULLSCREEN && id != IDC_MUSIC && id != IDC_ASPECT_LABEL && id != IDC_MULTISAMPLE_LABEL)
        return FALSE;
      DefWindowProcA(dialog, message, wparam, lparam);
      SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<INT_PTR>(GetStockObject(NULL_BRUSH));
    }
    case WM_DESTROY:
      // The system frees the region it owns when it is replaced by none.
      SetWindowRgn(dialog, nullptr, FALSE);
      return TRUE;
  }
  return FALSE;
}

}  // namespace App
