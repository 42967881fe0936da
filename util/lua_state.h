// The Lua state wrapper, its exception classes and the stack guards.
//
// Errors travel both ways as exceptions:
// - native code to Lua: every native function runs through one trampoline
//   (CLuaState::callNative) that turns any exception leaving it into a Lua
//   error with the same text (and marks what the native runs as the
//   engine's, not the script's, call: lua_gc_finalizer.h);
// - Lua to native code: an error while loading or running a chunk becomes an
//   ELuaParseError, an error in a call through a handle (lua_object.h) an
//   ELuaException.
//
// Lua is the C build here: its errors unwind with longjmp. The trampoline
// therefore leaves every C++ scope (its catch blocks included) before it raises
// the Lua error, and no C++ exception ever crosses a Lua frame.
//
// A finalizer ("__gc") runs wherever the collector steps: Lua 5.2's own
// collector runs, inside allocations, the program's own included. A script
// finalizer's error never leaves the collector: it is kept and raised at the
// next protected point (lua_gc_finalizer.h), callScript among them. A
// panic that still happens (memory exhausted outside a protected call, or
// the error of a "__gc" the script wrote into a metatable after
// setmetatable, met there) ends the process at once with kLuaPanicExitCode
// after a "*** Crash" line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "util/lua_gc_watch.h"
#include "util/obs_ptr.h"

struct lua_State;
struct lua_Debug;

namespace Util {

class CLuaObject;
class CRefCounter;
struct TFinalizerRunner;

// Exit code of a process ended by Lua's panic (that of abort ()).
constexpr uint32_t kLuaPanicExitCode = 3;
// Exit code of a process whose Lua state did not close in time (Windows'
// ERROR_TIMEOUT).
constexpr uint32_t kLuaCloseOverdueExitCode = 1460;

// Base of every Lua error seen by the program. Constructing one from a text
// writes "throwing lua exception : <text>" to the debug log. Every live object
// of this family is counted, so the count is non-zero exactly while a Lua
// exception is being thrown or handled.
class ELuaException : public std::exception {
 public:
  explicit ELuaException(const std::string& message);
  ELuaException(const ELuaException& other);
  ELuaException& operator=(const ELuaException& other) = default;
  ~ELuaException() override;
  const char* what() const noexcept override;

  // Number of Lua exception objects alive in the process.
  static int getLiveCount();

 private:
  std::string m_message;
};

// Error while compiling or running a chunk.
class ELuaParseError : public ELuaException {
 public:
  using ELuaException::ELuaException;
};
// Argument or table field of a wrong type, missing argument, enum out of range.
class ELuaBadType : public ELuaException {
 public:
  using ELuaException::ELuaException;
};
// Wrong number of arguments to a native function.
class ELuaBadArgCount : public ELuaException {
 public:
  using ELuaException::ELuaException;
};
// Table operation on a value that is not a table.
class ELuaNotATable : public ELuaException {
 public:
  using ELuaException::ELuaException;
};
// Failed cast of a Lua value to an engine type.
class ELuaBadCast : public ELuaException {
 public:
  using ELuaException::ELuaException;
};

// Pops the error value on the stack top and returns its text (a value without
// one is described by its type).
std::string popLuaErrorMessage(lua_State* state);

// Table access and comparison run under lua_pcall, so that an error raised by
// a metamethod ("__index", "__newindex", "__eq") becomes an ELuaException
// instead of a longjmp through C++ frames.
void protectedGetTable(lua_State* state);  // [table, key] -> [table[key]]
void protectedSetTable(lua_State* state);  // [table, key, value] -> []
bool protectedEquals(lua_State* state);    // [a, b] -> [], a == b

// Scope guard of an operation that pushes Lua temporaries: declared with the
// stack height the operation leaves; when an exception (of any type) leaves the
// scope, the stack is cut back to that height. On a normal exit it does nothing:
// each operation balances the stack by itself.
class CLuaStackBalance {
 public:
  CLuaStackBalance(lua_State* state, int top);
  ~CLuaStackBalance();
  CLuaStackBalance(const CLuaStackBalance&) = delete;
  CLuaStackBalance& operator=(const CLuaStackBalance&) = delete;

