// The end-to-end driver: runs the real program under Wine as a person would.
// It starts morvane_demo, sets the launcher's controls and presses Go !, waits
// for the show's window, grabs frames from the X server, takes any message
// box of the program as a failure (reported and closed), presses Escape or
// lets the show end, and checks what the run left.
//   show_driver FOLDER [--windowed] [--no-music] [--aspect N] [--escape-at S]
//               [--check] [--check-frames]
// FOLDER (a Unix path) receives the frames (frame_NNN.bmp), "perf.bmp" and
// the program's log (morvane.log). The exit status is 0 when every check held.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/launch/launcher_choices.h"
#include "app/resource_ids.h"
#include "app/show_driver/x11_grab.h"

using ShowDriver::TFrame;

namespace {

const char* const kProgram = "morvane_demo.exe.so";
const char* const kLauncherCaption = "Morvane by falkentrop 2007";
const char* const kShowClass = "DX9App";
// Limits of the run, in milliseconds.
struct TTimes {
  DWORD launcher = 30000;   // program start to the launcher
  DWORD window = 60000;     // Go ! to the show's window
  DWORD show = 150000;      // the window to the program's end (start-up included)
  DWORD grabPeriod = 1000;  // between two frames
};
const TTimes kTimes;

struct TOptions {
  std::string folder;
  bool windowed = false;
  bool music = true;
  int aspect = 0;
  double escapeAt = -1;      // seconds after the window appeared; < 0: let the show end
  bool check = false;        // the run: no box, the log's lines, perf.bmp, the end
  bool checkFrames = false;  // and the frames' pixels
};

int g_failures = 0;
void fail(const std::string& what) {
  std::printf("FAILED: %s\n", what.c_str());
  std::fflush(stdout);
  ++g_failures;
}
void note(const std::string& what) {
  std::printf("%s\n", what.c_str());
  std::fflush(stdout);
}

std::string windowsPath(const std::string& unixPath) { return "Z:" + unixPath; }

// Every visible dialog-class window of the process but the program's own
// dialogs: a message box. Its caption and text are reported, then it is closed.
struct TBoxScan {
  DWORD process;
  int found = 0;
};
BOOL CALLBACK closeBox(HWND window, LPARAM param) {
  TBoxScan& scan = *reinterpret_cast<TBoxScan*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  char cls[64] = {}, caption[256] = {};
  GetClassNameA(window, cls, sizeof(cls));
  GetWindowTextA(window, caption, sizeof(caption));
  if (pid != scan.process || std::strcmp(cls, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  if (std::strcmp(caption, kLauncherCaption) == 0 || caption[0] == 0) return TRUE;  // launcher, loading dialog
  std::string text;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char part[1024] = {}, childClass[32] = {};
    GetClassNameA(child, childClass, sizeof(childClass));
    if (lstrcmpiA(childClass, "Static") == 0 && GetWindowTextA(child, part, sizeof(part)) > 0) text += part;
  }
  fail(std::string("message box \"") + caption + "\": " + text);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  PostMessageA(window, WM_CLOSE, 0, 0);
  ++scan.found;
  return TRUE;
}
int closeBoxes(DWORD process) {
  TBoxScan scan{process};
  EnumWindows(closeBox, reinterpret_cast<LPARAM>(&scan));
  return scan.found;
}

HWND waitForWindow(const char* cls, const char* caption, HANDLE process, DWORD pid, DWORD limit) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < limit) {
    if (HWND w = FindWindowA(cls, caption)) return w;
    closeBoxes(pid);
    if (WaitForSingleObject(process, 100) == WAIT_OBJECT_0) return nullptr;
  }
  return nullptr;
}

void setCheck(HWND dialog, int id, bool on) {
  HWND box = GetDlgItem(dialog, id);
  SendMessageA(box, BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(box));
}

// The client area of the show's window on the screen.
bool grabWindow(HWND window, TFrame& frame) {
  RECT client;
  if (!GetClientRect(window, &client)) return false;
  POINT origin = {0, 0};
  ClientToScreen(window, &origin);
  const int w = client.right - client.left, h = client.bottom - client.top;
  if (w <= 0 || h <= 0) return false;
  return ShowDriver::grabScreen(origin.x, origin.y, w, h, frame);
}

std::string readFile(const std::string& unixPath) {
  std::string text;
  if (std::FILE* f = std::fopen(unixPath.c_str(), "rb")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  return text;
}

bool closeTo(uint32_t pixel, uint32_t rgb, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((pixel >> shift) & 0xff) - static_cast<int>((rgb >> shift) & 0xff)) > tolerance)
      return false;
  return true;
}

// The sample show's clear colour: red 24, green 48, blue rising with the date.
bool isBackground(uint32_t pixel) {
  const int r = (pixel >> 16) & 0xff, g = (pixel >> 8) & 0xff, b = pixel & 0xff;
  return std::abs(r - 24) <= 12 && std::abs(g - 48) <= 12 && b >= 30 && b <= 235;
}

struct TGrab {
  DWORD at;  // ms after the window appeared
  TFrame frame;
};

