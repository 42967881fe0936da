// Whole runs of the scene viewer under Wine: the program's start-up on the
// Direct3D 9 backend, scripts as memory files, frames grabbed by the frame
// hook after each frame's end and checked pixel by pixel.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "anim/track.h"
#include "anim/track_set.h"
#include "app/scene_viewer.h"
#include "app/tests/box_recording_platform.h"
#include "app/viewer_platform.h"
#include "driver3d/driver.h"
#include "engine/engine_classes.h"
#include "engine/scene_animation.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "tests/wine_check.h"
#include "util/bitmap.h"
#include "util/lua_object.h"
#include "util/lua_state.h"
#include "util/memory_stream.h"

namespace {

using WineCheck::check;

using CTestPlatform = CBoxRecordingPlatform;

// 0xAARRGGBB at (x, y) of a grabbed back buffer (its rows bottom first).
uint32_t pixel(const Util::CBitmap& bitmap, uint32_t x, uint32_t y) {
  const uint32_t row = bitmap.getHeight() - 1 - y;
  const uint8_t* p = bitmap.getLevel(0).bytes.data() + (size_t(row) * bitmap.getWidth() + x) * 4;
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Every pixel of the frame, alpha ignored, equals rgb.
bool uniform(const Util::CBitmap& bitmap, uint32_t rgb) {
  for (uint32_t y = 0; y < bitmap.getHeight(); y += 7)
    for (uint32_t x = 0; x < bitmap.getWidth(); x += 7)
      if ((pixel(bitmap, x, y) & 0xFFFFFF) != rgb) return false;
  return bitmap.getWidth() > 0;
}

Driver3D::IDriver* g_driver = nullptr;

// Test natives: testClearRect (x, y, width, height, argb) clears a part of
// the current target with a scissor rectangle left set.
int testClearRect(Util::CLuaState& state) {
  double args[5] = {};
  for (int i = 4; i >= 0; --i) args[i] = CLuaObject(state, "arg").toNumber();  // each takes the stack top
  g_driver->setScissorRect(float(args[0]), float(args[1]), float(args[2]), float(args[3]));
  const uint32_t colour = uint32_t(args[4]);
  g_driver->clear(Driver3D::IDriver::kClearColor, &colour, 1.0f, 0);
  return 0;
}

struct TRun {
  std::vector<Util::CBitmap> frames;
  std::vector<std::string> boxes;
  std::string error;
};

typedef std::vector<std::pair<std::string, std::vector<uint8_t>>> TFiles;

// Runs script as "demo1.demo" in an 800 x 600 window, sound off, with further
// memory files and configuration lines; the test natives are registered at the
// first frame's end, for the later frames.
TRun runShow(const std::string& script, const TFiles& files = TFiles(), const std::string& config = std::string()) {
  TRun result;
  CTestPlatform platform;
  {
    CSceneViewer viewer(platform);
    viewer.setTitle("viewer test");
    viewer.setCaption("viewer test");
    viewer.setConfigText("windowWidth = 800\nwindowHeight = 600\nsoundEnabled = false\nfullscreen = false\n" + config);
    viewer.addMemoryFile("demo1.demo", std::vector<uint8_t>(script.begin(), script.end()));
    for (const auto& file : files) viewer.addMemoryFile(file.first, file.second);
    viewer.setFrameHook([&result](CSceneViewer& v) {
      g_driver = v.getDriver();
      if (v.getFrameCount() == 0) v.getLuaState()->registerFunction("testClearRect", testClearRect);
      result.frames.emplace_back();
      if (!v.getDriver()->grabBackBuffer(result.frames.back())) result.frames.pop_back();
    });
    try {
      viewer.run(GetModuleHandleA(nullptr), "demo1.demo", false);
    } catch (const std::exception& e) {
      result.error = e.what();
    }
  }
  result.boxes = platform.boxes;
  return result;
}

// The show's skeleton around a tick body (self, progress, t) and a frame
// counter n; it stops after frames frames.
std::string show(const std::string& tick, int frames) {
  return "n = 0\nfunction init() demoapi.addEvent(0, 0, 1000, {tick = function(self, p, t) " + tick +
         " n = n + 1 if n == " + std::to_string(frames) +
         " then demoapi.stopDemo() end end}) end\n"
         "function demo() end function start() end function release() end\n";
}

// A scene file written from a description (object ids numbered in order).
std::vector<uint8_t> sceneFile(const std::string& description) {
  Engine::registerEngineClasses();
  Engine::CAnimatedSceneParts parts;
  Engine::readSceneDescription(description, parts.scene, parts.tracks);
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, parts.scene, &parts.tracks);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

// A 2 x 4 TGA picture, red over blue: 24 bits, stored from its lower left
// corner (two blue rows, then two red).
std::vector<uint8_t> redOverBlueTga() {
  std::vector<uint8_t> image = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 4, 0, 24, 0};
  for (int row = 0; row < 4; ++row)
    for (int x = 0; x < 2; ++x) image.insert(image.end(), {uint8_t(row < 2 ? 255 : 0), 0, uint8_t(row < 2 ? 0 : 255)});
  return image;
}

// Each of red, green and blue within tolerance of want's.
bool closeTo(uint32_t got, uint32_t want, int tolerance) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = int((got >> shift) & 255) - int((want >> shift) & 255);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// One show: frames 0-3 clear to four colours; 4 clears after a scissor; 5
// clears a target under setRT; 6 runs bloomFilter (512, 0) over two halves;
// the tick of frame 7 fails. (The test natives exist from frame 1 on.)
void testOneShow() {
  const std::string tick =
      "local c = {CRGBA(255, 0, 0, 255), CRGBA(0, 255, 0, 255), CRGBA(0, 0, 255, 255), CRGBA(255, 255, 0, 255)} "
      "if n < 4 then demoapi.clearBuffers(7, c[n + 1]) "
      "elseif n == 4 then testClearRect(0.25, 0.25, 0.5, 0.5, 0xFF00FF00) demoapi.clearBuffers(7, c[1]) "
      "elseif n == 5 then demoapi.clearBuffers(7, c[3]) local t = demoapi.allocScreenSizedRT(1) "
      "demoapi.setRT(t, nil) demoapi.clearBuffers(7, c[2]) local a, b = demoapi.getRT() "
      "if not rawequal(a, t) or b ~= nil then messageBox('getRT', 'c', 0) end demoapi.setRT(nil, nil) "
      "demoapi.freeRT(t) "
      "elseif n == 6 then demoapi.clearBuffers(7, c[1]) testClearRect(0, 0, 0.5, 1, 0xFF0000FF) "
      "demoapi.bloomFilter(512, 0) "
      "else error('tick failed') end";
  const TRun run = runShow(show(tick, 100));
  check(run.error.empty(), "the run returns: " + run.error);
  check(run.boxes.size() == 1 && run.boxes[0].find("tick failed") != std::string::npos,
        "the tick error, and only it, is shown in a box");
  if (!check(run.frames.size() == 7, "seven frames grabbed: " + std::to_string(run.frames.size()))) return;
  const uint32_t colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};
  for (size_t i = 0; i < 4; ++i)
    check(uniform(run.frames[i], colours[i]), "frame " + std::to_string(i) + " in its colour");
  check(run.frames[0].getWidth() == 800 && run.frames[0].getHeight() == 600, "the 800 x 600 window's back buffer");
  check(uniform(run.frames[4], 0xFF0000), "clearBuffers after a scissor clears the whole target");
  check(uniform(run.frames[5], 0x0000FF), "a target cleared under setRT leaves the back buffer alone");
  bool halves = true;
  for (uint32_t y = 0; y < 600; y += 5)
    for (uint32_t x = 0; x < 800; x += 5)
      halves = halves && (pixel(run.frames[6], x, y) & 0xFFFFFF) == (x < 400 ? 0x0000FFu : 0xFF0000u);
  check(halves, "bloomFilter (512, 0) changes no pixel");
}