 private:
  lua_State* m_state;
  int m_top;
  int m_uncaught;
};

// Scope guard that always restores the stack height it saved, on a normal exit
// and while unwinding. Held around series of table-field reads.
class CLuaStackRestorer {
 public:
  explicit CLuaStackRestorer(lua_State* state);  // saves the current height
  CLuaStackRestorer(lua_State* state, int top);
  ~CLuaStackRestorer();
  CLuaStackRestorer(const CLuaStackRestorer&) = delete;
  CLuaStackRestorer& operator=(const CLuaStackRestorer&) = delete;

 private:
  int m_top;
  lua_State* m_state;
};

// The one Lua state of a run. Lua object handles observe it and read null once
// it is gone.
class CLuaState : public CObsPtrTarget {
 public:
  // A native function: its arguments are on the Lua stack (1 to top); it
  // returns the number of results it pushed and reports problems by throwing.
  typedef int (*TNativeFunction)(CLuaState& state);

  // Opens a state with no library; creates the "CRefCounter" class and the
  // handles on the globals and on the registry.
  CLuaState();
  ~CLuaState() override;
  CLuaState(const CLuaState&) = delete;
  CLuaState& operator=(const CLuaState&) = delete;

  // Deletes the two handles, then closes the Lua state (collecting every
  // value). A second call does nothing.
  void close();
  // close () within a time limit: the finalizers the close runs are the
  // script's, and one may never return. When the close has not ended after
  // limitSeconds, a "*** Crash" line naming the limit, then the process ends
  // with kLuaCloseOverdueExitCode.
  void closeWithin(double limitSeconds);

  lua_State* getStatePointer() const { return m_state; }
  CLuaObject& getGlobals() const { return *m_globals; }
  // The state's memory and collector cycles (lua_gc_watch.h).
  const CLuaCollector& getCollector() const { return m_collector; }
  CLuaCollector& getCollector() { return m_collector; }
  CLuaObject& getRegistry() const { return *m_registry; }
  int getTop() const;

  // Opens the base (with its coroutine table), string and math libraries and
  // nothing else, with the Lua 5.0 functions scripts expect of them
  // (lua_compat50.h), text-only chunk loaders on the program's file access
  // (lua_chunk_loading.h), and a setmetatable whose script finalizers run
  // within the reach of hooks and a collectgarbage that raises their kept
  // errors (lua_gc_finalizer.h), and an xpcall that counts its message
  // handlers while they run (lua_message_handler.h). Opening math makes a new global
  // table "math": the fields that were already in the old one (math.fromHex
  // of the bindings) are carried over.
  void openLibraries();

  // Compiles a chunk (text only, no precompiled code; 5.0's vararg arg
  // tables, lua_vararg_arg.h) and leaves it on the stack top; returns 0. Any
  // failure throws ELuaParseError with Lua's message.
  int loadChunk(const char* text, size_t size, const char* chunkName);
  int loadChunk(const std::string& text, const std::string& chunkName) {
    return loadChunk(text.data(), text.size(), chunkName.c_str());
  }
  // loadChunk, then runs it (protectedCall: the engine's run of a chunk)
  // with all results left on the stack. A run-time error throws
  // ELuaParseError too.
  void runChunk(const char* text, size_t size, const char* chunkName);
  void runChunk(const std::string& text, const std::string& chunkName) {
    runChunk(text.data(), text.size(), chunkName.c_str());
  }

  // The engine's call into Lua, one that handles its own failure: lua_pcall
  // of the function below the argCount arguments on the stack top, without a
  // message handler; returns Lua's status with the results or the error on
  // the stack. A script finalizer's error kept before it or during it is not
  // its: it waits for the script's call (lua_gc_finalizer.h).
  int protectedCall(int argCount, int resultCount);
  // The program's own call into the script (the show's entry points, the
  // viewer's calls): as protectedCall, but a script finalizer's error kept
  // before the call or during it is the call's error (LUA_ERRGCMM): before,
  // the function does not run; during, its results are dropped. Inside it
  // the count hook and the script's collectgarbage raise such an error too.
  int callScript(int argCount, int resultCount);
  // runChunk through callScript: a script the program runs as its own call.
  void runScript(const char* text, size_t size, const char* chunkName);
  void runScript(const std::string& text, const std::string& chunkName) {
    runScript(text.data(), text.size(), chunkName.c_str());
  }

