// Handles on single Lua values, held from C++ independently of the Lua stack.
//
// A handle keeps its value in the Lua registry under a light-userdata key made
// from the handle's own address: a handle is never moved bitwise (copies store
// the value again under the copy's address) and destroying it removes the
// entry. It observes its state: once the state is closed the handle holds
// nothing, its release skips Lua, and every other operation throws.
//
// Every operation leaves the Lua stack as documented, also when it throws.
#pragma once

#include <string>

#include "util/lua_state.h"
#include "util/obs_ptr.h"

namespace Util {

class CLuaObject {
 public:
  class CEnumerator;

  // One entry of an API table: a global or field name and its native.
  struct TApiEntry {
    const char* name;
    CLuaState::TNativeFunction function;
  };

  // An empty handle (no state).
  CLuaObject() = default;
  // Takes the value on the stack top (popped).
  CLuaObject(CLuaState& state, const char* id);
  CLuaObject(CLuaState& state, const std::string& id);
  // A copy holds the same value (when the other's state still exists) and id.
  CLuaObject(const CLuaObject& other);
  // Holds the other's value with the other's state; from a handle whose state
  // is gone this handle becomes released and empty.
  CLuaObject& operator=(const CLuaObject& other);
  ~CLuaObject();

  // Drops the value (registry entry and state) while the state exists.
  void release();
  // Releases the old value, then takes the stack top (popped).
  void setFromStackTop(CLuaState& state, const std::string& id);

  // True while the state exists and is open.
  bool isValid() const { return m_state.get() && m_state->getStatePointer(); }
  // The state, or null once it is closed or destroyed.
  CLuaState* getState() const { return isValid() ? m_state.get() : nullptr; }
  const std::string& getId() const { return m_id; }

  // Reading the value.
  void push() const;    // leaves it on the stack top
  int getType() const;  // LUA_T* of the value
  const char* getTypeName() const;
  bool isNil() const;
  bool isNumber() const;  // numbers and numeric strings
  bool isString() const;  // strings and numbers
  bool isFunction() const;
  bool isTable() const;
  bool isUserdata() const;  // full or light
  bool toBoolean() const;
  double toNumber() const;       // 0 for a non-number
  std::string toString() const;  // "" when the value has no text form
  // Lua equality (an "__eq" metamethod may run); false across states.
  bool equals(const CLuaObject& other) const;
  // A table, or a value whose metatable has a "__next" function.
  bool hasEnumeration() const;

  // Id of a child: "parent.key", or "parent[key]" for keys starting with a
  // digit; without the parent: "key" or "[key]".
  static std::string makeChildId(const std::string& parentId, const std::string& key);

  // value[key] (with "__index") for a value with an enumeration; a handle on
  // nil with the empty id otherwise.
  CLuaObject get(const char* key) const;
  CLuaObject get(const std::string& key) const { return get(key.c_str()); }
  CLuaObject get(int index) const;
  // As get, but throws ELuaNotATable for a value without enumeration.
  CLuaObject getChecked(const char* key) const;
  CLuaObject getChecked(const std::string& key) const { return getChecked(key.c_str()); }
  CLuaObject getChecked(int index) const;
  // Sets table[key] = {} and returns a handle on it.
  CLuaObject createSubtable(const char* key);

  // Field setters (tables only; "__newindex" applies); ELuaNotATable otherwise.
  void setNil(const char* key);
  void setBoolean(const char* key, bool value);
  // table[key] = CLuaState::pushFunction (function, n), which consumes the n
  // upvalues that the caller pushed.
  void setFunction(const char* key, CLuaState::TNativeFunction function, int n);
  // With reg true, sets each entry's function with the n upvalues (light
  // userdata); with reg false, removes each entry's name.
  void registerApi(int count, const TApiEntry* entries, int n, void* const* upvalues, bool reg);
  // The same for natives that work on an object which may die before the
  // state: their one upvalue observes owner (CLuaState::pushObserver), so a
  // function kept past the owner's end finds it gone.
  void registerApi(int count, const TApiEntry* entries, CObsPtrTarget* owner, bool reg);

  // Calls the value with the argCount arguments on the stack top; the results
  // are left on the stack. A Lua error or a value that is not a function
  // throws ELuaException, with the arguments removed. Like every call here
  // but callScript, the engine's call (CLuaState::protectedCall): a kept
  // finalizer error is left for the script's.
  int call(int argCount, int resultCount);
  // call, as the program's own call into the script (CLuaState::callScript).
  int callScript(int argCount, int resultCount);
  // The same without exceptions: a failure is logged, the arguments are
  // removed and the result is false.
  bool tryCall(int argCount, int resultCount);
  // value:name (arguments...) for a table or userdata; errors as in call (a
  // missing method is "Calling a non function object" with the empty id).
  int callMethod(const char* name, int argCount, int resultCount);

  // Positions out on the first entry; ELuaNotATable without enumeration.
  void enumerate(CEnumerator& out) const;

 private:
  enum class ECallResult { ok, luaError, notFunction };

  // The raw state; throws ELuaException when the state is gone.
  lua_State* requireState() const;
  // Pushes the value and leaves it when it is a table; else pops it and
  // returns false.
  bool pushTable(lua_State* L) const;
  // Pushes value[key] where the key is on the stack top (consumed); the value
  // must be on the stack below it. Returns the child handle.
  CLuaObject getChild(const std::string& key, bool checked) const;
  // Pushes the key, then getChild.
  CLuaObject getNamed(const char* key, bool checked) const;
  CLuaObject getIndexed(int index, bool checked) const;
  ECallResult pcall(int argCount, int resultCount, std::string& error, bool script = false);
  int callOrThrow(int argCount, int resultCount, bool script);
  std::string nonFunctionText() const;
  [[noreturn]] void throwSetOnNonTable(const std::string& valueText, const char* key) const;

  CObsPtr<CLuaState> m_state;
  std::string m_id;
};

// The state of one enumeration of a table, stepped with the base library's
// `next`:
//   CLuaObject::CEnumerator it;
//   for (table.enumerate(it); it.isValid(); it.next()) use (it.key(), it.value());
class CLuaObject::CEnumerator {
 public:
  CEnumerator() = default;
  explicit CEnumerator(const CLuaObject& table) { start(table); }

  // Positions on the first entry of table; the value's id is the child id
  // of the key (table.key, or table[key] for a key starting with a digit).
  void start(const CLuaObject& table);
  // Steps to the next entry; not valid after the last one. From here on the
  // value's id is always table.key, also for numeric keys.
  void next();

  bool isValid() const { return m_valid; }
  const CLuaObject& key() const { return m_key; }
  const CLuaObject& value() const { return m_value; }

 private:
  // Calls next (table, key) with the two on the stack; stores the result
  // (the value's id is left to the caller) and returns the valid flag.
  bool step();

  CLuaObject m_table;
  CLuaObject m_key;
  CLuaObject m_value;
  CLuaObject m_next;
  bool m_valid = false;
};

}  // namespace Util

// Scripting code names the handle without its namespace.
using Util::CLuaObject;