// A scene file written from a description: an orange unit quad in the plane
// z = 0 and a camera 4 units before it that moves along x with its target
// (x = 0 at 0 s, 2 at 10 s), frustum half sizes 0.5 x 0.375 at near 1. At
// distance 4 the 800 x 600 view spans 4 x 3 units, 200 pixels a unit: at 0 s
// the quad covers pixels x 300-500, y 200-400; at 5 s (camera at x = 1) x
// 100-300.
TFiles quadSceneFiles() {
  const char* description =
      "model CMesh quad format=position material=warm:lua:warm.lua:warm() "
      "vertex=-0.5,0.5,0 vertex=-0.5,-0.5,0 vertex=0.5,0.5,0 vertex=0.5,-0.5,0 group=warm:0,1,2,3::0/2\n"
      "instance Quad. model=quad\n"
      "instance Cam. class=CCamera frustum=-0.5,0.5,-0.375,0.375,1,100\n"
      "track Cam.Pos CTrackLinearVector key=0:0,0,-4 key=10:2,0,-4\n"
      "track Cam.TargetPos CTrackLinearVector key=0:0,0,0 key=10:2,0,0\n";
  const std::string warm =
      "function warm() return { lighted = false, double_sided = true, diffuse = color(1, 0.5, 0, 1) } end";
  return {{"warm.lua", std::vector<uint8_t>(warm.begin(), warm.end())}, {"quad.scene", sceneFile(description)}};
}

