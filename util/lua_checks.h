// What natives check of what Lua hands them: their arguments and the fields of
// a table argument. Built on CLuaState only, the way Lua's auxiliary library
// sits on its core API; each check throws an ELuaException family error, which
// the native trampoline turns into a Lua error.
#pragma once

#include <string>
#include <vector>

namespace Util {

class CLuaState;

// Argument checks (index counted from 1); each throws on failure.
int checkArgCount(const CLuaState& state, int n);
// Returns the number of arguments.
int checkArgCountRange(const CLuaState& state, int min, int max);
void checkArgIndex(const CLuaState& state, int index);
void checkBooleanArg(const CLuaState& state, int index);
void checkNumberArg(const CLuaState& state, int index);
void checkNilArg(const CLuaState& state, int index);
void checkStringArg(const CLuaState& state, int index);
void checkTableArg(const CLuaState& state, int index);
void checkFunctionArg(const CLuaState& state, int index);
// A number in [0, count).
void checkEnumArg(const CLuaState& state, int index, int count);
// A "CRefCounter" userdata of this state.
void checkRefCounterArg(const CLuaState& state, int index);
// Throws ELuaBadType "Bad type for argument <i> of function '<call site>',
// expectedType is <type>, argument of type '<t>' found instead, with value = <v>."
[[noreturn]] void throwBadArgType(const CLuaState& state, int index, const char* expectedType);

// Readers of a field of the table on the stack top; a nil field gives the
// default, a field of another type throws ELuaBadType (with text when not
// null). The stack is left as it was.
bool readBooleanField(const CLuaState& state, const char* name, bool defaultValue, const char* text = nullptr);
// The characters stay valid while the table keeps the value (the text of a
// number field until the next such read on the state): copy them.
const char* readStringField(const CLuaState& state, const char* name, const char* defaultValue,
                            const char* text = nullptr);
double readNumberField(const CLuaState& state, const char* name, double defaultValue, const char* text = nullptr);
// Nil gives an empty vector; otherwise a table whose keys are exactly 1..n
// (in any order of construction) and whose values are strings or numbers.
// The output is untouched when an exception is thrown.
void readStringArrayField(CLuaState& state, const char* name, std::vector<std::string>& out,
                          const char* text = nullptr);

}  // namespace Util
