// The launcher and loading dialogs, created modeless from the program's
// resources and driven by messages, their sequence at the program's start,
// and window regions of hand-made pictures.
#include <windows.h>
#include <commctrl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/dialogs_win32.h"
#include "app/launch/launcher_choices.h"
#include "app/resource_ids.h"
#include "tests/wine_check.h"
#include "tests/wine_child.h"

using WineCheck::check;

namespace {

std::vector<std::string> g_warnings;
void recordWarning(HWND, const std::string& text) { g_warnings.push_back(text); }

std::string comboText(HWND dialog, int id, int index) {
  char text[64] = {};
  SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text));
  return text;
}
std::string listText(HWND dialog, int id, int index) {
  char text[64] = {};
  SendDlgItemMessageA(dialog, id, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text));
  return text;
}
LRESULT send(HWND dialog, int id, UINT message, WPARAM w = 0, LPARAM l = 0) {
  return SendDlgItemMessageA(dialog, id, message, w, l);
}
void command(HWND dialog, int id, int code = BN_CLICKED) {
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

HWND openLauncher() {
  App::g_launcherChoices = App::TLauncherChoices();
  return CreateDialogParamA(App::g_instance, MAKEINTRESOURCEA(IDD_LAUNCHER), nullptr, App::launcherDialogProc, 0);
}

void launcherFirstState() {
  HWND d = openLauncher();
  if (!check(d != nullptr, "the launcher is created from its resources")) return;
  std::string aspects;
  for (int i = 0; i < send(d, IDC_ASPECT, CB_GETCOUNT); ++i) aspects += comboText(d, IDC_ASPECT, i) + "|";
  check(aspects == "Auto|4/3|16/9|16/10|15/10|", "aspect lines: " + aspects);
  check(send(d, IDC_ASPECT, CB_GETCURSEL) == 0, "Auto is selected");
  const LRESULT sel = send(d, IDC_RESOLUTIONS, LB_GETCURSEL);
  check(sel != LB_ERR && listText(d, IDC_RESOLUTIONS, static_cast<int>(sel)) == "1024 x 768", "1024 x 768 is selected");
  check(send(d, IDC_RESOLUTIONS, LB_GETTOPINDEX) == sel, "and is the list's top line");
  check(IsDlgButtonChecked(d, IDC_FULLSCREEN) == BST_CHECKED && IsDlgButtonChecked(d, IDC_MUSIC) == BST_CHECKED,
        "Fullscreen and Music are ticked");
  const std::vector<uint32_t>& types = App::g_launcherChoices.multiSampleTypes;
  bool same =
      static_cast<size_t>(send(d, IDC_MULTISAMPLE, CB_GETCOUNT)) == types.size() && !types.empty() && types[0] == 0;
  std::string names;
  for (size_t i = 0; same && i < types.size(); ++i) {
    names += comboText(d, IDC_MULTISAMPLE, static_cast<int>(i)) + "|";
    same = comboText(d, IDC_MULTISAMPLE, static_cast<int>(i)) == App::multisampleName(types[i]);
  }
  check(same && comboText(d, IDC_MULTISAMPLE, 0) == "None",
        "multisample lines are the backend's counts, None first: " + names);
  check(types.size() >= 2 && types[1] == 4, "the backend offers 4 samples");
  check(send(d, IDC_MULTISAMPLE, CB_GETCURSEL) == 0, "None is selected");
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  check(GetWindowRgn(d, region) != ERROR, "the picture's region shapes the window");
  RECT box;
  GetRgnBox(region, &box);
  check(box.left >= 0 && box.right > 500 && box.bottom > 400, "the region covers the picture");
  DeleteObject(region);
  DestroyWindow(d);
}

void goWritesTheConfiguration() {
  const char* const aspectLines[] = {"aspectRatio = fullScreenWidth / fullScreenHeight\n",
                                     "aspectRatio = 4 / 3\n",
                                     "aspectRatio = 16 / 9\n",
                                     "aspectRatio = 16 / 10\n",
                                     "aspectRatio = 15 / 10\n",
                                     ""};
  for (int aspect = 0; aspect <= 5; ++aspect) {
    const bool music = aspect % 2 == 0;
    HWND d = openLauncher();
    send(d, IDC_ASPECT, CB_SETCURSEL, aspect == 5 ? static_cast<WPARAM>(-1) : aspect);
    if (!music) CheckDlgButton(d, IDC_MUSIC, BST_UNCHECKED);
    command(d, IDOK);
    const std::string m = music ? "true" : "false";
    const std::string expected =
        "windowWidth = 800\nwindowHeight = 600\nmultiSampleCount = 0\nfullScreenWidth = 1024\n"
        "fullScreenHeight = 768\nfullscreen = true\nmusicOn = " +
        m + "\nsoundEnabled = " + m + "\nwriteShaderCache = false\n" + aspectLines[aspect] +
        "PixelShaderModel=\"2_0\"\n";
    check(App::lastDialogResult() == IDOK, "Go ! ends with IDOK");
    check(App::buildConfigText(App::g_launcherChoices) == expected,
          "configuration of aspect " + std::to_string(aspect));
    DestroyWindow(d);
  }
}

void multisampleRefillAndSelection() {
  HWND d = openLauncher();
  App::TLauncherChoices& c = App::g_launcherChoices;
  const std::vector<uint32_t> types = c.multiSampleTypes;
  // A count the list does not hold drops to the next lower one on a refill.
  for (uint32_t asked : {16u, 4u, 3u, 0u}) {
    c.multiSampleCount = asked;
    command(d, IDC_FULLSCREEN);
    const uint32_t got = c.multiSampleCount;
    bool lowerOrEqual = got <= asked;
    for (uint32_t t : c.multiSampleTypes) lowerOrEqual = lowerOrEqual && !(t > got && t <= asked);
    const LRESULT sel = send(d, IDC_MULTISAMPLE, CB_GETCURSEL);
    check(lowerOrEqual && sel >= 0 && c.multiSampleTypes[sel] == got,
          "refill keeps or lowers " + std::to_string(asked) + " to " + std::to_string(got));
  }
  // Choosing a line sets the count; no selection (CB_ERR) leaves it.
  if (types.size() >= 2) {
    send(d, IDC_MULTISAMPLE, CB_SETCURSEL, 1);
    command(d, IDC_MULTISAMPLE, CBN_SELCHANGE);
    check(c.multiSampleCount == types[1], "a chosen line sets the count");
    send(d, IDC_MULTISAMPLE, CB_SETCURSEL, static_cast<WPARAM>(-1));
    command(d, IDC_MULTISAMPLE, CBN_SELCHANGE);
    check(c.multiSampleCount == types[1], "no selection keeps the count");
  }
  send(d, IDC_RESOLUTIONS, LB_SETCURSEL, 0);
  command(d, IDC_RESOLUTIONS, LBN_SELCHANGE);
  check(!c.multiSampleTypes.empty() && c.multiSampleTypes[0] == 0, "a resolution change refills the list");
  DestroyWindow(d);
}

void dragStripAndEndings() {
  HWND d = openLauncher();
  RECT strip;
  GetWindowRect(GetDlgItem(d, IDC_DRAG_STRIP), &strip);
  struct Point {
    LONG x, y;
    bool caption;
  };
  const Point points[] = {{strip.left, strip.top, true},
                          {strip.right, strip.bottom, true},
                          {(strip.left + strip.right) / 2, (strip.top + strip.bottom) / 2, true},
                          {strip.right + 1, strip.bottom, false},
                          {strip.left, strip.bottom + 1, false},
                          {strip.left - 1, strip.top, false},
                          {strip.left, strip.top + 60, false}};
  for (const Point& p : points) {
    const LRESULT hit = SendMessageA(d, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
    check((hit == HTCAPTION) == p.caption,
          "hit test at " + std::to_string(p.x) + "," + std::to_string(p.y) + ": " + std::to_string(hit));
  }
  command(d, IDC_CLOSE);
  check(App::lastDialogResult() == IDCANCEL, "X ends with IDCANCEL");
  DestroyWindow(d);
  d = openLauncher();
  command(d, IDOK);
  command(d, IDCANCEL);
  check(App::lastDialogResult() == IDCANCEL, "Quit ends with IDCANCEL");
  DestroyWindow(d);
}

// A DIB section of the picture (rows top first, '#' opaque), stored bottom-up
// or top-down at the given depth.
HBITMAP makeDib(const std::vector<std::string>& rows, bool bottomUp, int bits) {
  BITMAPINFO info = {};
  const int w = static_cast<int>(rows[0].size()), h = static_cast<int>(rows.size());
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = bottomUp ? h : -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = static_cast<WORD>(bits);
  info.bmiHeader.biCompression = BI_RGB;
  void* bitsOut = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bitsOut, nullptr, 0);
  if (!bitmap) return nullptr;
  const int stride = ((w * bits + 31) / 32) * 4;
  BYTE* base = static_cast<BYTE*>(bitsOut);
  for (int y = 0; y < h; ++y) {
    BYTE* row = base + (bottomUp ? h - 1 - y : y) * stride;
    for (int x = 0; x < w; ++x) {
      BYTE* px = row + x * bits / 8;
      px[0] = px[1] = px[2] = 0x80;
      if (bits == 32) px[3] = rows[y][x] == '#' ? 255 : 0;
    }
  }
  return bitmap;
}

void regionsOfHandMadePictures() {
  const std::vector<std::string> picture = {"##......", "##...###", "........", ".#.#.#.#"};
  for (bool bottomUp : {true, false}) {
    HBITMAP bitmap = makeDib(picture, bottomUp, 32);
    HRGN region = nullptr;
    const bool made = App::createRegionFromDib(bitmap, region, 254);
    bool same = made;
    for (int y = 0; same && y < 4; ++y)
      for (int x = 0; x < 8; ++x) same = same && (PtInRegion(region, x, y) != 0) == (picture[y][x] == '#');
    check(same, std::string("region of a ") + (bottomUp ? "bottom-up" : "top-down") + " picture");
    if (region) DeleteObject(region);
    DeleteObject(bitmap);
  }
  // A checkerboard of 3 000 one-pixel runs: more than one batch of rectangles.
  std::vector<std::string> board(60, std::string(100, '.'));
  for (int y = 0; y < 60; ++y)
    for (int x = (y % 2); x < 100; x += 2) board[y][x] = '#';
  HBITMAP bitmap = makeDib(board, true, 32);
  HRGN region = nullptr;
  bool same = App::createRegionFromDib(bitmap, region, 254);
  for (int y = 0; same && y < 60; ++y)
    for (int x = 0; x < 100; ++x) same = same && (PtInRegion(region, x, y) != 0) == (board[y][x] == '#');
  check(same, "region of 3000 runs");
  if (region) DeleteObject(region);
  DeleteObject(bitmap);
  // No alpha channel: no region.
  bitmap = makeDib(picture, true, 24);
  region = reinterpret_cast<HRGN>(1);
  check(!App::createRegionFromDib(bitmap, region, 254) && region == nullptr, "a 24-bit picture gives no region");
  DeleteObject(bitmap);
}

// Runs the loading dialog modeless in folder until it ends.
INT_PTR runLoading(const std::string& folder, std::map<std::string, size_t>& files) {
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA(folder.c_str());
  App::TMemoryFileSink sink = [&](const std::string& name, std::vector<unsigned char>& bytes) {
    files[name] = bytes.size();
  };
  App::endDialogWith(nullptr, 0);
  HWND d = CreateDialogParamA(App::g_instance, MAKEINTRESOURCEA(IDD_LOADING), nullptr, App::loadingDialogProc,
                              reinterpret_cast<LPARAM>(&sink));
  SendMessageA(d, WM_CLOSE, 0, 0);
  const bool stillThere = IsWindow(d) && App::lastDialogResult() == 0;
  const DWORD start = GetTickCount();
  MSG msg;
  while (App::lastDialogResult() == 0 && GetTickCount() - start < 20000) {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (!IsDialogMessageA(d, &msg)) DispatchMessageA(&msg);
    }
    Sleep(5);
  }
  check(stillThere, "closing the loading dialog does nothing");
  DestroyWindow(d);
  SetCurrentDirectoryA(previous);
  return App::lastDialogResult();
}