void testWrittenSceneAtTwoCameraDates() {
  const TFiles files = quadSceneFiles();
  const std::string script =
      "n = 0\n"
      "function init() s = demoapi.loadScene('quad.scene') "
      "demoapi.addEvent(0, 0, 1000, {tick = function() demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) "
      "demoapi.drawScene(s, n * 5) n = n + 1 if n == 2 then demoapi.stopDemo() end end}) end\n"
      "function demo() end function start() end function release() end\n";
  const TRun run = runShow(script, files);
  check(run.error.empty() && run.boxes.empty(), "the scene show runs without a box: " + run.error);
  if (!check(run.frames.size() == 2, "two frames of the scene: " + std::to_string(run.frames.size()))) return;
  struct TProbe {
    size_t frame;
    uint32_t x, y;
    bool quad;
  } const probes[] = {
      {0, 400, 300, true},  {0, 310, 210, true},  {0, 490, 390, true},  {0, 290, 300, false}, {0, 510, 300, false},
      {0, 400, 190, false}, {0, 400, 410, false}, {1, 200, 300, true},  {1, 110, 210, true},  {1, 290, 390, true},
      {1, 90, 300, false},  {1, 310, 300, false}, {1, 400, 300, false},
  };
  for (const TProbe& p : probes) {
    const uint32_t got = pixel(run.frames[p.frame], p.x, p.y) & 0xFFFFFF;
    const uint32_t want = p.quad ? 0xFF8000 : 0x000000;
    const bool close = closeTo(got, want, 8);
    char text[128];
    std::snprintf(text, sizeof text, "written scene at %d s, pixel (%u, %u): %06X, expected %06X", int(p.frame * 5),
                  p.x, p.y, got, want);
    check(close, text);
  }
}

// The show's first frame finds the back buffer as the start's clear left it
// (whatever the start prepared on the device before it, the bloom of the
// configured size among them): the quad scene pre-drawn in init, then drawn
// at 0 s after a clear of the colour alone, or of colour and stencil, equals
// the same frame after a full clear, pixel for pixel.
void testFirstFrameFindsTheStartsClear() {
  const TFiles files = quadSceneFiles();
  const auto firstFrame = [&files](int flags) {
    const TRun run = runShow(
        "function init() s = demoapi.loadScene('quad.scene') demoapi.preDrawScene(s, 0) "
        "demoapi.addEvent(0, 0, 1000, {tick = function() demoapi.clearBuffers(" +
            std::to_string(flags) +
            ", CRGBA(0, 0, 0, 255)) demoapi.drawScene(s, 0) demoapi.stopDemo() end}) end\n"
            "function demo() end function start() end function release() end\n",
        files);
    check(run.error.empty() && run.boxes.empty() && run.frames.size() == 1,
          "clearBuffers (" + std::to_string(flags) + "): one frame without a box: " + run.error);
    return run.frames.empty() ? Util::CBitmap() : run.frames[0];
  };
  const Util::CBitmap full = firstFrame(7);
  if (!check(!full.isEmpty() && full.getWidth() == 800 && full.getHeight() == 600 &&
                 closeTo(pixel(full, 400, 300), 0xFF8000, 8),
             "after a full clear the quad is drawn"))
    return;
  for (int flags : {1, 3}) {
    const Util::CBitmap frame = firstFrame(flags);
    const bool whole = !frame.isEmpty() && frame.getWidth() == 800 && frame.getHeight() == 600;
    size_t differing = 0;
    for (uint32_t y = 0; y < 600 && whole; ++y)
      for (uint32_t x = 0; x < 800; ++x) differing += (pixel(frame, x, y) & 0xFFFFFF) != (pixel(full, x, y) & 0xFFFFFF);
    check(whole && differing == 0, "clearBuffers (" + std::to_string(flags) + ") then the scene: " +
                                       std::to_string(differing) + " pixels differ from the frame after a full clear");
  }
}

