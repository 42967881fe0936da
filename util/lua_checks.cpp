#include "util/lua_checks.h"

#include <lua.hpp>

#include <climits>
#include <cmath>
#include <utility>

#include "util/format.h"
#include "util/lua_object.h"
#include "util/lua_state.h"

namespace Util {

// ---------------------------------------------------------------------------
// Argument checks

int checkArgCount(const CLuaState& state, int n) {
  const int top = lua_gettop(state.getStatePointer());
  if (top != n)
    throw ELuaBadArgCount(
        format("Bad number of arguments '%s', function expect exactly %d arguments, %d "
               "arguments found instead",
               state.getCallSiteText().c_str(), n, top));
  return n;
}

int checkArgCountRange(const CLuaState& state, int min, int max) {
  const int top = lua_gettop(state.getStatePointer());
  if (top < min || top > max)
    throw ELuaBadArgCount(
        format("Bad number of arguments for function '%s', function expect from %d to %d "
               "arguments, %d arguments found instead",
               state.getCallSiteText().c_str(), min, max, top));
  return top;
}

void throwBadArgType(const CLuaState& state, int index, const char* expectedType) {
  lua_State* L = state.getStatePointer();
  const int top = lua_gettop(L);
  const bool present = index >= 1 && index <= top;
  const char* typeName = present ? luaL_typename(L, index) : lua_typename(L, LUA_TNONE);
  std::string value = "<bad index>";
  if (present) {
    // Converts a copy: the argument itself stays a number.
    lua_checkstack(L, 1);
    lua_pushvalue(L, index);
    const char* text = lua_tostring(L, -1);
    value = text ? text : "<NULL>";
    lua_pop(L, 1);
  }
  throw ELuaBadType(
      format("Bad type for argument %d of function '%s', expectedType is %s, argument of type "
             "'%s' found instead, with value = %s.",
             index, state.getCallSiteText().c_str(), expectedType, typeName, value.c_str()));
}

void checkArgIndex(const CLuaState& state, int index) {
  const int top = lua_gettop(state.getStatePointer());
  if (index < 1 || index > top)
    throwBadArgType(state, index, format("<bad arg index '%d', '%d' argument were supplied>", index, top).c_str());
}

namespace {
// Index check, then the Lua type.
void checkArgType(const CLuaState& state, int index, int type, const char* typeName) {
  checkArgIndex(state, index);
  if (lua_type(state.getStatePointer(), index) != type) throwBadArgType(state, index, typeName);
}
}  // namespace

void checkBooleanArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TBOOLEAN, "boolean"); }
void checkNumberArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TNUMBER, "number"); }
void checkNilArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TNIL, "nil"); }
void checkStringArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TSTRING, "string"); }
void checkTableArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TTABLE, "table"); }
void checkFunctionArg(const CLuaState& state, int index) { checkArgType(state, index, LUA_TFUNCTION, "function"); }

void checkEnumArg(const CLuaState& state, int index, int count) {
  checkNumberArg(state, index);
  const lua_Number value = lua_tonumber(state.getStatePointer(), index);
  if (!(value >= 0 && value < count)) throwBadArgType(state, index, "enum value");
}

void checkRefCounterArg(const CLuaState& state, int index) {
  lua_State* L = state.getStatePointer();
  const int top = lua_gettop(L);
  if (index < 1 || index > top)
    throwBadArgType(state, index, format("<bad arg index '%d', '%d' arguments were supplied>", index, top).c_str());
  if (lua_type(L, index) != LUA_TUSERDATA || state.getUserDataMetatable(index) != state.getRefCounterClass())
    throwBadArgType(state, index, "userdata");
}

// ---------------------------------------------------------------------------
// Table fields

