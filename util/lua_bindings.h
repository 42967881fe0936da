// Lua bindings of the utility types (luabind): colours, vectors, matrices,
// bitmaps, math.fromHex, the path functions and log.
//
// Order on a new state: openLuabind, registerMathBindings,
// registerPathFunctions, registerLogFunction, then CLuaState::openLibraries
// (which keeps math.fromHex in the new math table).
#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace Util {

// Opens luabind on the state; before any other registration.
void openLuabind(lua_State* state);
// The classes CRGBA, CVector, CMatrix3, CMatrix34, CMatrix4, CVector4,
// CBitmap, the globals polarCoordsToVector3, eulerMatrix3, zRotation3,
// yRotation3, xRotation3, and math.fromHex.
void registerMathBindings(lua_State* state);
// getModulePath ([name]), getDirectory (path), getCurrentDirectory (),
// setCurrentDirectory (path).
void registerPathFunctions(lua_State* state);
// log (text): the text goes to the debug log unchanged (never as a format).
void registerLogFunction(lua_State* state);

// The text read as "%x" does: optional blanks, sign and 0x prefix, then hex
// digits; 0 without digits; the low 32 bits as a signed value (0x80000000 and
// above come back negative).
int32_t fromHex(const char* text);
void luaLog(const char* text);

class CLuaState;
struct CRGBA;

// CRGBA arguments of natives, converted through the CRGBA binding (so luabind
// must be open on the state). The checks throw as those of lua_checks.h.
bool isRGBAArg(const CLuaState& state, int index);
void checkRGBAArg(const CLuaState& state, int index);
CRGBA getRGBAArg(const CLuaState& state, int index);

}  // namespace Util
