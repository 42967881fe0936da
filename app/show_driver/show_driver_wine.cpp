// The end-to-end driver: runs the real program under Wine as a person would.
// It starts morvane_demo, sets the launcher's controls and presses Go !, waits
// for the show's window, grabs frames from the X server, takes any message
// box of the program as a failure (reported once and closed), presses Escape
// or lets the show end, and checks what the run left.
//   show_driver FOLDER [--dir SHOW] [--windowed] [--no-music] [--aspect N]
//               [--escape-at S] [--escape-key-at S] [--expect-box TEXT] [--box-time S] [--check] [--check-frames]
//               [--music-capture CAPTURE REFERENCE] [--kill-at S] [--minimise-at S FOR]
//               [--nothing-made-in-show] [--fault-at S] [--expect-crash CODE TEXT] [--escape-key-on-log TEXT]
//               [--box-key-escape]
// FOLDER (a Unix path) receives the frames (frame_NNN.bmp), "perf.bmp" and
// the program's log (morvane.log). The program runs in SHOW (a Unix path;
// default the driver's own folder), where it finds demo.packed and the show's
// files on disk and writes perf.bmp. --escape-at posts Escape's key message
// to the show's window; --escape-key-at presses Escape through the system's
// input instead, as a person does (the key's state changes at once, also
// while the window's thread reads no message); --escape-key-on-log presses it
// so once the program's log holds TEXT (a line the show logs where Escape is
// to meet it: the start-up's length varies with the machine's load). After Escape the program must
// end within kTimes.afterEscape. With --expect-box, exactly one message box whose text
// holds TEXT is the run's due (any other box still fails). A box stays on the
// screen for kTimes.boxShown, as a person reading it fast would (--box-time: S
// seconds, as one reading it slowly; --box-key-escape: the first is then
// answered by Escape pressed as a key, as a person dismissing it). --check and
// --check-frames fit the sample show (its log lines, its 256 x 128 graph, its
// pictures). With --music-capture, the sound the program played into an ALSA
// file sink (CAPTURE, Unix path) must match REFERENCE, a raw 16-bit stereo
// decode of the music. Every run must end with the program's shutdown (its
// closing log lines, then the end mark the driver named for the run; no
// failed close of the driver) and exit code 0: a program that ended otherwise
// crashed.
// --kill-at ends the program from outside S seconds after its show started
// (its log's start line; the start-up's length varies with the machine's
// load), with exit code 0, as a silent crash would; the run then fails.
// A driver that ends early never leaves the program running. The exit status
// is 0 when every check held. A program that cannot be started is reported
// with the path tried and the system's error code.
// With --minimise-at, the show's window is minimised S seconds after it
// appeared and restored FOR seconds later. With --nothing-made-in-show, the
// log must show no shader, texture, buffer or occlusion query made, and no
// texture uploaded, once the show's frames have begun: what the show uses is
// made by its start; and no first draw in the show (a texture's, or a pixel
// shader's with a kind of image or target) may stall it in a run and at the
// same draw in its rerun (first_draw_check.h).
// --fault-at makes the program's main thread fault S seconds after the window
// appeared, as a wild jump would (it continues at address 0): the run then
// passes only when the program ends with the fault's code and a "*** Crash"
// line naming the main thread in its log, instead of its shutdown.
// --expect-crash passes the run only when the program ends by itself with
// exit code CODE (hexadecimal) and a log line holding TEXT, instead of its
// shutdown (a program that cannot end its shutdown ends so).
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/device_event_lines.h"
#include "app/end_mark.h"
#include "app/launch/launcher_choices.h"
#include "app/resource_ids.h"
#include "app/show_driver/first_draw_check.h"
#include "app/show_driver/music_match.h"
#include "app/show_driver/thread_jump_win32.h"
#include "app/show_driver/x11_grab.h"
#include "app/system_error_text_win32.h"
#include "driver3d/device_made_line.h"
#include "util/tool_args.h"

using ShowDriver::TFrame;