namespace {

// Registry key of the text of the last number field read as a string: the
// registry keeps that Lua string (and so its characters) alive until the next
// such read on the state.
const char kFieldTextKey = 0;

// Pushes field name of the table on the stack top; returns its Lua type.
int pushField(const CLuaState& state, const char* name) {
  lua_State* L = state.getStatePointer();
  lua_checkstack(L, 3);
  lua_pushvalue(L, -1);
  lua_pushstring(L, name);
  protectedGetTable(L);
  return lua_type(L, -1);
}

[[noreturn]] void throwFieldType(const char* name, const char* text, const char* defaultFormat) {
  throw ELuaBadType(text ? std::string(text) : format(defaultFormat, name));
}

}  // namespace

bool readBooleanField(const CLuaState& state, const char* name, bool defaultValue, const char* text) {
  CLuaStackRestorer restorer(state.getStatePointer());
  const int type = pushField(state, name);
  if (type == LUA_TNIL) return defaultValue;
  if (type != LUA_TBOOLEAN) throwFieldType(name, text, "Bad type for '%s', boolean expected");
  return lua_toboolean(state.getStatePointer(), -1) != 0;
}

const char* readStringField(const CLuaState& state, const char* name, const char* defaultValue, const char* text) {
  lua_State* L = state.getStatePointer();
  CLuaStackRestorer restorer(L);
  const int type = pushField(state, name);
  if (type == LUA_TNIL) return defaultValue;
  if (type == LUA_TSTRING) return lua_tostring(L, -1);
  if (type != LUA_TNUMBER) throwFieldType(name, text, "Bad type for '%s', string expected");
  // The table holds a number: its text lives only in this converted copy, so
  // the registry keeps it.
  const char* converted = lua_tostring(L, -1);
  lua_pushvalue(L, -1);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kFieldTextKey);
  return converted;
}

double readNumberField(const CLuaState& state, const char* name, double defaultValue, const char* text) {
  lua_State* L = state.getStatePointer();
  CLuaStackRestorer restorer(L);
  const int type = pushField(state, name);
  if (type == LUA_TNIL) return defaultValue;
  if (!lua_isnumber(L, -1)) throwFieldType(name, text, "Bad type for '%s', number expected");
  return lua_tonumber(L, -1);
}

void readStringArrayField(CLuaState& state, const char* name, std::vector<std::string>& out, const char* text) {
  CLuaStackRestorer restorer(state.getStatePointer());
  const int type = pushField(state, name);
  if (type == LUA_TNIL) {
    out.clear();
    return;
  }
  if (type != LUA_TTABLE) throwFieldType(name, text, "Bad type for '%s', string array expected");

  CLuaObject table(state, name);
  // Entries come in the table's own order; each lands at its index, and the
  // keys must be exactly 1..n.
  std::vector<std::pair<size_t, std::string>> entries;
  CLuaObject::CEnumerator it;
  table.enumerate(it);
  for (; it.isValid(); it.next()) {
    const CLuaObject& key = it.key();
    bool isIndex = false;
    lua_Number index = 0;
    if (key.getType() == LUA_TNUMBER) {
      index = key.toNumber();
      isIndex = index >= 1 && index == std::floor(index) && index <= lua_Number(INT_MAX);
    }
    if (!isIndex)
      throwFieldType(name, text, "Bad type for %s, string array expected, indices are not those of an array");
    const CLuaObject& value = it.value();
    if (!value.isString())
      throw ELuaBadType(text ? std::string(text)
                             : format("Bad type for %s, string expected, element %d has type %s", name, int(index) - 1,
                                      value.getTypeName()));
    entries.emplace_back(size_t(index), value.toString());
  }
  std::vector<std::string> result(entries.size());
  std::vector<bool> filled(entries.size(), false);
  for (auto& entry : entries) {
    if (entry.first > result.size() || filled[entry.first - 1])
      throwFieldType(name, text, "Bad type for %s, string array expected, indices are not those of an array");
    filled[entry.first - 1] = true;
    result[entry.first - 1] = std::move(entry.second);
  }
  out.swap(result);
}

}  // namespace Util
