#include "sl/lua_shader_values.h"

#include <lua.hpp>

#include <algorithm>
#include <cmath>

#include "sl/lua_shader_setup.h"
#include "sl/lua_shading.h"
#include "sl/shader_params.h"
#include "sl/shading_context.h"
#include "util/lua_bindings.h"
#include "util/lua_checks.h"
#include "util/lua_luabind.h"
#include "util/lua_state.h"
#include "util/log.h"
#include "util/matrix.h"

namespace Engine {

namespace {

// Reads the value on the stack top into the handle with the empty id.
CLuaObject takeStackTop(Util::CLuaState& state) {
  CLuaObject object;
  object.setFromStackTop(state, std::string());
  return object;
}

// The state a handle calls into; an ELuaException when it is gone.
Util::CLuaState& stateOf(const CLuaObject& object) {
  Util::CLuaState* state = object.getState();
  if (!state) throw Util::ELuaException("The Lua state of a scripted shader value is closed");
  return *state;
}

bool sameLuaValue(const CLuaObject& a, const CLuaObject& b) { return a.equals(b); }

// A call into a handle's state with the shading context pushed as its
// argument: the results stand above `base`; an exception cuts the stack back
// to it.
struct CContextCall {
  CContextCall(const CLuaObject& handle, SL::CShadingContext& context)
      : state(stateOf(handle)), L(state.getStatePointer()), base(lua_gettop(L)), balance(L, base) {
    SL::pushShadingContextToLua(context, state);
  }
  Util::CLuaState& state;
  lua_State* L;
  const int base;
  Util::CLuaStackBalance balance;
};

// A texel channel: nil gives the fallback, a number is clamped to 0..255 and
// truncated toward zero.
uint8_t channel(lua_State* L, int index, uint8_t fallback) {
  if (lua_isnil(L, index)) return fallback;
  const double v = lua_tonumber(L, index);
  return uint8_t(std::min(255.0, std::max(0.0, v)));
}

// Calls the colour function with the n numbers on the stack top and reads
// four results, each a number or nil; false (logged for a Lua error) for
// anything else.
bool callColorFunction(const CLuaObject& function, Util::CLuaState& state, int base, int argCount, Util::CRGBA& out) {
  lua_State* L = state.getStatePointer();
  if (!function.isValid()) return false;
  // The function goes below its arguments: tryCall calls the handle's value.
  if (!const_cast<CLuaObject&>(function).tryCall(argCount, 4)) return false;
  if (lua_gettop(L) - base != 4) return false;
  // Each result is a number or nil: a string (even a numeric one), a table or anything else fails.
  for (int i = base + 1; i <= base + 4; ++i)
    if (lua_type(L, i) != LUA_TNUMBER && lua_type(L, i) != LUA_TNIL) return false;
  out =
      Util::CRGBA(channel(L, base + 1, 0), channel(L, base + 2, 0), channel(L, base + 3, 0), channel(L, base + 4, 255));
  return true;
}

}  // namespace

// --- vector parameter

CShaderParamLuaVector::CShaderParamLuaVector(Util::CLuaState& state) : m_function(takeStackTop(state)) {}

SL::TTypeId CShaderParamLuaVector::getTypeId() const { return SL::TTypeId{0x513f5c93, 0x23c04f72}; }

bool CShaderParamLuaVector::isEqual(const SL::CShaderParam& other) const {
  return sameClass(other) && sameLuaValue(m_function, static_cast<const CShaderParamLuaVector&>(other).m_function);
}

void CShaderParamLuaVector::evaluate(SL::CShadingContext& context, Util::CVector4* out) const {
  CContextCall call(m_function, context);
  Util::CLuaState& state = call.state;
  lua_State* L = call.L;
  const int base = call.base;
  out[0] = Util::CVector4(0, 0, 0, 1);
  const_cast<CLuaObject&>(m_function).call(1, 4);
  if (lua_isuserdata(L, base + 1)) {
    Util::checkRGBAArg(state, base + 1);
    for (int i = 2; i <= 4; ++i) Util::checkNilArg(state, base + i);
    out[0] = SL::rgbaToVector4(Util::getRGBAArg(state, base + 1));
  } else {
    for (int i = 1; i <= 4; ++i) Util::checkNumberArg(state, base + i);
    // Read from the top of the stack down.
    out[0] = Util::CVector4(float(lua_tonumber(L, base + 4)), float(lua_tonumber(L, base + 3)),
                            float(lua_tonumber(L, base + 2)), float(lua_tonumber(L, base + 1)));
  }
  lua_settop(L, base);
}

// --- matrix parameter

CShaderParamLuaMatrix::CShaderParamLuaMatrix(Util::CLuaState& state) : m_function(takeStackTop(state)) {}

SL::TTypeId CShaderParamLuaMatrix::getTypeId() const { return SL::TTypeId{0x20df6db4, 0x493a49c9}; }

bool CShaderParamLuaMatrix::isEqual(const SL::CShaderParam& other) const {
  return sameClass(other) && sameLuaValue(m_function, static_cast<const CShaderParamLuaMatrix&>(other).m_function);
}

void CShaderParamLuaMatrix::evaluate(SL::CShadingContext& context, Util::CVector4* out) const {
  CContextCall call(m_function, context);
  lua_State* L = call.L;
  const int base = call.base;
  out[0] = Util::CVector4(1, 0, 0, 0);
  out[1] = Util::CVector4(0, 1, 0, 0);
  out[2] = Util::CVector4(0, 0, 1, 0);
  const_cast<CLuaObject&>(m_function).call(1, 1);
  if (lua_isstring(L, -1)) {
    Util::log("%s", lua_tostring(L, -1));
    lua_settop(L, base);
    return;
  }
  Util::CMatrix34 m;
  {
    luabind::object value(luabind::from_stack(L, -1));
    boost::optional<Util::CMatrix34> converted = luabind::object_cast_nothrow<Util::CMatrix34>(value);
    if (!converted) {
      lua_settop(L, base);
      throw Util::ELuaBadCast("bad lua cast");
    }
    m = *converted;
  }
  lua_settop(L, base);
  const float t[3] = {m.t.x, m.t.y, m.t.z};
  for (int r = 0; r < 3; ++r) out[r] = Util::CVector4(m.m(r, 0), m.m(r, 1), m.m(r, 2), t[r]);
}

// --- shader texture

SL::TTypeId CShaderTextureFromLua::getTypeId() const { return SL::TTypeId{0x1304422e, 0x0fbe1c52}; }

bool CShaderTextureFromLua::isEqual(const SL::CShaderTexture& other) const {
  return SL::equalTypeIds(getTypeId(), other.getTypeId()) &&
         sameLuaValue(m_object, static_cast<const CShaderTextureFromLua&>(other).m_object);
}

Driver3D::CTexture* CShaderTextureFromLua::getTexture(SL::CShadingContext& context) const {
  CContextCall call(m_object, context);
  const_cast<CLuaObject&>(m_object).callMethod("getTexture", 1, 1);
  Driver3D::CTexture* texture = SL::readLuaTextureArg(call.state, call.base + 1);
  lua_settop(call.L, call.base);
  return texture;
}

// --- colour functions

Util::CRGBA C2DTexFnLua::evaluate(float u, float v) {
  // The handle observes the state: a closed state fails the texture instead
  // of being called.
  if (m_failed || !function.isValid()) {
    m_failed = true;
    return kLuaTexelFailureColor;
  }
  lua_State* L = m_state->getStatePointer();
  // Restores the height found here, whatever the caller had on the stack.
  Util::CLuaStackRestorer restore(L);
  const int base = lua_gettop(L);
  lua_pushnumber(L, u);
  lua_pushnumber(L, v);
  Util::CRGBA texel;
  if (callColorFunction(function, *m_state, base, 2, texel)) return texel;
  m_failed = true;
  return kLuaTexelFailureColor;
}

Util::CRGBA CCubicTexFnLua::evaluate(const Util::CVector& d) {
  // The handle observes the state: a closed state fails the texture instead
  // of being called.
  if (m_failed || !function.isValid()) {
    m_failed = true;
    return kLuaTexelFailureColor;
  }
  lua_State* L = m_state->getStatePointer();
  Util::CLuaStackRestorer restore(L);
  const int base = lua_gettop(L);
  lua_pushnumber(L, d.x);
  lua_pushnumber(L, d.y);
  lua_pushnumber(L, d.z);
  Util::CRGBA texel;
  if (callColorFunction(function, *m_state, base, 3, texel)) return texel;
  m_failed = true;
  return kLuaTexelFailureColor;
}

}  // namespace Engine