namespace {

const char* const kProgram = "morvane_demo.exe.so";
const char* const kLauncherCaption = "Morvane by falkentrop 2007";
const char* const kShowClass = "DX9App";
// Limits of the run, in milliseconds.
struct TTimes {
  DWORD launcher = 30000;     // program start to the launcher
  DWORD window = 60000;       // Go ! to the show's window
  DWORD show = 150000;        // the window to the program's end (start-up included)
  DWORD grabPeriod = 1000;    // between two frames
  DWORD afterEscape = 30000;  // Escape to the program's end (the rest of the start-up included)
  DWORD boxShown = 300;       // a message box's time on the screen
  DWORD keyHeld = 150;        // a key pressed through the system's input, down to up
  DWORD startAgain = 1000;    // a start the system lost to the next attempt
};
const TTimes kTimes;
// The most objects made in the show that a --nothing-made-in-show failure names.
const size_t kMadeObjectsListed = 12;
// The last lines of the log shown for a program still running long after Escape.
const int kOverrunLogLines = 15;
// The most starts of the program that the system may lose before it runs (see startProgram).
const int kStartAttempts = 3;

struct TOptions {
  std::string folder;
  std::string dir;  // the program's working folder (Unix path); "" the driver's
  bool windowed = false;
  bool music = true;
  int aspect = 0;
  double escapeAt = -1;              // seconds after the window appeared; < 0: let the show end
  bool escapeAsKey = false;          // Escape pressed through the system's input, not posted
  std::string escapeOnLog;           // Escape pressed as a key once the log holds it; "" never
  double minimiseAt = -1;            // seconds after the window appeared; < 0: never minimised
  double minimiseFor = 0;            // seconds until it is restored
  std::string expectBox;             // text of the one box the run must show; "" none
  DWORD boxShown = kTimes.boxShown;  // ms a box stays on the screen
  bool check = false;                // the run: no box, the log's lines, perf.bmp, the end
  bool checkFrames = false;          // and the frames' pixels
  std::string capture;               // the ALSA file sink's capture (Unix path), checked
  std::string reference;             // against this decode of the music (raw 16-bit stereo)
  double killAt = -1;                // seconds after the window appeared; < 0: never
  bool nothingMadeInShow = false;
  double faultAt = -1;    // seconds after the window appeared; < 0: never
  DWORD crashCode = 0;    // --expect-crash: the due exit code
  std::string crashLine;  // and the due log line's text; "" the shutdown is due
};

// The line of a program ended by a fault on its main thread (--fault-at): an
// access violation at address 0.
const char* const kMainThreadCrash = "*** Crash: exception C0000005 at address 0x0 on the main thread";

// The first and the last line the program's shutdown writes to its log (the
// last is also written at start-up), and the line of a close that failed. A
// show can write these lines itself: the run's end mark (app/end_mark.h),
// which the program writes after them as it ends, ties them to its end.
const char* const kShutdownFirst = "*** Lua used memory";
const char* const kShutdownLast = "VidMem = ";
const char* const kFailedClose = "Closing the driver failed";

// A fresh mark for this run, unknown to the show (the program's environment
// is out of a show's reach).
std::string makeEndMark() {
  uint64_t bits = 0;
  std::FILE* random = std::fopen("/dev/urandom", "rb");
  if (!random || std::fread(&bits, sizeof(bits), 1, random) != 1) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    bits = static_cast<uint64_t>(counter.QuadPart) * 0x9E3779B97F4A7C15ull ^ GetCurrentProcessId();
  }
  if (random) std::fclose(random);
  char text[17];
  std::snprintf(text, sizeof(text), "%016llx", static_cast<unsigned long long>(bits));
  return text;
}

// The program while it may still run: a driver that ends early (an X error
// in a grab once ended it through Xlib's exit) ends it too.
HANDLE g_program = nullptr;
void endProgramLeftRunning() {
  if (g_program && WaitForSingleObject(g_program, 0) == WAIT_TIMEOUT) TerminateProcess(g_program, 1);
}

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
// dialogs: a message box. Its caption and text are reported when it is first
// seen; it is left up for g_boxShown, as a person reading it would, then
// closed. Later scans see it again until the program has taken the closing
// messages: each box is reported once, for as long as it exists.
std::map<HWND, DWORD> g_boxesSeen;  // -> when it was first seen
int g_expectedBoxes = 0;            // boxes whose text held --expect-box's text
std::string g_expectBox;
DWORD g_boxShown = kTimes.boxShown;
// --box-key-escape: the first box is answered by Escape pressed as a key.
bool g_boxKeyEscape = false;
void pressKey(HWND window, WORD key);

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
  const auto seen = g_boxesSeen.emplace(window, GetTickCount());
  if (!seen.second) {  // reported already
    if (GetTickCount() - seen.first->second >= g_boxShown) {
      if (g_boxKeyEscape) {
        g_boxKeyEscape = false;
        note("the box answered with Escape");
        pressKey(window, VK_ESCAPE);
      } else {
        PostMessageA(window, WM_COMMAND, IDOK, 0);
        PostMessageA(window, WM_CLOSE, 0, 0);
      }
    }
    return TRUE;
  }
  std::string text;
  for (HWND child = GetWindow(window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    char part[1024] = {}, childClass[32] = {};
    GetClassNameA(child, childClass, sizeof(childClass));
    if (lstrcmpiA(childClass, "Static") == 0 && GetWindowTextA(child, part, sizeof(part)) > 0) text += part;
  }
  const std::string report = std::string("message box \"") + caption + "\": " + text;
  if (!g_expectBox.empty() && text.find(g_expectBox) != std::string::npos) {
    note("expected " + report);
    ++g_expectedBoxes;
  } else {
    fail(report);
  }
  ++scan.found;
  return TRUE;
}
int closeBoxes(DWORD process) {
  // A handle whose box is gone may come back as a new window.
  for (auto it = g_boxesSeen.begin(); it != g_boxesSeen.end();)
    it = IsWindow(it->first) ? std::next(it) : g_boxesSeen.erase(it);
  TBoxScan scan{process};
  EnumWindows(closeBox, reinterpret_cast<LPARAM>(&scan));
  return scan.found;
}

