#include "util/lua_object.h"

#include <lua.hpp>

#include <algorithm>
#include <cinttypes>
#include <cstdint>

#include "util/format.h"
#include "util/log.h"

namespace Util {

CLuaObject::CLuaObject(CLuaState& state, const char* id) { setFromStackTop(state, id ? id : ""); }

CLuaObject::CLuaObject(CLuaState& state, const std::string& id) { setFromStackTop(state, id); }

CLuaObject::CLuaObject(const CLuaObject& other) {
  if (!other.isValid()) return;
  other.push();
  setFromStackTop(*other.getState(), other.m_id);
}

CLuaObject& CLuaObject::operator=(const CLuaObject& other) {
  if (this == &other) return *this;
  if (!other.isValid()) {
    release();
    m_id.clear();
    return *this;
  }
  other.push();
  setFromStackTop(*other.getState(), other.m_id);
  return *this;
}

CLuaObject::~CLuaObject() { release(); }

void CLuaObject::release() {
  CLuaState* state = m_state.get();
  if (!state) return;
  lua_State* L = state->getStatePointer();
  if (L) {
    lua_pushnil(L);
    lua_rawsetp(L, LUA_REGISTRYINDEX, this);
  }
  m_state.reset();
}

void CLuaObject::setFromStackTop(CLuaState& state, const std::string& id) {
  lua_State* L = state.getStatePointer();
  if (m_state.get() != &state) release();
  lua_rawsetp(L, LUA_REGISTRYINDEX, this);
  m_state = &state;
  m_id = id;
}

lua_State* CLuaObject::requireState() const {
  CLuaState* state = m_state.get();
  lua_State* L = state ? state->getStatePointer() : nullptr;
  if (!L) throw ELuaException(format("Lua object '%s' used without a Lua state", m_id.c_str()));
  return L;
}

// ---------------------------------------------------------------------------
// Reading the value

void CLuaObject::push() const {
  lua_State* L = requireState();
  lua_checkstack(L, 1);
  lua_rawgetp(L, LUA_REGISTRYINDEX, this);
}

int CLuaObject::getType() const {
  push();
  lua_State* L = m_state->getStatePointer();
  const int type = lua_type(L, -1);
  lua_pop(L, 1);
  return type;
}

const char* CLuaObject::getTypeName() const { return lua_typename(m_state->getStatePointer(), getType()); }
bool CLuaObject::isNil() const { return getType() == LUA_TNIL; }
bool CLuaObject::isFunction() const { return getType() == LUA_TFUNCTION; }
bool CLuaObject::isTable() const { return getType() == LUA_TTABLE; }

namespace {
// Pushes the handle's value, applies test to it and pops it.
template <class TTest>
auto inspect(const CLuaObject& object, TTest test) {
  object.push();
  lua_State* L = object.getState()->getStatePointer();
  auto result = test(L);
  lua_pop(L, 1);
  return result;
}
}  // namespace

bool CLuaObject::isNumber() const {
  return inspect(*this, [](lua_State* L) { return lua_isnumber(L, -1) != 0; });
}
bool CLuaObject::isString() const {
  return inspect(*this, [](lua_State* L) { return lua_isstring(L, -1) != 0; });
}
bool CLuaObject::isUserdata() const {
  return inspect(*this, [](lua_State* L) { return lua_isuserdata(L, -1) != 0; });
}
bool CLuaObject::toBoolean() const {
  return inspect(*this, [](lua_State* L) { return lua_toboolean(L, -1) != 0; });
}
double CLuaObject::toNumber() const {
  return inspect(*this, [](lua_State* L) { return double(lua_tonumber(L, -1)); });
}
std::string CLuaObject::toString() const {
  return inspect(*this, [](lua_State* L) {
    size_t size = 0;
    const char* text = lua_tolstring(L, -1, &size);
    return text ? std::string(text, size) : std::string();
  });
}

bool CLuaObject::equals(const CLuaObject& other) const {
  lua_State* L = requireState();
  if (other.requireState() != L) return false;
  const int top = lua_gettop(L);
  CLuaStackBalance balance(L, top);
  push();
  other.push();
  return protectedEquals(L);
}

bool CLuaObject::hasEnumeration() const {
  lua_State* L = requireState();
  CLuaStackRestorer restorer(L);
  push();
  if (lua_istable(L, -1)) return true;
  lua_checkstack(L, 2);
  if (!lua_getmetatable(L, -1)) return false;
  lua_pushliteral(L, "__next");
  lua_rawget(L, -2);
  return lua_isfunction(L, -1);
}

// ---------------------------------------------------------------------------
// Children

std::string CLuaObject::makeChildId(const std::string& parentId, const std::string& key) {
  const bool numeric = !key.empty() && key[0] >= '0' && key[0] <= '9';
  if (!numeric) return parentId.empty() ? key : parentId + "." + key;
  return parentId.empty() ? "[" + key + "]" : parentId + "[" + key + "]";
}

CLuaObject CLuaObject::getChild(const std::string& keyText, bool checked) const {
  lua_State* L = requireState();
  // On entry: the key on the stack top.
  const int top = lua_gettop(L) - 1;
  CLuaStackBalance balance(L, top);
  if (!hasEnumeration()) {
    if (checked)
      throw ELuaNotATable(format("Can't get key '%s' in object '%s' because type is '%s', it is not a table.",
                                 keyText.c_str(), m_id.c_str(), getTypeName()));
    lua_pop(L, 1);
    lua_pushnil(L);
    return CLuaObject(*m_state, "");
  }
  push();
  lua_insert(L, -2);
  protectedGetTable(L);
  return CLuaObject(*m_state, makeChildId(m_id, keyText));
}

CLuaObject CLuaObject::getNamed(const char* key, bool checked) const {
  lua_State* L = requireState();
  lua_checkstack(L, 3);
  lua_pushstring(L, key);
  return getChild(key, checked);
}

CLuaObject CLuaObject::getIndexed(int index, bool checked) const {
  lua_State* L = requireState();
  lua_checkstack(L, 3);
  lua_pushinteger(L, index);
  return getChild(std::to_string(index), checked);
}

CLuaObject CLuaObject::get(const char* key) const { return getNamed(key, false); }
CLuaObject CLuaObject::get(int index) const { return getIndexed(index, false); }
CLuaObject CLuaObject::getChecked(const char* key) const { return getNamed(key, true); }
CLuaObject CLuaObject::getChecked(int index) const { return getIndexed(index, true); }

CLuaObject CLuaObject::createSubtable(const char* key) {
  lua_State* L = requireState();
  const int top = lua_gettop(L);
  CLuaStackBalance balance(L, top);
  if (!pushTable(L))
    throw ELuaNotATable(format("Trying to create a subtable '%s' on object '%s' of type %s (not a table).", key,
                               m_id.c_str(), getTypeName()));
  lua_checkstack(L, 2);
  lua_pushstring(L, key);
  lua_newtable(L);
  protectedSetTable(L);
  return getChecked(key);
}

// ---------------------------------------------------------------------------
// Setting fields

bool CLuaObject::pushTable(lua_State* L) const {
  push();
  if (lua_istable(L, -1)) return true;
  lua_pop(L, 1);
  return false;
}

void CLuaObject::throwSetOnNonTable(const std::string& valueText, const char* key) const {
  throw ELuaNotATable(format("Trying to set a value '%s' at key %s on object '%s' of type %s (not a table).",
                             valueText.c_str(), key, m_id.c_str(), getTypeName()));
}

void CLuaObject::setNil(const char* key) {
  lua_State* L = requireState();
  const int top = lua_gettop(L);
  CLuaStackBalance balance(L, top);
  if (!pushTable(L)) throwSetOnNonTable("nil", key);
  lua_checkstack(L, 2);
  lua_pushstring(L, key);
  lua_pushnil(L);
  protectedSetTable(L);
}

void CLuaObject::setBoolean(const char* key, bool value) {
  lua_State* L = requireState();
  const int top = lua_gettop(L);
  CLuaStackBalance balance(L, top);
  if (!pushTable(L)) throwSetOnNonTable(value ? "true" : "false", key);
  lua_checkstack(L, 2);
  lua_pushstring(L, key);
  lua_pushboolean(L, value);
  protectedSetTable(L);
}

void CLuaObject::setFunction(const char* key, CLuaState::TNativeFunction function, int n) {
  lua_State* L = requireState();
  // The n upvalues on the stack top are consumed, also on failure.
  const int top = std::max(0, lua_gettop(L) - n);
  CLuaStackBalance balance(L, top);
  if (!pushTable(L))
    throw ELuaNotATable(format("Trying to set a function value '%" PRIxPTR "d' at key %s on object '%s' of type %s "
                               "(not a table).",
                               reinterpret_cast<uintptr_t>(function), key, m_id.c_str(), getTypeName()));
  lua_pop(L, 1);
  m_state->pushFunction(function, n);
  push();
  lua_insert(L, -2);
  lua_checkstack(L, 1);
  lua_pushstring(L, key);
  lua_insert(L, -2);
  protectedSetTable(L);
}

void CLuaObject::registerApi(int count, const TApiEntry* entries, int n, void* const* upvalues, bool reg) {
  lua_State* L = requireState();
  if (!isTable()) throw ELuaNotATable("Tried to register an api into an object that is not a table");
  for (int i = 0; i < count; ++i) {
    if (!reg) {
      setNil(entries[i].name);
      continue;
    }
    lua_checkstack(L, n);
    for (int j = 0; j < n; ++j) lua_pushlightuserdata(L, upvalues[j]);
    setFunction(entries[i].name, entries[i].function, n);
  }
}

void CLuaObject::registerApi(int count, const TApiEntry* entries, CObsPtrTarget* owner, bool reg) {
  lua_State* L = requireState();
  if (!isTable()) throw ELuaNotATable("Tried to register an api into an object that is not a table");
  if (!reg) {
    for (int i = 0; i < count; ++i) setNil(entries[i].name);
    return;
  }
  const int top = lua_gettop(L);
  CLuaStackBalance balance(L, top);
  m_state->pushObserver(owner);  // one value shared by the entries
  for (int i = 0; i < count; ++i) {
    lua_checkstack(L, 1);
    lua_pushvalue(L, -1);
    setFunction(entries[i].name, entries[i].function, 1);
  }
  lua_settop(L, top);
}

// ---------------------------------------------------------------------------
// Calling

std::string CLuaObject::nonFunctionText() const {
  return format("Calling a non function object (id = %s, type = %s)", m_id.c_str(), getTypeName());
}

CLuaObject::ECallResult CLuaObject::pcall(int argCount, int resultCount, std::string& error, bool script) {
  lua_State* L = requireState();
  const int base = std::max(0, lua_gettop(L) - argCount);
  push();
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return ECallResult::notFunction;
  }
  lua_insert(L, -(argCount + 1));
  const int status =
      script ? m_state->callScript(argCount, resultCount) : m_state->protectedCall(argCount, resultCount);
  if (status == LUA_OK) return ECallResult::ok;
  error = popLuaErrorMessage(L);
  lua_settop(L, base);
  return ECallResult::luaError;
}