// A target of the configured bloom size taken in the show's first tick
// samples as every new texture does (wrapped), whatever that size: the
// start's bloom preparation puts back what it changed on the pool's targets.
// One given back to the pool comes back clamped, and wraps again once the
// script sets it to (README, "Targets from the pool").
// Frame 1 makes the target black with its top left quarter white and shows it
// over the window with u and v from -0.5 to 1.5: four tiles, each 400 x 300
// pixels with one white quarter. Checked at the centres of the 100 x 75 cells
// (away from the edges the filter blends); the frames with the preparation's
// size and with another are the same.
void testFirstTargetOfTheBloomSizeWraps() {
  const std::string script =
      "TILE = { Name = 'tile', VertexShader = [[\n"
      "float4x4 mvp;\n"
      "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
      "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(pos, mvp); o.uv = uv; return o; "
      "}\n"
      "]], PixelShader = [[\n"
      "sampler image;\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(image, uv * 2 - 0.5); }\n"
      "]] }\n"
      "function TILE:setup(context) set_vs_constant_mvp('mvp') set_sampler('image', self.image) end\n"
      "n = 0\n"
      "function init() TILE.shader = create_shader(TILE) "
      "demoapi.addEvent(0, 0, 1000, {tick = function() "
      "if n == 0 then TILE.image = TAKE() demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) "
      "else demoapi.setRT(TILE.image, nil) demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) "
      "testClearRect(0, 0, 0.5, 0.5, 0xFFFFFFFF) demoapi.setRT(nil, nil) "
      "demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) draw_quad(TILE.shader, 0, 0, 1, 1) demoapi.stopDemo() end "
      "n = n + 1 end}) end\n"
      "function demo() end function start() end function release() end\n";
  // How the show takes the target, and whether it then tiles: first taken (the
  // bloom preparation's size, then another), given back and taken again (the
  // pool clamps what it is given back), and so, then set to wrap by the script
  // as the README says.
  const char* const kTakeFirst = "function TAKE() return demoapi.allocPow2RT2D(1, 256) end\n";
  const char* const kTakeAgain =
      "function TAKE() demoapi.freeRT(demoapi.allocPow2RT2D(1, 256)) return demoapi.allocPow2RT2D(1, 256) end\n";
  const char* const kTakeAgainWrapped =
      "function TAKE() demoapi.freeRT(demoapi.allocPow2RT2D(1, 256)) local t = demoapi.allocPow2RT2D(1, 256) "
      "set_wrap_u(t, 1) set_wrap_v(t, 1) return t end\n";
  struct TCase {
    const char* name;
    const char* take;
    const char* config;
    bool tiled;
  } const cases[] = {
      {"the preparation's size (256)", kTakeFirst, "", true},
      {"another bloom size (512)", kTakeFirst, "bloom_filter_texture_size = 512\n", true},
      {"a target given back and taken again", kTakeAgain, "", false},
      {"a target given back, taken again and set to wrap", kTakeAgainWrapped, "", true},
  };
  Util::CBitmap frames[2];
  for (int i = 0; i < 4; ++i) {
    const std::string name = cases[i].name;
    const TRun run = runShow(cases[i].take + script, TFiles(), cases[i].config);
    if (!check(run.error.empty() && run.boxes.empty() && run.frames.size() == 2,
               name + ": two frames without a box: " + run.error + (run.boxes.empty() ? "" : run.boxes[0])))
      continue;
    if (i < 2) frames[i] = run.frames[1];
    const auto white = [&run](int x, int y) { return (pixel(run.frames[1], 50 + 100 * x, 37 + 75 * y) & 0xFF) > 128; };
    int whites = 0;
    bool tiled = true;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        whites += white(x, y);
        tiled = tiled && white(x, y) == white(x % 4, y % 4);
      }
    // Clamped, the white quarter stretches over the window's top left quarter.
    bool quarter = true;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) quarter = quarter && white(x, y) == (x < 4 && y < 4);
    check(whites == 16 && (cases[i].tiled ? tiled : quarter),
          name + (cases[i].tiled ? ": four tiles, each with its white quarter (" : ": clamped, one white quarter (") +
              std::to_string(whites) + " white cells of 64, the tiles " + (tiled ? "alike)" : "differ)"));
  }
  size_t differing = 0;
  const bool whole = !frames[0].isEmpty() && !frames[1].isEmpty();
  for (uint32_t y = 0; y < 600 && whole; ++y)
    for (uint32_t x = 0; x < 800; ++x)
      differing += (pixel(frames[0], x, y) & 0xFFFFFF) != (pixel(frames[1], x, y) & 0xFFFFFF);
  check(whole && differing == 0,
        "the tiled frame is the same whatever the bloom size: " + std::to_string(differing) + " pixels differ");
}