// The launcher exists before its WM_INITDIALOG has set its controls' first
// state (that handler creates a driver and may take messages meanwhile): a
// control set before then would be set back. The dialog is shown only once
// the handler returned.
bool waitUntilShown(HWND window, HANDLE process, DWORD limit) {
  const DWORD start = GetTickCount();
  while (!IsWindowVisible(window)) {
    if (GetTickCount() - start >= limit || WaitForSingleObject(process, 50) == WAIT_OBJECT_0) return false;
  }
  return true;
}

// A window of the program's own process: runs of one Wine prefix share its
// window list, so a window of an earlier program still ending is not this one.
HWND findWindowOf(const char* cls, const char* caption, DWORD pid) {
  for (HWND w = FindWindowExA(nullptr, nullptr, cls, caption); w; w = FindWindowExA(nullptr, w, cls, caption)) {
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner == pid) return w;
  }
  return nullptr;
}

HWND waitForWindow(const char* cls, const char* caption, HANDLE process, DWORD pid, DWORD limit) {
  const DWORD start = GetTickCount();
  while (GetTickCount() - start < limit) {
    if (HWND w = findWindowOf(cls, caption, pid)) return w;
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

// The last lines of the log, if it has any.
void noteLogEnd(const std::string& logPath) {
  const std::string log = readFile(logPath);
  if (log.empty()) return;
  size_t from = log.size();
  for (int lines = 0; lines <= kOverrunLogLines && from > 0; ++lines) from = log.rfind('\n', from - 1);
  note("the log ends with:\n" + log.substr(from == std::string::npos ? 0 : from + 1));
}

// What a program still running long after Escape shows of where it is: its
// window, and the last lines of its log.
void noteOverrun(HWND show, const std::string& logPath) {
  note(std::string("the show's window ") +
       (IsWindow(show) ? (IsWindowVisible(show) ? "is shown" : "is hidden") : "is gone"));
  noteLogEnd(logPath);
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

// The panel's Lua material (data/panel.lua): lit, diffuse Kd = (0.25, 0.75,
// 0.35) and a white ambient term: unlit, the ambient pass alone draws Kd.
const uint32_t kPanelColour = 0x40BF59;
const float kPanelDiffuse[3] = {0.25f, 0.75f, 0.35f};

// The red omni light of data/demo1_scene.txt (no shadows) over the panel:
// at a panel point P (normal N = (0, 0, -1)) the light pass adds
//   Kd max(0, N . L) C A,  L = (Lp - P) / |Lp - P|,  A = 1 - min(1, |P - Lp|^2 / r^2)
// to the ambient pass's Kd, both clamped to 8 bits; C = (1, 0, 0), so only
// red changes. Within 1.99 of (-2, 1.5) on the panel it is lit.
const float kLightPosition[3] = {-2.0f, 1.5f, -1.0f};
const float kLightRadius = 2.2f;
const float kLightColour[3] = {1.0f, 0.0f, 0.0f};
// Per channel of 255: the device normalises L through an 8-bit cube map and
// reads A from a 64-texel map.
const int kLitTolerance = 10;

// The camera: it looks at the panel's centre from z = -12 at the start to
// z = -8 at the end, through a frustum of half-size 1 x 0.75 at distance 1.
const float kCameraNear = 8.0f, kCameraFar = 12.0f;

float quantise(float v) { return std::round(std::fmin(1.0f, std::fmax(0.0f, v)) * 255.0f); }

// The panel's colour (0xRRGGBB) at the point a screen point (x, y in
// half-sizes from the centre, y down) sees with the camera at distance d.
uint32_t litPanelAt(float x, float y, float d) {
  const float p[3] = {x * d, -y * 0.75f * d, 0.0f};
  float l[3], d2 = 0.0f;
  for (int c = 0; c < 3; ++c) {
    l[c] = kLightPosition[c] - p[c];
    d2 += l[c] * l[c];
  }
  const float diffuse = std::fmax(0.0f, -l[2] / std::sqrt(d2));  // N . L
  const float a = 1.0f - std::fmin(1.0f, d2 / (kLightRadius * kLightRadius));
  uint32_t rgb = 0;
  for (int c = 0; c < 3; ++c) {
    const float lightPass = quantise(kPanelDiffuse[c] * diffuse * kLightColour[c] * a) / 255.0f;
    rgb |= uint32_t(quantise(lightPass + quantise(kPanelDiffuse[c]) / 255.0f)) << (16 - 8 * c);
  }
  return rgb;
}

// Points of the picture whose content is known at every date, hand-computed
// from data/demo1_scene.txt: the camera looks at the panel's centre (6 x 4)
// from 12 units away at the start to 8 at the end, through a frustum of
// half-size 1 x 0.75 at distance 1. The panel thus spans 3/12 to 3/8 of the
// half-width and 2/9 to 2/6 of the half-height around the centre: within 0.2
// of both it is always drawn, beyond 0.45 across the middle never. Its centre
// and lower right are beyond the light's reach; its upper left, at (-0.2,
// -0.2), sees panel points 1 to 1.12 from the light: red 106 to 114.
enum EProbeKind { kClearColour, kUnlitPanel, kLitPanel };
struct TProbe {
  float x, y;  // in half-sizes from the centre, y down
  EProbeKind kind;
  const char* what;
};
const TProbe kProbes[] = {
    {0.0f, 0.0f, kUnlitPanel, "the panel's centre"},     {-0.2f, -0.2f, kLitPanel, "the panel, upper left (lit)"},
    {0.2f, 0.2f, kUnlitPanel, "the panel, lower right"}, {-0.45f, 0.0f, kClearColour, "left of the panel"},
    {0.45f, 0.0f, kClearColour, "right of the panel"},   {0.0f, -0.45f, kClearColour, "above the panel"},
};

// A lit probe's pixel: each channel within the tolerance of the range the
// formula gives over the camera's path (the grab's date is not known).
bool isLitPanel(uint32_t pixel, const TProbe& p) {
  const int kSteps = 40;
  for (int shift : {0, 8, 16}) {
    int low = 255, high = 0;
    for (int i = 0; i <= kSteps; ++i) {
      const int v = (litPanelAt(p.x, p.y, kCameraNear + (kCameraFar - kCameraNear) * i / kSteps) >> shift) & 0xff;
      low = std::min(low, v);
      high = std::max(high, v);
    }
    const int got = (pixel >> shift) & 0xff;
    if (got < low - kLitTolerance || got > high + kLitTolerance) return false;
  }
  return true;
}

bool probeHolds(uint32_t pixel, const TProbe& p) {
  switch (p.kind) {
    case kUnlitPanel:
      return closeTo(pixel, kPanelColour, 8);
    case kLitPanel:
      return isLitPanel(pixel, p);
    default:
      return isBackground(pixel);
  }
}

// The sparks: the effect sits 8 below the panel's centre and throws its
// sparks (quads of size 1) up to about 4 above it; on the screen they rise
// from the bottom edge in a column below the panel, within 0.2 of the
// half-width from the middle and from 0.3 of the half-height below it down
// (the panel's bottom edge is at most 0.33 below, the sparks' top at least
// 0.39). A frame shows sparks when at least kSparkPixels pixels there are
// neither clear colour nor panel.
struct TArea {
  float left, top, right, bottom;  // in half-sizes from the centre, y down
};
const TArea kSparkArea = {-0.2f, 0.3f, 0.2f, 1.0f};
const int kSparkPixels = 20;

int sparkPixels(const TFrame& f) {
  const auto column = [&](float v) { return static_cast<int>((1.0f + v) * 0.5f * f.width); };
  const auto row = [&](float v) { return static_cast<int>((1.0f + v) * 0.5f * f.height); };
  int count = 0;
  for (int y = row(kSparkArea.top); y < row(kSparkArea.bottom); ++y)
    for (int x = column(kSparkArea.left); x < column(kSparkArea.right); ++x)
      count += !isBackground(f.at(x, y)) && !closeTo(f.at(x, y), kPanelColour, 8);
  return count;
}

uint32_t probe(const TFrame& f, const TProbe& p) {
  const int x = static_cast<int>((1.0f + p.x) * 0.5f * f.width), y = static_cast<int>((1.0f + p.y) * 0.5f * f.height);
  return f.at(x, y);
}

struct TGrab {
  DWORD at;  // ms after the window appeared
  TFrame frame;
};

void checkFrames(const std::vector<TGrab>& grabs) {
  int shown = 0, sparks = 0;
  for (const TGrab& g : grabs) {
    const TFrame& f = g.frame;
    if (f.width < 8 || f.height < 8) continue;
    const bool corners = isBackground(f.at(1, 1)) && isBackground(f.at(f.width - 2, f.height - 2));
    if (!corners) {
      note("frame at " + std::to_string(g.at) + " ms: corner " + std::to_string(f.at(1, 1)) + " (not the show)");
      continue;
    }
    ++shown;
    std::string faults;
    for (const TProbe& p : kProbes) {
      const uint32_t got = probe(f, p);
      if (!probeHolds(got, p)) {
        char text[128];
        std::snprintf(text, sizeof(text), "; %s is %06X", p.what, unsigned(got & 0xFFFFFF));
        faults += text;
      }
    }
    const int sparked = sparkPixels(f);
    sparks += sparked >= kSparkPixels;
    note("frame at " + std::to_string(g.at) + " ms: show, " + std::to_string(sparked) + " spark pixels" + faults);
    if (!faults.empty()) fail("frame at " + std::to_string(g.at) + " ms" + faults);
  }
  if (shown < 2) fail("fewer than two frames show the clear colour at their corners");
  if (sparks < 2) fail("fewer than two frames show sparks below the panel");
  // Two dates of the show give two different pictures.
  bool differ = false;
  for (size_t i = 0; i < grabs.size() && !differ; ++i)
    for (size_t j = i + 1; j < grabs.size() && !differ; ++j)
      differ = grabs[i].frame.width == grabs[j].frame.width && isBackground(grabs[i].frame.at(1, 1)) &&
               isBackground(grabs[j].frame.at(1, 1)) && !closeTo(grabs[i].frame.at(1, 1), grabs[j].frame.at(1, 1), 2);
  if (!differ) fail("no two frames of different dates differ");
}

// --nothing-made-in-show: every event line after the line that begins the
// show's frames is something its frames (or release ()) made on the device;
// the script's start () runs before the first frame. The failure names what
// was made, in the order of first making, from the lines the backend logs as
// it makes each object (a texture's name, a target's size, a program's first
// line). A first draw that stalled its frame is added to `stalls`, judged by
// the caller.
void checkNothingMadeInShow(const std::string& log, std::vector<ShowDriver::TFirstDrawStall>& stalls) {
  const size_t started = log.find(App::kFramesBeginLine);
  if (started == std::string::npos) return fail(std::string("the log lacks \"") + App::kFramesBeginLine + "\"");
  std::map<std::string, int> made;
  std::vector<std::pair<std::string, int>> objects;
  const std::string madePrefix = Driver3D::kDeviceObjectMadeLine;
  const std::string drawnPrefix = Driver3D::kDeviceObjectFirstDrawnLine;
  for (size_t line = log.find('\n', started); line != std::string::npos; line = log.find('\n', line + 1)) {
    const size_t end = log.find('\n', line + 1);
    const std::string text = log.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
    for (const char* event : App::kDeviceEventLines)
      if (text.compare(0, std::strlen(event), event) == 0) ++made[event];
    if (text.compare(0, madePrefix.size(), madePrefix) == 0) {
      const std::string what = text.substr(madePrefix.size());
      auto same = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.first == what; });
      if (same == objects.end())
        objects.emplace_back(what, 1);
      else
        ++same->second;
    } else if (text.compare(0, drawnPrefix.size(), drawnPrefix) == 0) {
      // A first draw in the show, timed against the frames before it: a texture on the device
      // but not yet taken in by it, or programs drawn with a kind of image the device had not
      // compiled them for yet.
      if (std::optional<ShowDriver::TFirstDrawStall> stall = ShowDriver::judgeFirstDrawn(text))
        stalls.push_back(*stall);
      else
        note(text);
    }
  }
  std::string list;
  for (const auto& [event, count] : made) list += " " + event + " x" + std::to_string(count);
  if (list.empty()) return;
  std::string first;
  for (size_t i = 0; i < objects.size() && i < kMadeObjectsListed; ++i)
    first +=
        (i ? "; " : "") + objects[i].first + (objects[i].second > 1 ? " x" + std::to_string(objects[i].second) : "");
  if (objects.size() > kMadeObjectsListed)
    first += "; and " + std::to_string(objects.size() - kMadeObjectsListed) + " more";
  fail("made on the device once the show had started:" + list + (first.empty() ? "" : "; first made: " + first));
}

// --minimise-at: the show's window is minimised as by its title bar's button,
// another window (the driver's) taking the focus as the desktop's would, and
// is restored as from the task bar, taking the focus back.
struct TMinimise {
  double at;        // seconds after the window appeared; < 0: never
  double duration;  // seconds minimised
  enum { kBefore, kMinimised, kRestored } stage = kBefore;
  HWND focus = nullptr;

  bool isMinimised() const { return stage == kMinimised; }
  // Takes the step due at now (ms after the window appeared).
  void step(HWND show, DWORD now) {
    if (at >= 0 && stage == kBefore && now >= static_cast<DWORD>(at * 1000)) {
      note("minimised at " + std::to_string(now) + " ms");
      PostMessageA(show, WM_SYSCOMMAND, SC_MINIMIZE, 0);
      focus = CreateWindowExA(0, "STATIC", "focus", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8, nullptr, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
      SetForegroundWindow(focus);
      stage = kMinimised;
    } else if (stage == kMinimised && now >= static_cast<DWORD>((at + duration) * 1000)) {
      note("restored at " + std::to_string(now) + " ms");
      PostMessageA(show, WM_SYSCOMMAND, SC_RESTORE, 0);
      SetForegroundWindow(show);
      DestroyWindow(focus);
      stage = kRestored;
    }
    for (MSG msg; focus && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE);) DispatchMessageA(&msg);
  }
};

// Removes the frames an earlier run left in the folder, so that every
// frame_NNN.bmp there is of this run.
void removeOldFrames(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(windowsPath(folder + "/frame_*.bmp").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    DeleteFileA(windowsPath(folder + "/" + found.cFileName).c_str());
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

// Raw 16-bit little-endian samples of a file.
std::vector<int16_t> readSamples(const std::string& unixPath) {
  const std::string bytes = readFile(unixPath);
  std::vector<int16_t> samples(bytes.size() / 2);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
  return samples;
}

// The music as played (music_match.h): every frame of the reference, in
// order, in the capture.
void checkMusic(const std::string& capturePath, const std::string& referencePath) {
  const std::vector<int16_t> capture = readSamples(capturePath), reference = readSamples(referencePath);
  const size_t frames = capture.size() / 2, wanted = reference.size() / 2;
  if (wanted == 0) return fail("no reference decode in " + referencePath);
  const ShowDriver::TMusicMatch match = ShowDriver::matchMusic(capture, reference);
  if (!match.started)
    return fail("the capture (" + std::to_string(frames) + " frames) does not hold the music's start");
  note("music: " + std::to_string(match.found) + " of " + std::to_string(wanted) + " frames from capture frame " +
       std::to_string(match.start));
  if (match.found < wanted) fail("the capture departs from the music's decode at frame " + std::to_string(match.found));
}

// A key press through the system's input, to the show's window brought to
// the front: down, held a person's time, up.
void pressKey(HWND show, WORD key) {
  SetForegroundWindow(show);
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = key;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(key, MAPVK_VK_TO_VSC));
  if (SendInput(1, &input, sizeof(input)) != 1) fail("the key could not be pressed");
  Sleep(kTimes.keyHeld);
  input.ki.dwFlags = KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(input));
}

const char* const kUsage =
    "usage: show_driver FOLDER [--dir SHOW] [--windowed] [--no-music] [--aspect N] [--escape-at S] "
    "[--escape-key-at S] [--expect-box TEXT] [--box-time S] [--check] [--check-frames] [--music-capture CAPTURE "
    "REFERENCE] [--kill-at S]\n"
    "       [--minimise-at S FOR] [--nothing-made-in-show] [--fault-at S] [--expect-crash CODE TEXT]\n"
    "       [--escape-key-on-log TEXT] [--box-key-escape]\n"
    "  --check and --check-frames fit the sample show only\n";

// The driver's switches and the number of values each takes.
const std::vector<Util::TToolSwitch> kSwitches = {
    {"--windowed", 0},
    {"--no-music", 0},
    {"--check", 0},
    {"--check-frames", 0},
    {"--aspect", 1},
    {"--escape-at", 1},
    {"--dir", 1},
    {"--expect-box", 1},
    {"--music-capture", 2},
    {"--kill-at", 1},
    {"--minimise-at", 2},
    {"--nothing-made-in-show", 0},
    {"--fault-at", 1},
    {"--expect-crash", 2},
    {"--escape-key-at", 1},
    {"--box-time", 1},
    {"--escape-key-on-log", 1},
    {"--box-key-escape", 0},
};

// Fills o from the command line; the exit status when the driver must not run.
std::optional<int> parse(int argc, char** argv, TOptions& o) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, kSwitches);
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return answered;
  if (args.operands.size() != 1) return Util::refuseToolOperands(kUsage);
  o.folder = args.operands[0];
  for (const auto& [name, values] : args.switches) {
    if (name == "--windowed")
      o.windowed = true;
    else if (name == "--no-music")
      o.music = false;
    else if (name == "--check")
      o.check = true;
    else if (name == "--check-frames")
      o.check = o.checkFrames = true;
    else if (name == "--aspect")
      o.aspect = std::atoi(values[0].c_str());
    else if (name == "--escape-at" || name == "--escape-key-at") {
      o.escapeAt = std::atof(values[0].c_str());
      o.escapeAsKey = name == "--escape-key-at";
    } else if (name == "--box-key-escape") {
      g_boxKeyEscape = true;
    } else if (name == "--escape-key-on-log") {
      o.escapeOnLog = values[0];
      o.escapeAsKey = true;
    } else if (name == "--kill-at")
      o.killAt = std::atof(values[0].c_str());
    else if (name == "--nothing-made-in-show")
      o.nothingMadeInShow = true;
    else if (name == "--fault-at")
      o.faultAt = std::atof(values[0].c_str());
    else if (name == "--expect-crash") {
      o.crashCode = static_cast<DWORD>(std::strtoul(values[0].c_str(), nullptr, 16));
      o.crashLine = values[1];
    } else if (name == "--minimise-at") {
      o.minimiseAt = std::atof(values[0].c_str());
      o.minimiseFor = std::atof(values[1].c_str());
    } else if (name == "--dir")
      o.dir = values[0];
    else if (name == "--expect-box")
      o.expectBox = values[0];
    else if (name == "--box-time")
      o.boxShown = static_cast<DWORD>(std::atof(values[0].c_str()) * 1000);
    else if (name == "--music-capture") {
      o.capture = values[0];
      o.reference = values[1];
    }
  }
  // The capture is removed before the run: never the reference.
  if (!o.capture.empty()) return Util::refuseOutputOverInput("show_driver", o.capture, {o.reference});
  return std::nullopt;
}

}  // namespace