  // Pushes a closure of the trampoline with the upvalues: the native, this
  // state, then the n values on the stack top (consumed).
  void pushFunction(TNativeFunction function, int n);
  // Sets the global name to pushFunction (function, 0); an error raised by a
  // "__newindex" of the globals throws ELuaException.
  void registerFunction(const char* name, TNativeFunction function);
  // Inside a native: the light userdata of extra upvalue i (1 = the first of
  // the n values given to pushFunction).
  void* getUpvalueUserData(int i) const;
  // A value that observes target, for a native's upvalue: a "CRefCounter"
  // userdata holding the target's observer proxy. A native kept by a script
  // past its target's end (called by a finalizer when the state closes) then
  // finds the target gone instead of reaching freed memory. Null pushes nil.
  void pushObserver(CObsPtrTarget* target);
  // Inside a native: the target that extra upvalue i observes, null once it
  // is gone (or when the upvalue is no observer).
  CObsPtrTarget* getUpvalueTarget(int i) const;
  // The trampoline: runs the native of upvalue 1; an exception that leaves it
  // becomes a Lua error with the exception's text, the stack cut back first.
  // While a native runs, getStatePointer() is the thread that called it (a
  // coroutine's own stack when called from one).
  static int callNative(lua_State* state);
  // lua_checkstack then lua_settop.
  void restoreTop(int top);

  // Error texts for natives.
  bool getStackLevel(int level, lua_Debug& record) const;
  // "In C function '<level 0>' called from '<level 1>' at line <n>", or
  // "<unknown function>"; a caller without a name reads "main chunk" for the
  // main chunk (as in Lua's tracebacks); other names and lines Lua does not
  // know print as "?".
  std::string getCallSiteText() const;
  // "level <n> : func = <name>, line = <line>\n" per level, numbered from 1;
  // a level without a line (a C function) has line "?".
  std::string getStackTrace() const;
  // Throws ELuaException "(<call site>) : <message>".
  [[noreturn]] void raiseError(const std::string& message) const;

  // Reference-counted objects in Lua: a "CRefCounter" userdata holds one
  // counted reference, released by the collector. Null pushes nil.
  void pushRefCounted(CRefCounter* object);
  // The object held by a "CRefCounter" userdata at index, else null.
  CRefCounter* toRefCounted(int index) const;
  // The "__gc" of the class: releases the reference once and clears it.
  static int refCounterGc(CLuaState& state);

  // Class tables, identified by the table's address.
  const void* findClassMetatable(const char* name) const;
  // Null when the name exists already.
  const void* createClassMetatable(const char* name);
  bool pushClassMetatable(const void* identity) const;
  void* newClassUserData(const void* identity, size_t size);
  const void* getUserDataMetatable(int index) const;
  const void* getRefCounterClass() const { return m_refCounterClass; }

 private:
  // protectedCall or callScript.
  int callInto(int argCount, int resultCount, bool script);
  // Runs a native; on an exception stores its text in m_nativeError and
  // returns false. No exception leaves it.
  bool invokeNative(TNativeFunction function, int& results) noexcept;
  void setNativeError(const char* text) noexcept;
  // Pushes registry[this].classes.
  void pushClassesTable() const;

  // Lua's panic: a "*** Crash" line, then the process ends.
  static int endOnPanic(lua_State* state);

  CLuaCollector m_collector;  // the allocator and cycle watch of m_state: declared before it
  lua_State* m_state = nullptr;
  std::unique_ptr<CLuaObject> m_globals;
  std::unique_ptr<CLuaObject> m_registry;
  const void* m_refCounterClass = nullptr;
  std::string m_nativeError;
  // The script finalizers' runner (lua_gc_finalizer.h), once openLibraries
  // made it; the calls into Lua mark it with whose call they are.
  TFinalizerRunner* m_finalizers = nullptr;
};

}  // namespace Util