void loadingDialog(const std::string& data) {
  std::map<std::string, size_t> files;
  g_warnings.clear();
  check(runLoading(data + "\\ok", files) == IDOK && g_warnings.empty(), "a good archive ends with IDOK");
  check(files.size() == 2 && files["one.txt"] == 4 && files["Two.lua"] == 20000, "its entries reach the sink");
  files.clear();
  check(runLoading(data + "\\missing", files) == IDCANCEL && g_warnings.size() == 1 &&
            g_warnings[0] == "Couldn't find demo.packed",
        "a missing archive: " + (g_warnings.empty() ? std::string() : g_warnings[0]));
  g_warnings.clear();
  check(runLoading(data + "\\bad", files) == IDCANCEL && g_warnings.size() == 1 &&
            g_warnings[0] == "Unable to decode packed file demo.packed",
        "a damaged archive: " + (g_warnings.empty() ? std::string() : g_warnings[0]));
  check(files.empty(), "nothing of a damaged archive is handed on");
}

// A dialog resource the program does not hold: the system cannot show it.
constexpr int kNoSuchDialog = 4321;
// The button the launcher of the start's sequence is pressed at once it is shown (0: none).
int g_launcherPress = 0;
INT_PTR CALLBACK pressedLauncher(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  const INT_PTR result = App::launcherDialogProc(dialog, message, wparam, lparam);
  if (message == WM_INITDIALOG && g_launcherPress != 0)
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(g_launcherPress, BN_CLICKED), 0);
  return result;
}