// Starts the program in `folder` (nullptr: the driver's). Wine reports a process that ended
// while it was still starting it, before any code of the program ran, as ERROR_INTERNAL_ERROR
// (Wine ends a process there when the address ranges it keeps for itself are taken, which its
// preloader prevents): that start was lost, not failed, so the program is started again, at most
// kStartAttempts times in all. Any other error fails at once. What the lost process wrote is in
// the log, its standard error.
bool startProgram(const char* folder, const std::string& logPath, PROCESS_INFORMATION& process) {
  char programPath[MAX_PATH] = {};
  GetFullPathNameA(kProgram, MAX_PATH, programPath, nullptr);
  for (int attempt = 1;; ++attempt) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    char commandLine[] = "morvane_demo.exe";
    if (CreateProcessA(programPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &startup, &process))
      return true;
    const DWORD error = GetLastError();
    const std::string failure = std::string(programPath) + ": " + App::systemErrorText(error, programPath);
    if (error != ERROR_INTERNAL_ERROR || attempt == kStartAttempts) {
      fail("cannot start " + failure + (attempt > 1 ? " in " + std::to_string(attempt) + " attempts" : ""));
      noteLogEnd(logPath);
      return false;
    }
    note("the program ended as the system started it (" + failure + "): it is started again");
    Sleep(kTimes.startAgain);
  }
}

