// Argument readers of the shading natives: every object argument is a
// "CRefCounter" userdata whose object passes a run-time class test.
#include "sl/lua_shading.h"

#include <lua.hpp>

#include "sl/lua_shader_values.h"
#include "sl/shader_params.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

namespace SL {

template <class T>
T* luaRefCountedArg(Util::CLuaState& state, int index) {
  return dynamic_cast<T*>(state.toRefCounted(index));
}
template CNode* luaRefCountedArg<CNode>(Util::CLuaState&, int);
template CShaderParam* luaRefCountedArg<CShaderParam>(Util::CLuaState&, int);
template CShaderTexture* luaRefCountedArg<CShaderTexture>(Util::CLuaState&, int);
template Driver3D::CTexture* luaRefCountedArg<Driver3D::CTexture>(Util::CLuaState&, int);

CNode* readLuaNodeArg(Util::CLuaState& state, int index) {
  CNode* node = luaRefCountedArg<CNode>(state, index);
  if (!node) throw Util::ELuaBadCast("bad lua cast");
  return node;
}

CShaderParam* readLuaParamArg(Util::CLuaState& state, int index) {
  lua_State* L = state.getStatePointer();
  if (state.getTop() < index) return new CShaderParamConstant(2.0f, 1.0f, 0, 0);
  if (lua_isnumber(L, index)) return new CShaderParamConstant(2.0f, float(lua_tonumber(L, index)), 0, 0);
  if (CShaderParam* p = luaRefCountedArg<CShaderParam>(state, index)) return p;
  Util::throwBadArgType(state, index, "number or shader param");
}

void readLuaOperand(CNodeInput& input, Util::CLuaState& state, int index) {
  if (state.getTop() < index) state.raiseError("Bad number of arguments for operator.");
  CNode* node = luaRefCountedArg<CNode>(state, index);
  if (!node) Util::throwBadArgType(state, index, "Shade node");
  input.node = node;
  input.selector = node->width == kWidthScalar ? kSelectW : kSelectXYZ;
}

Driver3D::CTexture* readLuaTextureArg(Util::CLuaState& state, int index) {
  if (Driver3D::CTexture* t = luaRefCountedArg<Driver3D::CTexture>(state, index)) return t;
  CNode* node = luaRefCountedArg<CNode>(state, index);
  if (node && node->texture) {
    auto* fromPtr = dynamic_cast<CShaderTextureFromPtr*>(node->texture.get());
    if (!fromPtr) state.raiseError("Only accessible from SL::CShaderTextureFromPtr");
    return fromPtr->getHeldTexture();
  }
  Util::throwBadArgType(state, 1, "Texture or Tex node");
}

Util::CSmartPtr<CTexCoordGenStd> readLuaTexCoordGen(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  Util::CSmartPtr<CTexCoordGenStd> g(new CTexCoordGenStd(1, 0));
  g->mode = int(Util::readNumberField(state, "mode", 1));
  switch (g->mode) {
    case 1:
      g->texCoordIndex = int(Util::readNumberField(state, "texCoordIndex", 0));
      break;
    case 3:
    case 4:
      g->params.push_back(new CShaderParamLightPos);
      break;
    case 5:
    case 6:
      g->params.push_back(new CShaderParamLightPos);
      g->params.push_back(new CShaderParamLocalViewer);
      break;
    case 21:
      g->params.push_back(new CShaderParamLocalViewer);
      for (uint32_t row = 0; row < 3; ++row) g->params.push_back(new CShaderParamNormalModelRow(row));
      break;
    case 25:
    case 28:
      g->params.push_back(new CShaderParamLocalViewer);
      break;
    default:
      break;
  }
  // Field "gen": a function computes the generator's matrix, a parameter is
  // the matrix; anything else is ignored.
  lua_pushvalue(L, -1);
  lua_pushstring(L, "gen");
  Util::protectedGetTable(L);
  if (lua_isfunction(L, -1)) {
    g->matrix = new Engine::CShaderParamLuaMatrix(state);  // takes the function off the stack
  } else {
    if (CShaderParam* p = luaRefCountedArg<CShaderParam>(state, -1)) g->matrix = p;
    lua_pop(L, 1);
  }
  return g;
}

}  // namespace SL