// Runs the start's sequence in folder with the given launcher press and dialog resources; what
// it wrote to the log (standard error) comes back in log.
int runStart(const std::string& folder, int press, int launcherId, int loadingId, bool& ran, std::string& log) {
  char previous[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, previous);
  SetCurrentDirectoryA(folder.c_str());
  const char* const logName = "start_dialogs.log";
  std::fflush(stderr);
  const int saved = dup(2);
  const int file = open(logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(file, 2);
  g_launcherPress = press;
  const App::TStartDialog launcher = {"the launcher", launcherId, pressedLauncher};
  const App::TStartDialog loading = {"the loading dialog", loadingId, App::loadingDialogProc};
  ran = false;
  const App::TMemoryFileSink sink = [](const std::string&, std::vector<unsigned char>&) {};
  const int code = App::runStartDialogs(App::g_instance, launcher, loading, sink, [&] { ran = true; });
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  close(file);
  log = WineChild::readFile(logName);
  std::remove(logName);
  SetCurrentDirectoryA(previous);
  return code;
}

// The system's own text of a resource it cannot find (it has no inserts).
std::string resourceNotFoundText() {
  char text[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND, 0,
                 text, sizeof(text), nullptr);
  std::string message = text;
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

// The start's endings: a dialog the system cannot show is a failure with its line and the
// failure's exit code; the person's Quit, X or a failed loading end with 0 and no such line.
void startSequence(const std::string& data) {
  struct Case {
    const char* what;
    const char* folder;
    int press, launcherId, loadingId;
    int code;
    const char* failedDialog;  // named by the failure's line; null: no such line
    bool told;                 // a warning box told the person
    bool ran;
  };
  const Case cases[] = {
      {"a launcher the system cannot show", "ok", 0, kNoSuchDialog, IDD_LOADING, App::kStartFailedExitCode,
       "the launcher", false, false},
      {"Quit", "ok", IDCANCEL, IDD_LAUNCHER, IDD_LOADING, 0, nullptr, false, false},
      {"X", "ok", IDC_CLOSE, IDD_LAUNCHER, IDD_LOADING, 0, nullptr, false, false},
      {"a loading dialog the system cannot show", "ok", IDOK, IDD_LAUNCHER, kNoSuchDialog, App::kStartFailedExitCode,
       "the loading dialog", false, false},
      {"a loading that fails (no archive)", "missing", IDOK, IDD_LAUNCHER, IDD_LOADING, 0, nullptr, true, false},
      {"Go ! and a loaded archive", "ok", IDOK, IDD_LAUNCHER, IDD_LOADING, 0, nullptr, false, true},
  };
  const std::string notFound = resourceNotFoundText();
  check(!notFound.empty(), "the system has a text for a resource it cannot find: " + notFound);
  for (const Case& c : cases) {
    g_warnings.clear();
    bool ran = false;
    std::string log;
    const int code = runStart(data + "\\" + c.folder, c.press, c.launcherId, c.loadingId, ran, log);
    if (c.failedDialog) {
      const std::string line = std::string("*** Start failed: ") + c.failedDialog + " could not be shown: error " +
                               std::to_string(ERROR_RESOURCE_NAME_NOT_FOUND) + " (" + notFound + ")\n";
      check(log.find(line) != std::string::npos && log.find('%') == std::string::npos,
            std::string(c.what) + ": the line names it and the system's error: " + log);
    } else {
      check(log.find("*** Start failed") == std::string::npos, std::string(c.what) + ": no failure line: " + log);
    }
    check(code == c.code && ran == c.ran && g_warnings.size() == (c.told ? 1u : 0u),
          std::string(c.what) + ": exit code " + std::to_string(code) + (ran ? ", ran" : ", not run") + ", " +
              std::to_string(g_warnings.size()) + " warnings");
  }
  g_warnings.clear();
}

}  // namespace

int main(int argc, char** argv) {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  App::loadIcons(GetModuleHandleA(nullptr));
  App::setWarningSink(recordWarning);
  launcherFirstState();
  goWritesTheConfiguration();
  multisampleRefillAndSelection();
  dragStripAndEndings();
  regionsOfHandMadePictures();
  if (argc > 1) loadingDialog(argv[1]);
  if (argc > 1) startSequence(argv[1]);
  check(g_warnings.empty() || argc > 1, "no warning was shown");
  return WineCheck::finish();
}