int CLuaObject::call(int argCount, int resultCount) { return callOrThrow(argCount, resultCount, false); }

int CLuaObject::callScript(int argCount, int resultCount) { return callOrThrow(argCount, resultCount, true); }

int CLuaObject::callOrThrow(int argCount, int resultCount, bool script) {
  lua_State* L = requireState();
  CLuaStackBalance balance(L, std::max(0, lua_gettop(L) - argCount));
  std::string error;
  switch (pcall(argCount, resultCount, error, script)) {
    case ECallResult::ok:
      return 0;
    case ECallResult::luaError:
      throw ELuaException(error);
    case ECallResult::notFunction:
      break;
  }
  throw ELuaException(nonFunctionText());
}

bool CLuaObject::tryCall(int argCount, int resultCount) {
  lua_State* L = requireState();
  const int base = std::max(0, lua_gettop(L) - argCount);
  CLuaStackBalance balance(L, base);
  std::string error;
  switch (pcall(argCount, resultCount, error)) {
    case ECallResult::ok:
      return true;
    case ECallResult::luaError:
      log("%s", error.c_str());
      return false;
    case ECallResult::notFunction:
      break;
  }
  log("%s", nonFunctionText().c_str());
  lua_settop(L, base);
  return false;
}

int CLuaObject::callMethod(const char* name, int argCount, int resultCount) {
  lua_State* L = requireState();
  const int base = std::max(0, lua_gettop(L) - argCount);
  CLuaStackBalance balance(L, base);
  const int type = getType();
  if (type != LUA_TTABLE && type != LUA_TUSERDATA && type != LUA_TLIGHTUSERDATA) {
    lua_settop(L, base);
    throw ELuaException(format("Can't call method : object is not a table (id = %s)", m_id.c_str()));
  }
  CLuaObject method = get(name);
  // A missing method is reported as "Calling a non function object" with the
  // empty id.
  method.m_id.clear();
  push();
  lua_insert(L, -(argCount + 1));
  return method.call(argCount + 1, resultCount);
}

