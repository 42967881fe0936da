// Values that scripts compute in Lua: a float4 parameter and a texture
// matrix parameter whose values a Lua function returns at every draw, a
// shader texture that a Lua object picks at every draw, and the colour
// functions of procedural textures whose texels a Lua function returns. Each
// keeps its Lua value in a handle (alive in the registry as long as the
// object) and calls back into the state that made it. They belong to the
// scripted parts of the scene engine, hence their namespace.
#pragma once

#include <cstdint>

#include "driver3d/texture_kinds.h"
#include "sl/shader_param.h"
#include "sl/shader_texture.h"
#include "util/lua_object.h"

namespace Engine {

// function (context) -> a CRGBA and three nils, or four numbers (read from
// the last to the first: returning 1, 2, 3, 4 gives (4, 3, 2, 1)).
class CShaderParamLuaVector : public SL::CShaderParam {
 public:
  // Takes the function on the stack top (popped).
  explicit CShaderParamLuaVector(Util::CLuaState& state);
  void evaluate(SL::CShadingContext& context, Util::CVector4* out) const override;
  SL::TTypeId getTypeId() const override;
  bool isEqual(const SL::CShaderParam& other) const override;
  SL::CShaderParam* clone() const override { return new CShaderParamLuaVector(*this); }
  std::string getClassName() const override { return std::string(); }
  void serial(Util::IMStream&) override {}
  const CLuaObject& getFunction() const { return m_function; }

 private:
  CLuaObject m_function;
};

// function (context) -> a CMatrix34 (three rows), or a text that is logged
// (identity rows).
class CShaderParamLuaMatrix : public SL::CShaderParam {
 public:
  explicit CShaderParamLuaMatrix(Util::CLuaState& state);
  uint32_t getNumRows() const override { return 3; }
  void evaluate(SL::CShadingContext& context, Util::CVector4* out) const override;
  SL::TTypeId getTypeId() const override;
  bool isEqual(const SL::CShaderParam& other) const override;
  SL::CShaderParam* clone() const override { return new CShaderParamLuaMatrix(*this); }
  std::string getClassName() const override { return std::string(); }
  void serial(Util::IMStream&) override {}

 private:
  CLuaObject m_function;
};

// object:getTexture (context) -> a texture (or a node wrapping one).
class CShaderTextureFromLua : public SL::CShaderTexture {
 public:
  CShaderTextureFromLua(const CLuaObject& object, uint32_t kind) : m_object(object), m_kind(kind) {}
  bool isEqual(const SL::CShaderTexture& other) const override;
  SL::TTypeId getTypeId() const override;
  uint32_t getTextureKind() const override { return m_kind; }
  Driver3D::CTexture* getTexture(SL::CShadingContext& context) const override;
  std::string getClassName() const override { return "CShaderTextureFromLua"; }
  void serial(Util::IMStream&) override {}

 private:
  CLuaObject m_object;
  uint32_t m_kind;
};

// The colour of a texel of a procedural texture from function (u, v) or
// function (x, y, z): red, green, blue, alpha (nil gives 0 for a colour and
// 255 for alpha; numbers are clamped to 0..255). A failed call (a Lua error,
// not four results) makes this and every later texel magenta.
class C2DTexFnLua : public Driver3D::I2DTexFn {
 public:
  explicit C2DTexFnLua(Util::CLuaState& state) : m_state(&state) {}
  Util::CRGBA evaluate(float u, float v) override;
  CLuaObject function;

 private:
  Util::CLuaState* m_state;
  bool m_failed = false;
};

class CCubicTexFnLua : public Driver3D::ICubicTextureFn {
 public:
  explicit CCubicTexFnLua(Util::CLuaState& state) : m_state(&state) {}
  Util::CRGBA evaluate(const Util::CVector& direction) override;
  CLuaObject function;

 private:
  Util::CLuaState* m_state;
  bool m_failed = false;
};

// Opaque magenta: the texel of a colour function that failed.
const Util::CRGBA kLuaTexelFailureColor(255, 0, 255, 255);

}  // namespace Engine