void checkFrames(const std::vector<TGrab>& grabs) {
  int shown = 0;
  for (const TGrab& g : grabs) {
    const TFrame& f = g.frame;
    if (f.width < 8 || f.height < 8) continue;
    const bool corners = isBackground(f.at(1, 1)) && isBackground(f.at(f.width - 2, f.height - 2));
    if (corners) ++shown;
    note("frame at " + std::to_string(g.at) + " ms: corner " + std::to_string(f.at(1, 1)) + (corners ? " (show)" : ""));
  }
  if (shown < 2) fail("fewer than two frames show the clear colour at their corners");
  // Two dates of the show give two different pictures.
  bool differ = false;
  for (size_t i = 0; i < grabs.size() && !differ; ++i)
    for (size_t j = i + 1; j < grabs.size() && !differ; ++j)
      differ = grabs[i].frame.width == grabs[j].frame.width && isBackground(grabs[i].frame.at(1, 1)) &&
               isBackground(grabs[j].frame.at(1, 1)) && !closeTo(grabs[i].frame.at(1, 1), grabs[j].frame.at(1, 1), 2);
  if (!differ) fail("no two frames of different dates differ");
}

bool parse(int argc, char** argv, TOptions& o) {
  if (argc < 2) return false;
  o.folder = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--windowed")
      o.windowed = true;
    else if (a == "--no-music")
      o.music = false;
    else if (a == "--check")
      o.check = true;
    else if (a == "--check-frames")
      o.check = o.checkFrames = true;
    else if (a == "--aspect" && i + 1 < argc)
      o.aspect = std::atoi(argv[++i]);
    else if (a == "--escape-at" && i + 1 < argc)
      o.escapeAt = std::atof(argv[++i]);
    else
      return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TOptions o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: show_driver FOLDER [--windowed] [--no-music] [--aspect N] [--escape-at S] [--check] "
                 "[--check-frames]\n");
    return 2;
  }
  if (!ShowDriver::makeFolders(o.folder)) fail("cannot make " + o.folder);
  const std::string logPath = o.folder + "/morvane.log";
  DeleteFileA("perf.bmp");

  // The program inherits the driver's standard error, which goes to the log
  // in the folder from here on (the debug log is mirrored there).
  if (!ShowDriver::redirectStandardError(logPath)) fail("cannot write " + logPath);
  STARTUPINFOA startup = {sizeof(startup)};
  PROCESS_INFORMATION process = {};
  char commandLine[] = "morvane_demo.exe";
  if (!CreateProcessA(kProgram, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    fail("cannot start " + std::string(kProgram));
    return 1;
  }
  const DWORD pid = process.dwProcessId;

  HWND launcher = waitForWindow("#32770", kLauncherCaption, process.hProcess, pid, kTimes.launcher);
  if (!launcher) {
    fail("no launcher");
  } else {
    note("launcher found");
    setCheck(launcher, IDC_FULLSCREEN, !o.windowed);
    setCheck(launcher, IDC_MUSIC, o.music);
    SendDlgItemMessageA(launcher, IDC_ASPECT, CB_SETCURSEL, static_cast<WPARAM>(o.aspect), 0);
    PostMessageA(launcher, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(launcher, IDOK)));
  }

  HWND show = launcher ? waitForWindow(kShowClass, App::kProgramTitle, process.hProcess, pid, kTimes.window) : nullptr;
  std::vector<TGrab> grabs;
  if (launcher && !show) fail("no show window");
  if (show) {
    note("show window found");
    const DWORD start = GetTickCount();
    DWORD nextGrab = 500;
    bool escaped = false;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT && GetTickCount() - start < kTimes.show) {
      const DWORD now = GetTickCount() - start;
      closeBoxes(pid);
      // Without a window manager nothing gives the show's window the
      // activation back once it lost it, and an inactive show waits for
      // messages: the driver tells it that it is active, as a click would.
      if (GetForegroundWindow() != show) PostMessageA(show, WM_ACTIVATE, WA_ACTIVE, 0);
      if (now >= nextGrab && IsWindow(show)) {
        TGrab g{now, {}};
        if (grabWindow(show, g.frame)) {
          char name[64];
          std::snprintf(name, sizeof(name), "/frame_%03zu.bmp", grabs.size());
          ShowDriver::saveBmp(o.folder + name, g.frame);
          grabs.push_back(std::move(g));
        }
        nextGrab += kTimes.grabPeriod;
      }
      if (o.escapeAt >= 0 && !escaped && now >= static_cast<DWORD>(o.escapeAt * 1000)) {
        note("Escape at " + std::to_string(now) + " ms");
        PostMessageA(show, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        escaped = true;
      }
    }
  }
  if (WaitForSingleObject(process.hProcess, 30000) != WAIT_OBJECT_0) {
    fail("the program did not end");
    closeBoxes(pid);
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  note("program exit code " + std::to_string(code));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CopyFileA("perf.bmp", windowsPath(o.folder + "/perf.bmp").c_str(), FALSE);
  note(std::to_string(grabs.size()) + " frames in " + o.folder);

  if (o.check) {
    const std::string text = readFile(logPath);
    for (const char* line : {"Starting demo", "*** Lua used memory"})
      if (text.find(line) == std::string::npos) fail(std::string("the log lacks \"") + line + "\"");
    int w = 0, h = 0;
    if (!ShowDriver::readBmpSize(o.folder + "/perf.bmp", w, h) || w != 256 || h != 128)
      fail("perf.bmp is not 256 x 128 (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    if (o.checkFrames) checkFrames(grabs);
  }
  std::printf("%d passed, %d failed\n", g_failures == 0 ? 1 : 0, g_failures);
  return g_failures == 0 ? 0 : 1;
}
