#include "util/lua_state.h"

#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <exception>

#include "util/format.h"
#include "util/log.h"
#include "util/lua_chunk_loading.h"
#include "util/lua_compat50.h"
#include "util/lua_gc_finalizer.h"
#include "util/lua_gc_watch.h"
#include "util/lua_message_handler.h"
#include "util/lua_object.h"
#include "util/lua_state_watchdog.h"
#include "util/platform.h"
#include "util/ref_counter.h"

namespace Util {

namespace {

int g_liveLuaExceptions = 0;

// A name that lua_getinfo could not find prints as "?".
const char* nameOf(const lua_Debug& record) { return record.name ? record.name : "?"; }

// A C function has no current line (Lua gives -1): it prints as "?".
std::string lineOf(const lua_Debug& record) {
  return record.currentline >= 0 ? std::to_string(record.currentline) : std::string("?");
}

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions

ELuaException::ELuaException(const std::string& message) : m_message(message) {
  ++g_liveLuaExceptions;
  log("throwing lua exception : %s", m_message.c_str());
}

ELuaException::ELuaException(const ELuaException& other) : std::exception(other), m_message(other.m_message) {
  ++g_liveLuaExceptions;
}

ELuaException::~ELuaException() { --g_liveLuaExceptions; }

const char* ELuaException::what() const noexcept { return m_message.c_str(); }

int ELuaException::getLiveCount() { return g_liveLuaExceptions; }

namespace {
// lua_pcall as the engine's call into Lua: it takes no kept finalizer error
// (lua_gc_finalizer.h).
int engineCall(lua_State* L, int argCount, int resultCount) {
  TFinalizerRunner* const runner = finalizerRunnerOf(L);
  const TLuaCallMark mark = beginLuaCall(runner, false);
  const int status = lua_pcall(L, argCount, resultCount, 0);
  endLuaCall(runner, mark);
  return status;
}

// [object] -> [its __tostring text]; an error when that is no string.
int callToString(lua_State* L) {
  luaL_callmeta(L, 1, "__tostring");
  if (!lua_isstring(L, -1)) return luaL_error(L, "'__tostring' must return a string");
  return 1;
}
}  // namespace

std::string popLuaErrorMessage(lua_State* L) {
  const char* text = lua_tostring(L, -1);
  if (text) {
    std::string message(text);
    lua_pop(L, 1);
    return message;
  }
  // An error object with a "__tostring" reads as its text, as Lua's own
  // interpreter shows it; the metamethod is the engine's call (its errors,
  // a kept finalizer error among them, leave the type's words).
  std::string message = format("(error object is a %s value)", luaL_typename(L, -1));
  lua_checkstack(L, 3);
  if (luaL_getmetafield(L, -1, "__tostring")) {
    lua_pop(L, 1);
    lua_pushcfunction(L, callToString);
    lua_pushvalue(L, -2);
    if (engineCall(L, 1, 1) == LUA_OK) message = lua_tostring(L, -1);
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return message;
}

// ---------------------------------------------------------------------------
// Protected table access

namespace {
int getTableEntry(lua_State* L) {
  lua_gettable(L, 1);
  return 1;
}
int setTableEntry(lua_State* L) {
  lua_settable(L, 1);
  return 0;
}
int compareEqual(lua_State* L) {
  lua_pushboolean(L, lua_compare(L, 1, 2, LUA_OPEQ));
  return 1;
}
// Calls function with the argCount values on the stack top as arguments, as
// the engine's call (a metamethod that runs takes no kept finalizer error).
void protectedCall(lua_State* L, lua_CFunction function, int argCount, int resultCount) {
  lua_checkstack(L, 1);
  lua_pushcfunction(L, function);
  lua_insert(L, -(argCount + 1));
  if (engineCall(L, argCount, resultCount) != LUA_OK) throw ELuaException(popLuaErrorMessage(L));
}
}  // namespace

void protectedGetTable(lua_State* L) { protectedCall(L, getTableEntry, 2, 1); }
void protectedSetTable(lua_State* L) { protectedCall(L, setTableEntry, 3, 0); }
bool protectedEquals(lua_State* L) {
  protectedCall(L, compareEqual, 2, 1);
  const bool equal = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return equal;
}

// ---------------------------------------------------------------------------
// Stack guards

static void setTop(lua_State* L, int top) {
  lua_checkstack(L, top);
  lua_settop(L, top);
}

CLuaStackBalance::CLuaStackBalance(lua_State* state, int top)
    : m_state(state), m_top(top), m_uncaught(std::uncaught_exceptions()) {}

CLuaStackBalance::~CLuaStackBalance() {
  if (std::uncaught_exceptions() > m_uncaught) setTop(m_state, m_top);
}

CLuaStackRestorer::CLuaStackRestorer(lua_State* state) : m_top(lua_gettop(state)), m_state(state) {}

CLuaStackRestorer::CLuaStackRestorer(lua_State* state, int top) : m_top(top), m_state(state) {}

CLuaStackRestorer::~CLuaStackRestorer() { setTop(m_state, m_top); }

// ---------------------------------------------------------------------------
// Construction and teardown

CLuaState::CLuaState() {
  m_state = m_collector.newState();
  if (!m_state) throw ELuaException("Not enough memory to create the Lua state");
  lua_State* L = m_state;
  lua_atpanic(L, &CLuaState::endOnPanic);
  // registry[this] = {classes = {}}
  lua_newtable(L);
  lua_newtable(L);
  lua_setfield(L, -2, "classes");
  lua_rawsetp(L, LUA_REGISTRYINDEX, this);

  m_refCounterClass = createClassMetatable("CRefCounter");
  pushClassMetatable(m_refCounterClass);
  pushFunction(&CLuaState::refCounterGc, 0);
  lua_setfield(L, -2, "__gc");
  lua_pop(L, 1);

  lua_pushglobaltable(L);
  m_globals.reset(new CLuaObject(*this, ""));
  lua_pushvalue(L, LUA_REGISTRYINDEX);
  m_registry.reset(new CLuaObject(*this, ""));
}

CLuaState::~CLuaState() { close(); }

void CLuaState::close() {
  m_globals.reset();
  m_registry.reset();
  if (m_state) {
    // The finalizers lua_close runs leave no new sentinel behind.
    m_collector.close();
    lua_close(m_state);
    m_state = nullptr;
    m_finalizers = nullptr;
  }
}

void CLuaState::closeWithin(double limitSeconds) {
  char text[256];
  std::snprintf(text, sizeof(text),
                "*** Crash: the Lua state's finalizers did not end within %g s of its close: the program ends "
                "without its shutdown\n",
                limitSeconds);
  CCloseWatchdog watchdog(limitSeconds, text, kLuaCloseOverdueExitCode);
  close();
}

int CLuaState::getTop() const { return lua_gettop(m_state); }

int CLuaState::endOnPanic(lua_State* L) {
  // Nothing that allocates: the panic may come from memory exhausted. An error
  // object that is not a string is not converted.
  const char* message = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
  char text[1024];
  std::snprintf(text, sizeof(text),
                "*** Crash: unprotected error in call to Lua API (%s): the program ends without its shutdown\n",
                message ? message : lua_typename(L, lua_type(L, -1)));
  Platform::crash(text, kLuaPanicExitCode);
}

int CLuaState::protectedCall(int argCount, int resultCount) { return callInto(argCount, resultCount, false); }

int CLuaState::callScript(int argCount, int resultCount) { return callInto(argCount, resultCount, true); }

int CLuaState::callInto(int argCount, int resultCount, bool script) {
  lua_State* const L = m_state;
  const int base = lua_gettop(L) - argCount - 1;
  lua_checkstack(L, 2);
  const TLuaCallMark mark = beginLuaCall(m_finalizers, script);
  // Only the outermost script call takes at its edges, and its error counts
  // every finalizer error waiting: no script is left to catch one.
  const bool edges = mark.outermost;
  int status = LUA_ERRGCMM;
  if (!(edges && takeKeptFinalizerError(L, false, true))) {
    status = lua_pcall(L, argCount, resultCount, 0);
    // A native that a Lua error left (memory exhausted inside it) did not
    // put back the thread it replaced, nor the mark of the call it made.
    m_state = L;
    resumeLuaCall(m_finalizers, mark);
    lua_checkstack(L, 2);
    if (!(edges && takeKeptFinalizerError(L, status != LUA_OK, true))) {
      endLuaCall(m_finalizers, mark);
      return status;
    }
    status = LUA_ERRGCMM;
  }
  // The kept error on the top replaces what the call left above base.
  if (lua_gettop(L) > base + 1) {
    lua_replace(L, base + 1);
    lua_settop(L, base + 1);
  }
  endLuaCall(m_finalizers, mark);
  return status;
}

void CLuaState::openLibraries() {
  lua_State* L = m_state;
  CLuaStackRestorer restorer(L);
  lua_getglobal(L, LUA_MATHLIBNAME);
  const int oldMath = lua_gettop(L);
  static const luaL_Reg libraries[] = {{"_G", luaopen_base},
                                       {LUA_COLIBNAME, luaopen_coroutine},
                                       {LUA_STRLIBNAME, luaopen_string},
                                       {LUA_MATHLIBNAME, luaopen_math}};
  for (const luaL_Reg& library : libraries) {
    luaL_requiref(L, library.name, library.func, 1);
  }
  const int newMath = lua_gettop(L);
  openLua50Compatibility(*this);
  openScriptLoaders(*this);
  openHookedFinalizers(L);
  m_finalizers = finalizerRunnerOf(L);
  openCountedMessageHandlers(L);
  if (!lua_istable(L, oldMath)) return;
  // Carry over what the bindings put into the old table, the library's own
  // functions winning.
  lua_pushnil(L);
  while (lua_next(L, oldMath)) {
    lua_pushvalue(L, -2);
    lua_rawget(L, newMath);
    const bool present = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (present) {
      lua_pop(L, 1);
      continue;
    }
    lua_pushvalue(L, -2);
    lua_insert(L, -2);
    lua_rawset(L, newMath);
  }
}

// ---------------------------------------------------------------------------
// Chunks

int CLuaState::loadChunk(const char* text, size_t size, const char* chunkName) {
  lua_State* L = m_state;
  const int status = loadTextChunk(L, text, size, chunkName);
  if (status != LUA_OK) throw ELuaParseError(popLuaErrorMessage(L));
  return status;
}

void CLuaState::runChunk(const char* text, size_t size, const char* chunkName) {
  lua_State* L = m_state;
  loadChunk(text, size, chunkName);
  if (protectedCall(0, LUA_MULTRET) != LUA_OK) throw ELuaParseError(popLuaErrorMessage(L));
}

void CLuaState::runScript(const char* text, size_t size, const char* chunkName) {
  lua_State* L = m_state;
  loadChunk(text, size, chunkName);
  if (callScript(0, LUA_MULTRET) != LUA_OK) throw ELuaParseError(popLuaErrorMessage(L));
}

// ---------------------------------------------------------------------------
// Native functions

void CLuaState::pushFunction(TNativeFunction function, int n) {
  lua_State* L = m_state;
  lua_checkstack(L, 2);
  lua_pushlightuserdata(L, reinterpret_cast<void*>(function));
  lua_insert(L, -(n + 1));
  lua_pushlightuserdata(L, this);
  lua_insert(L, -(n + 1));
  lua_pushcclosure(L, &CLuaState::callNative, n + 2);
}

void CLuaState::registerFunction(const char* name, TNativeFunction function) {
  // Protected: a script may have given the globals an erroring "__newindex".
  lua_checkstack(m_state, 2);
  lua_pushglobaltable(m_state);
  lua_pushstring(m_state, name);
  pushFunction(function, 0);
  protectedSetTable(m_state);
}

void* CLuaState::getUpvalueUserData(int i) const { return lua_touserdata(m_state, lua_upvalueindex(i + 2)); }

void CLuaState::pushObserver(CObsPtrTarget* target) { pushRefCounted(CObsPtrTarget::getProxy(target)); }

CObsPtrTarget* CLuaState::getUpvalueTarget(int i) const {
  // The userdata's reference is cleared when the collector finalises it (at
  // the latest when the state closes): the target then reads as gone too.
  const CObsPtrProxy* proxy = dynamic_cast<const CObsPtrProxy*>(toRefCounted(lua_upvalueindex(i + 2)));
  return proxy ? proxy->getTarget() : nullptr;
}

void CLuaState::setNativeError(const char* text) noexcept {
  try {
    m_nativeError = text ? text : "";
  } catch (...) {
    m_nativeError.clear();
  }
}

bool CLuaState::invokeNative(TNativeFunction function, int& results) noexcept {
  try {
    results = function(*this);
    return true;
  } catch (const std::exception& e) {
    setNativeError(e.what());
  } catch (...) {
    setNativeError("Unknown exception in a native function");
  }
  return false;
}

int CLuaState::callNative(lua_State* L) {
  // Nothing with a destructor lives in this frame: lua_error leaves it by longjmp.
  TNativeFunction function = reinterpret_cast<TNativeFunction>(lua_touserdata(L, lua_upvalueindex(1)));
  CLuaState* state = static_cast<CLuaState*>(lua_touserdata(L, lua_upvalueindex(2)));
  // The native works on the stack of the thread that calls it: a coroutine
  // has a stack of its own (and the collector may run "__gc" on any thread).
  // What the native runs in Lua is the engine's call, not the script's.
  lua_State* const outer = state->m_state;
  state->m_state = L;
  const TLuaCallMark mark = beginLuaCall(state->m_finalizers, false);
  const int top = lua_gettop(L);
  int results = 0;
  const bool succeeded = state->invokeNative(function, results);
  if (!succeeded) state->restoreTop(top);
  endLuaCall(state->m_finalizers, mark);
  state->m_state = outer;
  if (succeeded) return results;
  lua_pushlstring(L, state->m_nativeError.data(), state->m_nativeError.size());
  return lua_error(L);
}

void CLuaState::restoreTop(int top) { setTop(m_state, top); }

// ---------------------------------------------------------------------------
// Error texts

bool CLuaState::getStackLevel(int level, lua_Debug& record) const {
  if (!lua_getstack(m_state, level, &record)) return false;
  lua_getinfo(m_state, "nlS", &record);
  return true;
}

std::string CLuaState::getCallSiteText() const {
  lua_Debug callee, caller;
  if (!getStackLevel(0, callee) || !getStackLevel(1, caller)) return "<unknown function>";
  // A caller without a name is the main chunk (as Lua's tracebacks call it)
  // or "'?'".
  const std::string from = caller.name                             ? format("'%s'", caller.name)
                           : std::strcmp(caller.what, "main") == 0 ? std::string("main chunk")
                                                                   : std::string("'?'");
  return format("In C function '%s' called from %s at line %s", nameOf(callee), from.c_str(), lineOf(caller).c_str());
}

std::string CLuaState::getStackTrace() const {
  std::string trace;
  lua_Debug record;
  for (int level = 0; getStackLevel(level, record); ++level)
    trace += format("level %u : func = %s, line = %s\n", unsigned(level + 1), nameOf(record), lineOf(record).c_str());
  return trace;
}

void CLuaState::raiseError(const std::string& message) const {
  throw ELuaException(format("(%s) : %s", getCallSiteText().c_str(), message.c_str()));
}

// ---------------------------------------------------------------------------
// Reference-counted objects

void CLuaState::pushRefCounted(CRefCounter* object) {
  lua_checkstack(m_state, 1);
  if (!object) {
    lua_pushnil(m_state);
    return;
  }
  object->addRef();
  CRefCounter** block = static_cast<CRefCounter**>(newClassUserData(m_refCounterClass, sizeof(CRefCounter*)));
  *block = object;
}

CRefCounter* CLuaState::toRefCounted(int index) const {
  if (lua_type(m_state, index) != LUA_TUSERDATA || getUserDataMetatable(index) != m_refCounterClass) return nullptr;
  return *static_cast<CRefCounter**>(lua_touserdata(m_state, index));
}

int CLuaState::refCounterGc(CLuaState& state) {
  lua_State* L = state.m_state;
  if (lua_type(L, -1) != LUA_TUSERDATA || state.getUserDataMetatable(-1) != state.m_refCounterClass) return 0;
  CRefCounter** block = static_cast<CRefCounter**>(lua_touserdata(L, -1));
  CRefCounter* object = *block;
  *block = nullptr;
  if (object) object->release();
  return 0;
}

// ---------------------------------------------------------------------------
// Class tables

void CLuaState::pushClassesTable() const {
  lua_checkstack(m_state, 2);
  lua_rawgetp(m_state, LUA_REGISTRYINDEX, this);
  lua_getfield(m_state, -1, "classes");
  lua_remove(m_state, -2);
}

const void* CLuaState::findClassMetatable(const char* name) const {
  CLuaStackRestorer restorer(m_state);
  pushClassesTable();
  lua_getfield(m_state, -1, name);
  return lua_istable(m_state, -1) ? lua_topointer(m_state, -1) : nullptr;
}

const void* CLuaState::createClassMetatable(const char* name) {
  if (findClassMetatable(name)) return nullptr;
  lua_State* L = m_state;
  CLuaStackRestorer restorer(L);
  pushClassesTable();
  lua_newtable(L);
  const void* identity = lua_topointer(L, -1);
  lua_pushvalue(L, -1);
  lua_setfield(L, -3, name);
  lua_rawsetp(L, LUA_REGISTRYINDEX, identity);
  return identity;
}

bool CLuaState::pushClassMetatable(const void* identity) const {
  lua_checkstack(m_state, 1);
  lua_rawgetp(m_state, LUA_REGISTRYINDEX, identity);
  if (lua_istable(m_state, -1)) return true;
  lua_pop(m_state, 1);
  return false;
}

void* CLuaState::newClassUserData(const void* identity, size_t size) {
  lua_checkstack(m_state, 2);
  void* block = lua_newuserdata(m_state, size);
  if (pushClassMetatable(identity)) lua_setmetatable(m_state, -2);
  return block;
}

const void* CLuaState::getUserDataMetatable(int index) const {
  if (!lua_isuserdata(m_state, index)) return nullptr;
  lua_checkstack(m_state, 1);
  if (!lua_getmetatable(m_state, index)) return nullptr;
  const void* identity = lua_topointer(m_state, -1);
  lua_pop(m_state, 1);
  return identity;
}

}  // namespace Util