// ---------------------------------------------------------------------------
// Enumeration

void CLuaObject::enumerate(CEnumerator& out) const {
  if (!hasEnumeration())
    throw ELuaNotATable(
        format("Called CLuaObject::enumerate on an object that has no enumeration (not a table or "
               "no '__next' method in the metatable). Object is '%s' with type '%s'",
               m_id.c_str(), getTypeName()));
  out.start(*this);
}

void CLuaObject::CEnumerator::start(const CLuaObject& table) {
  lua_State* L = table.requireState();
  CLuaStackBalance balance(L, lua_gettop(L));
  m_valid = false;
  m_table = table;
  lua_checkstack(L, 2);
  lua_pushglobaltable(L);
  CLuaObject globals(*table.getState(), "");
  m_next = globals.get("next");
  m_table.push();
  lua_pushnil(L);
  if (step()) m_value.m_id = makeChildId(m_table.m_id, m_key.toString());
}

void CLuaObject::CEnumerator::next() {
  if (!m_valid) return;
  lua_State* L = m_table.requireState();
  CLuaStackBalance balance(L, lua_gettop(L));
  m_table.push();
  m_key.push();
  // Entries after the first are named table.key, also for numeric keys.
  if (step()) m_value.m_id = m_table.m_id + "." + m_key.toString();
}

bool CLuaObject::CEnumerator::step() {
  m_valid = false;
  if (!m_next.tryCall(2, 2)) return false;
  CLuaState& state = *m_table.getState();
  m_value.setFromStackTop(state, "");
  m_key.setFromStackTop(state, "");
  m_valid = !m_key.isNil();
  return m_valid;
}

}  // namespace Util
