// The run's Lua state and the viewer's global functions: getDriverType,
// getPixelShaderModel, messageBox, dofile, require, isDevMode and
// startPerfGraph. dofile and require replace the base library's: scripts are
// read through the program's file access (disk, then the memory files).
#include <lua.hpp>

#include <cmath>
#include <string>

#include "app/scene_viewer.h"
#include "app/viewer_platform.h"
#include "util/file_watcher.h"
#include "util/log.h"
#include "util/lua_bindings.h"
#include "util/lua_checks.h"
#include "util/lua_gc.h"
#include "util/lua_object.h"
#include "util/lua_state.h"
#include "util/text_case.h"
#include "util/timer.h"

namespace {

// Limits of the performance graph's picture.
constexpr double kMaxPerfGraphSide = 10000.0;

// The viewer travels as upvalue 1, which registerLua fills with its own this pointer. A void
// pointer carries no type, so the cast holds only while exactly a CSceneViewer pointer is stored
// there.
CSceneViewer& viewerOf(const Util::CLuaState& state) {
  return *static_cast<CSceneViewer*>(state.getUpvalueUserData(1));
}

// Reads a whole script and runs it under its file name (Lua's "@" for a
// file: its errors read "name.lua:3: ..."); its results are dropped.
void runScriptFile(Util::CLuaState& state, const std::string& fileName) {
  std::string text;
  Util::readFileToString(fileName, text);
  Util::CLuaStackRestorer restore(state.getStatePointer());
  state.runScript(text, "@" + fileName);
}

// The strings are what a script receives, spelling included: type 0 gives the first, 1 the second,
// and other values the third. The code after the null check relies on raiseError not coming back.
int getDriverType(Util::CLuaState& state) {
  Driver3D::IDriver* driver = viewerOf(state).getDriver();
  if (!driver) state.raiseError("getDriverType : the driver does not exist yet");
  const uint32_t type = driver->getCaps().driverType;
  lua_pushstring(state.getStatePointer(), type == 0 ? "Direct3D" : type == 1 ? "OpenGL" : "UnknwowDriverType");
  return 1;
}

int getPixelShaderModel(Util::CLuaState& state) {
  lua_pushstring(state.getStatePointer(), viewerOf(state).getRenderContext().shaderModel == 1 ? "ps_2_0" : "ps_1_4");
  return 1;
}

int messageBox(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  // A wrong argument count is only logged and the call returns no values, so the script carries
  // on.
  if (lua_gettop(L) != 3) {
    Util::log("luaMessageBox requires 3 parameters");
    return 0;
  }
  Util::checkStringArg(state, 1);
  Util::checkStringArg(state, 2);
  // The first two arguments are passed on swapped: for messageBox(a, b, c), showScriptBox receives
  // b, then a. The third is needed for the count but not read.
  viewerOf(state).showScriptBox(lua_tostring(L, 2), lua_tostring(L, 1));
  return 0;
}

// Runs the script at each call and keeps no record of it, unlike require.
int dofile(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  Util::checkStringArg(state, 1);
  runScriptFile(state, lua_tostring(state.getStatePointer(), 1));
  return 0;
}

// Returns no value to the script, whether the package was run now or found in the set.
int require(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  Util::checkStringArg(state, 1);
  const std::string name = lua_tostring(state.getStatePointer(), 1);
  // Only the key is lower-cased; the file is read under the name as written. After
  // require("utils.lua"), require("Utils.LUA") finds the same key and runs nothing.
  const std::string key = Util::toLower(name);
  std::set<std::string>& loaded = viewerOf(state).getLoadedPackages();
  if (loaded.count(key)) return 0;
  Util::log("Loading lua package : %s", key.c_str());
  runScriptFile(state, name);
  loaded.insert(key);  // only once loaded: a failed package is tried again
  return 0;
}

int isDevMode(Util::CLuaState& state) {
  lua_pushboolean(state.getStatePointer(), viewerOf(state).isDevMode());
  return 1;
}

// The last dot counts only when it comes after the last slash or backslash: "a.b/graph.BMP"
// passes, "out.bmp/graph" does not.
bool hasBmpExtension(const std::string& name) {
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return Util::toLower(name.substr(dot)) == ".bmp";
}

int startPerfGraph(Util::CLuaState& state) {
  Util::checkArgCount(state, 5);
  Util::checkStringArg(state, 1);
  // Types are checked before any value is read, because lua_tonumber gives 0 for something that is
  // no number.
  for (int i = 2; i <= 5; ++i) Util::checkNumberArg(state, i);
  lua_State* L = state.getStatePointer();
  const std::string file = lua_tostring(L, 1);
  const double width = lua_tonumber(L, 2), height = lua_tonumber(L, 3);
  const double deltaTime = lua_tonumber(L, 4), maxValue = lua_tonumber(L, 5);
  // Comparisons written so that NaN fails them; infinities fail isfinite.
  if (!(width > 0.0 && width <= kMaxPerfGraphSide)) state.raiseError("Invalid width");
  if (!(height > 0.0 && height <= kMaxPerfGraphSide)) state.raiseError("Invalid height");
  if (!(deltaTime > 0.0 && std::isfinite(deltaTime))) state.raiseError("Invalid delta time");
  if (!(maxValue > 0.0 && std::isfinite(maxValue))) state.raiseError("Invalid max value");
  if (!hasBmpExtension(file)) state.raiseError("Perf bitmap can only be saved in bmp format!");
  // The size limits checked above keep both values within int32_t, outside which the conversion is
  // undefined. A fraction is dropped: 640.9 becomes 640.
  viewerOf(state).startPerfGraph(file, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                 static_cast<float>(deltaTime), static_cast<float>(maxValue));
  return 0;
}

const CLuaObject::TApiEntry kViewerGlobals[] = {
    {"getDriverType", getDriverType},
    {"getPixelShaderModel", getPixelShaderModel},
    {"messageBox", messageBox},
    {"dofile", dofile},
    {"require", require},
    {"isDevMode", isDevMode},
    {"startPerfGraph", startPerfGraph},
};
constexpr int kViewerGlobalCount = sizeof(kViewerGlobals) / sizeof(kViewerGlobals[0]);
// Adding or removing a table entry stops the build here until the number is changed too.
static_assert(kViewerGlobalCount == 7, "the viewer's seven globals");

}  // namespace

bool CSceneViewer::registerLua() {
  // The new state is built before reset lets go of an earlier one. The render context gets the new
  // pointer only at setLuaState below.
  m_luaState.reset(new Util::CLuaState);
  lua_State* L = m_luaState->getStatePointer();
  {
    Util::CProfileClock clock("LuaRegister");
    Util::openLuabind(L);
    Util::registerMathBindings(L);
    Util::registerPathFunctions(L);
    Util::registerLogFunction(L);
    m_luaState->openLibraries();
  }
  void* self = this;
  // Must follow openLibraries, or the base library's dofile and require would overwrite the
  // viewer's. The single upvalue is what viewerOf reads back.
  m_luaState->getGlobals().registerApi(kViewerGlobalCount, kViewerGlobals, 1, &self, true);
  m_renderContext.setLuaState(m_luaState.get());
  // Read last, so that collections during the registration are already part of the starting count.
  m_luaGcCount = Util::getGCCycleCount(L);
  return true;
}