// The project's README.
std::string readme() {
  std::ifstream in(std::string(MORVANE_SOURCE_DIR) + "/README.md", std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fenced block of text (between its two ``` lines) that holds the words.
std::string fencedBlock(const std::string& text, const std::string& words) {
  const size_t at = text.find(words);
  if (at == std::string::npos) return std::string();
  const size_t open = text.rfind("```", at);
  const size_t start = text.find('\n', open) + 1;
  const size_t end = text.find("\n```", at);
  return open == std::string::npos || end == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

// The README's textured example as an author draws it: its material script and
// its mesh lines taken from the README itself, with a camera 4 before the
// square (800 x 600 spans 8 x 6 units there: the square covers x 300-500, y
// 200-400) and a light in front. Its image is red over blue, a TGA stored
// bottom row first: the red half must be drawn at the top.
void testReadmeTexturedExample() {
  const std::string readmeText = readme();
  const std::string script = fencedBlock(readmeText, "function crate()");
  const std::string lines = fencedBlock(readmeText, "model CMesh crate ");
  if (!check(!script.empty() && !lines.empty(), "the README holds the crate's script and description")) return;
  const std::string description = lines +
                                  "instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000 pos=0,0,-4\n"
                                  "instance Lamp. class=COmniLight pos=0,0,-2 radius=10 shadow_mode=0 "
                                  "static_shadow_mode=0\n";
  const TFiles files = {{"crate.lua", std::vector<uint8_t>(script.begin(), script.end())},
                        {"checker.tga", redOverBlueTga()},
                        {"crate.scene", sceneFile(description)}};
  const TRun run = runShow(
      "function init() s = demoapi.loadScene('crate.scene') "
      "demoapi.addEvent(0, 0, 1000, {tick = function() demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) "
      "demoapi.drawScene(s, 0) demoapi.stopDemo() end}) end\n"
      "function demo() end function start() end function release() end\n",
      files);
  check(run.error.empty() && run.boxes.empty(), "the crate show runs without a box: " + run.error);
  if (!check(run.frames.size() == 1, "one frame of the crate: " + std::to_string(run.frames.size()))) return;
  const uint32_t top = pixel(run.frames[0], 400, 250), bottom = pixel(run.frames[0], 400, 350);
  const auto red = [](uint32_t c) { return int((c >> 16) & 255); };
  const auto blue = [](uint32_t c) { return int(c & 255); };
  char text[160];
  std::snprintf(text, sizeof text, "the crate's image upright: %06X at its top, %06X at its bottom", top & 0xFFFFFF,
                bottom & 0xFFFFFF);
  check(red(top) > blue(top) + 100 && blue(bottom) > red(bottom) + 100, text);
}

// The README's scripted shader as an author uses it: its table, setup and
// functions taken from the README itself, in a show that also draws:
// frame 0: drawGraded shows a scene (an orange quad over rows 100-299, x
// 300-500) drawn into a screen-sized target, graded (red + 0.1, green x 0.75,
// blue x 0.5); frame 1: an image file (red over blue) by draw_quad into the
// top left quarter, upside down, and by draw_quad_reverse into the bottom
// right one, upright; frames 2 and 3: a target white in its top left quarter
// (columns 0-399, rows 0-299) shown at (0, 0, 1, 1), each pixel read half a
// texel up and left (the edges' pixels are half tones), then half a pixel up
// and left, texel for texel.
void testReadmeScriptedShaderExample() {
  const std::string example = fencedBlock(readme(), "Name = \"grade\"");
  if (!check(!example.empty(), "the README holds the scripted shader's example")) return;
  const std::string description =
      "model CMesh quad format=position material=warm:lua:warm.lua:warm() "
      "vertex=-0.5,1,0 vertex=-0.5,0,0 vertex=0.5,1,0 vertex=0.5,0,0 group=warm:0,1,2,3::0/2\n"
      "instance Quad. model=quad\n"
      "instance Cam. class=CCamera frustum=-0.5,0.5,-0.375,0.375,1,100 pos=0,0,-4\n";
  const std::string warm =
      "function warm() return { lighted = false, double_sided = true, diffuse = color(1, 0.5, 0, 1) } end";
  const TFiles files = {{"warm.lua", std::vector<uint8_t>(warm.begin(), warm.end())},
                        {"quad.scene", sceneFile(description)},
                        {"updown.tga", redOverBlueTga()}};
  const std::string script = example +
                             "\nn = 0\n"
                             "function init() s = demoapi.loadScene('quad.scene') makeGrade() "
                             "demoapi.addEvent(0, 0, 1000, {tick = function(self, p, t) tick(n) n = n + 1 "
                             "if n == 4 then demoapi.stopDemo() end end}) end\n"
                             "function tick(n)\n"
                             "  local identity, white = CMatrix34(), CMatrix34()\n"
                             "  identity:setIdentity() white:setTrans(1, 1, 1)\n"
                             "  local target = GRADE.target\n"
                             "  if n == 0 then drawGraded(s, 0) return end\n"
                             "  GRADE.colours = identity\n"
                             "  if n == 1 then\n"
                             "    demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255)) GRADE.image = tex('updown.tga')\n"
                             "    draw_quad(GRADE.shader, 0, 0, 0.5, 0.5) draw_quad_reverse(GRADE.shader, 0.5, 0.5, "
                             "0.5, 0.5)\n"
                             "    return\n"
                             "  end\n"
                             "  demoapi.setRT(target, nil) demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255))\n"
                             "  GRADE.colours, GRADE.image = white, tex('updown.tga')\n"
                             "  draw_quad(GRADE.shader, 0, 0, 0.5, 0.5)\n"
                             "  demoapi.setRT(nil, nil) demoapi.clearBuffers(7, CRGBA(0, 0, 0, 255))\n"
                             "  GRADE.colours, GRADE.image = identity, target\n"
                             "  if n == 2 then draw_quad(GRADE.shader, 0, 0, 1, 1)\n"
                             "  else draw_quad(GRADE.shader, -0.5 / get_tex_w(target), -0.5 / get_tex_h(target), 1, "
                             "1) end\n"
                             "end\n"
                             "function demo() end function start() end function release() end\n";
  const TRun run = runShow(script, files);
  check(run.error.empty() && run.boxes.empty(),
        "the scripted shader's show runs without a box: " + run.error + (run.boxes.empty() ? "" : run.boxes[0]));
  if (!check(run.frames.size() == 4, "four frames: " + std::to_string(run.frames.size()))) return;
  struct TProbe {
    size_t frame;
    uint32_t x, y, colour;
    const char* what;
  } const probes[] = {
      {0, 400, 150, 0xFF6000, "the graded scene's quad"},
      {0, 310, 110, 0xFF6000, "the graded scene's quad"},
      {0, 400, 450, 0x1A0000, "the graded scene's black"},
      {0, 400, 90, 0x1A0000, "the graded scene's black"},
      {1, 200, 50, 0x0000FF, "an image by draw_quad, upside down: blue at the top"},
      {1, 200, 250, 0xFF0000, "an image by draw_quad, upside down: red at the bottom"},
      {1, 600, 350, 0xFF0000, "an image by draw_quad_reverse, upright: red at the top"},
      {1, 600, 550, 0x0000FF, "an image by draw_quad_reverse, upright: blue at the bottom"},
      {1, 600, 150, 0x000000, "draw_quad's quarters: top right left"},
      {1, 200, 450, 0x000000, "draw_quad's quarters: bottom left left"},
      {2, 399, 100, 0xFFFFFF, "at (0, 0, 1, 1), a column of two white texels"},
      {2, 400, 100, 0x808080, "at (0, 0, 1, 1), the column between white and black"},
      {2, 401, 100, 0x000000, "at (0, 0, 1, 1), a column of two black texels"},
      {2, 100, 299, 0xFFFFFF, "at (0, 0, 1, 1), a row of two white texels"},
      {2, 100, 300, 0x808080, "at (0, 0, 1, 1), the row between white and black"},
      {2, 100, 301, 0x000000, "at (0, 0, 1, 1), a row of two black texels"},
      {3, 399, 100, 0xFFFFFF, "half a pixel up and left, the last white column"},
      {3, 400, 100, 0x000000, "half a pixel up and left, the first black column"},
      {3, 100, 299, 0xFFFFFF, "half a pixel up and left, the last white row"},
      {3, 100, 300, 0x000000, "half a pixel up and left, the first black row"},
  };
  for (const TProbe& p : probes) {
    const uint32_t got = pixel(run.frames[p.frame], p.x, p.y) & 0xFFFFFF;
    char text[200];
    std::snprintf(text, sizeof text, "%s: frame %u, pixel (%u, %u) %06X, expected %06X", p.what, unsigned(p.frame), p.x,
                  p.y, got, p.colour);
    check(closeTo(got, p.colour, 8), text);
  }
}

void testInitError() {
  const TRun failing = runShow("function init() error('init failed') end function demo() end");
  check(failing.error.find("init failed") != std::string::npos, "an init error reaches the caller: " + failing.error);
  check(failing.boxes.empty(), "and shows no box of the viewer's");
}

void sendEscape(bool down) {
  INPUT input = {};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = VK_ESCAPE;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyA(VK_ESCAPE, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(input));
  Sleep(30);
}

// The system's Escape as the program's platform reads it: a press over before a reading
// counts (a reader starved for the press's length still sees it), at every reading until
// the show takes it once, for the window in front only; a key held down is one press.
void testEscapeKeyReadings() {
  IViewerPlatform& platform = win32ViewerPlatform();
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "EscapeReadingTest";
  RegisterClassA(&wc);
  HWND window = CreateWindowA("EscapeReadingTest", "escape", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                              nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(window);
  check(GetForegroundWindow() == window, "the test's window is in front");
  platform.wasEscapePressed();
  sendEscape(true);
  sendEscape(false);
  check(platform.isEscapeDown(window), "a press over before the watch's reading counts");
  check(platform.isEscapeDown(window), "and at the watch's next reading (its next run), until the show takes it");
  check(platform.wasEscapePressed(), "the watch's reading keeps the press for the start-up's check");
  check(!platform.wasEscapePressed(), "once");
  check(!platform.isEscapeDown(window), "a press the show took is seen no more");
  sendEscape(true);
  check(!platform.isEscapeDown(nullptr), "no window, no Escape");
  check(platform.isEscapeDown(window), "a key held down is down");
  check(platform.wasEscapePressed(), "a key found down is a press");
  check(!platform.wasEscapePressed(), "a key still held down is no new press");
  sendEscape(false);
  check(!platform.wasEscapePressed(), "nor is its release");
  DestroyWindow(window);
}

}  // namespace

int main() {
  Anim::registerTrackClasses();
  testOneShow();
  testWrittenSceneAtTwoCameraDates();
  testFirstFrameFindsTheStartsClear();
  testFirstTargetOfTheBloomSizeWraps();
  testReadmeTexturedExample();
  testReadmeScriptedShaderExample();
  testInitError();
  testEscapeKeyReadings();
  return WineCheck::finish();
}