// One run of the program with its checks, on its own copy of the options (a run
// that faults on purpose sets its due end there); first draws that stalled the
// show are left in `stalls`. False when the program could not be started.
bool runShow(TOptions o, std::vector<ShowDriver::TFirstDrawStall>& stalls) {
  if (!ShowDriver::makeFolders(o.folder)) fail("cannot make " + o.folder);
  const std::string logPath = o.folder + "/morvane.log";
  g_expectBox = o.expectBox;
  g_boxShown = o.boxShown;
  g_expectedBoxes = 0;
  // The program's working folder (Windows path), where it writes perf.bmp.
  const std::string workFolder = o.dir.empty() ? std::string(".") : windowsPath(o.dir);
  const std::string perfPath = workFolder + "\\perf.bmp";
  DeleteFileA(perfPath.c_str());
  removeOldFrames(o.folder);
  if (!o.capture.empty()) std::remove(o.capture.c_str());

  // The program inherits the driver's standard error, which goes to the log
  // in the folder from here on (the debug log is mirrored there), and its
  // environment, which names the run's end mark.
  if (!ShowDriver::redirectStandardError(logPath)) fail("cannot write " + logPath);
  const std::string endMark = makeEndMark();
  SetEnvironmentVariableA(App::kEndMarkVariable, endMark.c_str());
  PROCESS_INFORMATION process = {};
  if (!startProgram(o.dir.empty() ? nullptr : workFolder.c_str(), logPath, process)) return false;
  const DWORD pid = process.dwProcessId;
  g_program = process.hProcess;

  HWND launcher = waitForWindow("#32770", kLauncherCaption, process.hProcess, pid, kTimes.launcher);
  if (launcher && !waitUntilShown(launcher, process.hProcess, kTimes.launcher)) launcher = nullptr;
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
  bool overdue = false;  // still running well after Escape
  bool faulted = false;  // --fault-at made the main thread fault
  if (launcher && !show) fail("no show window");
  if (show) {
    note("show window found");
    const DWORD start = GetTickCount();
    DWORD nextGrab = 500;
    bool escaped = false;
    DWORD escapedAt = 0;
    bool showStarted = false;  // the log holds the show's start line (watched for --kill-at)
    DWORD showStartedAt = 0;
    TMinimise minimise{o.minimiseAt, o.minimiseFor};
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT && GetTickCount() - start < kTimes.show) {
      const DWORD now = GetTickCount() - start;
      if (escaped && now - escapedAt > kTimes.afterEscape) {
        fail("the program did not end within " + std::to_string(kTimes.afterEscape / 1000) + " s of Escape");
        noteOverrun(show, logPath);
        overdue = true;
        break;
      }
      closeBoxes(pid);
      minimise.step(show, now);
      // Without a window manager nothing gives the show's window the
      // activation back once it lost it, and an inactive show waits for
      // messages: the driver tells it that it is active, as a click would.
      if (!minimise.isMinimised() && GetForegroundWindow() != show) PostMessageA(show, WM_ACTIVATE, WA_ACTIVE, 0);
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
      if (!escaped && (o.escapeOnLog.empty() ? o.escapeAt >= 0 && now >= static_cast<DWORD>(o.escapeAt * 1000)
                                             : readFile(logPath).find(o.escapeOnLog) != std::string::npos)) {
        note("Escape at " + std::to_string(now) + " ms");
        if (o.escapeAsKey)
          pressKey(show, VK_ESCAPE);
        else
          PostMessageA(show, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        escaped = true;
        escapedAt = now;
      }
      if (o.faultAt >= 0 && !faulted && now >= static_cast<DWORD>(o.faultAt * 1000)) {
        note("the main thread made to fault at " + std::to_string(now) + " ms");
        if (!ShowDriver::jumpToAddressZero(process.hThread)) fail("the main thread could not be made to fault");
        faulted = true;
      }
      if (o.killAt >= 0 && !showStarted && readFile(logPath).find(App::kShowStartedLine) != std::string::npos) {
        showStarted = true;
        showStartedAt = now;
      }
      if (showStarted && now - showStartedAt >= static_cast<DWORD>(o.killAt * 1000)) {
        note("the program ended from outside at " + std::to_string(now) + " ms, with exit code 0");
        TerminateProcess(process.hProcess, 0);
        WaitForSingleObject(process.hProcess, 5000);
        break;
      }
    }
  }
  // A program that has not ended by itself has failed the run already; it is
  // ended here, and what it leaves is not checked.
  const bool hung = WaitForSingleObject(process.hProcess, overdue ? 0 : 30000) != WAIT_OBJECT_0;
  if (hung) {
    if (!overdue) fail("the program did not end");
    // Boxes in the way of the end are closed (each after its time on the
    // screen); a program still running after that is ended.
    const DWORD start = GetTickCount();
    while (WaitForSingleObject(process.hProcess, 50) == WAIT_TIMEOUT) {
      closeBoxes(pid);
      if (GetTickCount() - start >= 10000) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        break;
      }
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  note("program exit code " + std::to_string(code));
  // The fault's code and its line are the due end, not the shutdown.
  if (faulted) {
    o.crashCode = EXCEPTION_ACCESS_VIOLATION;
    o.crashLine = kMainThreadCrash;
  }
  char dueHex[16];
  std::snprintf(dueHex, sizeof(dueHex), "%08lX", static_cast<unsigned long>(o.crashCode));
  if (!o.crashLine.empty()) {
    if (!hung && code != o.crashCode) fail(std::string("the program's exit code is not ") + dueHex);
  } else if (code != 0 && !hung) {
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%08lX", static_cast<unsigned long>(code));
    fail(std::string("the program ended with exit code ") + hex);
  }
  g_program = nullptr;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CopyFileA(perfPath.c_str(), windowsPath(o.folder + "/perf.bmp").c_str(), FALSE);
  if (!o.expectBox.empty() && g_expectedBoxes != 1)
    fail(std::to_string(g_expectedBoxes) + " message boxes holding \"" + o.expectBox + "\", not one");
  note(std::to_string(grabs.size()) + " frames in " + o.folder);

  // The shutdown's lines, then this run's end mark after them.
  const std::string log = readFile(logPath);
  const size_t mark = log.find(App::kEndMarkLine + endMark);
  const size_t shutdown = log.rfind(kShutdownFirst, mark);
  if (!o.crashLine.empty()) {
    if (log.find(o.crashLine) == std::string::npos) fail("the log lacks \"" + o.crashLine + "\"");
  } else if (!hung && shutdown == std::string::npos)
    fail(std::string("the program ended without its shutdown: the log lacks \"") + kShutdownFirst + "\"");
  else if (!hung && mark == std::string::npos)
    fail("the program ended without its shutdown: the log lacks its end mark");
  else if (!hung && log.find(kShutdownLast, shutdown) >= mark)
    fail(std::string("the program ended without its shutdown: the log lacks \"") + kShutdownLast + "\" after \"" +
         kShutdownFirst + "\"");
  const size_t failedClose = log.find(kFailedClose);
  if (failedClose != std::string::npos)
    fail("the shutdown's close failed: " + log.substr(failedClose, log.find('\n', failedClose) - failedClose));
  if (o.check) {
    if (log.find("Starting demo") == std::string::npos) fail("the log lacks \"Starting demo\"");
    int w = 0, h = 0;
    if (!ShowDriver::readBmpSize(o.folder + "/perf.bmp", w, h) || w != 256 || h != 128)
      fail("perf.bmp is not 256 x 128 (" + std::to_string(w) + " x " + std::to_string(h) + ")");
    if (o.checkFrames) checkFrames(grabs);
  }
  if (o.nothingMadeInShow) checkNothingMadeInShow(log, stalls);
  if (!o.capture.empty()) checkMusic(o.capture, o.reference);
  return true;
}

int main(int argc, char** argv) {
  TOptions o;
  if (const auto answered = parse(argc, argv, o)) return *answered;
  std::atexit(endProgramLeftRunning);
  const std::string firstLog = windowsPath(o.folder + "/morvane.first.log");
  DeleteFileA(firstLog.c_str());  // an earlier run's, written here
  std::vector<ShowDriver::TFirstDrawStall> stalls;
  if (!runShow(o, stalls)) return 1;
  // A frame is timed on a machine other processes share, so one may be held up by them. A run
  // whose only fault is a stall is run again (its log kept beside), and fails on the draws that
  // stalled both runs (first_draw_check.h).
  if (g_failures == 0 && !stalls.empty()) {
    for (const ShowDriver::TFirstDrawStall& stall : stalls) note("a first draw stalled the first run: " + stall.text);
    note("the show runs again; the first run's log is morvane.first.log");
    CopyFileA(windowsPath(o.folder + "/morvane.log").c_str(), firstLog.c_str(), FALSE);
    std::vector<ShowDriver::TFirstDrawStall> again;
    if (!runShow(o, again)) return 1;
    const std::vector<ShowDriver::TFirstDrawStall> both = ShowDriver::stallsOfBothRuns(stalls, again);
    for (const ShowDriver::TFirstDrawStall& stall : again)
      if (std::none_of(both.begin(), both.end(), [&](const auto& b) { return b.draw == stall.draw; }))
        note("a first draw stalled the second run only: " + stall.text);
    stalls = both;
  }
  for (const ShowDriver::TFirstDrawStall& stall : stalls) fail("a first draw stalled the show: " + stall.text);
  std::printf("%d passed, %d failed\n", g_failures == 0 ? 1 : 0, g_failures);
  return g_failures == 0 ? 0 : 1;
}
