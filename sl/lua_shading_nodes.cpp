// The node builders of the shading functions: texture fetches, operations,
// channel shuffles, colours and texture coordinates. Every new object is
// held by a counted reference until Lua holds it, so an error leaves nothing.
#include <lua.hpp>

#include "sl/builders.h"
#include "sl/lua_shader_values.h"
#include "sl/lua_shading.h"
#include "sl/shader_params.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"

namespace SL {

namespace {

// Holds a new node (reference count 0 when a builder made it) until Lua takes it. A script
// builds no tree deeper than the walks over it take: a deeper one is freed with a Lua error
// that names the limit.
int pushNode(Util::CLuaState& state, CNode* node) {
  CNodePtr keep(node);
  node->checkDepth(kMaxTreeDepth);
  state.pushRefCounted(node);
  return 1;
}

}  // namespace

CNodePtr buildLuaOpNode(const TLuaOpSpec& spec, Util::CLuaState& state) {
  CNodePtr n(new CNode);
  n->kind = kNodeOp;
  n->op = spec.op;
  n->width = spec.alpha ? kWidthScalar : kWidthFloat3;
  n->saturate = spec.saturate;
  for (int i = 1; i <= spec.operands; ++i) {
    CNodeInput input;
    readLuaOperand(input, state, i);
    if (spec.alpha && (input.selector < kSelectX || input.selector > kSelectW))
      state.raiseError("Alpha operation expect single channel operands.");
    n->inputs.push_back(input);
  }
  return n;
}

namespace {

// --- operations: one native per table entry, its operation record as a template argument

template <int Op, int Operands, bool Alpha, bool Saturate>
int opFunction(Util::CLuaState& state) {
  CNodePtr n = buildLuaOpNode(TLuaOpSpec{Op, Operands, Alpha, Saturate}, state);
  return pushNode(state, n.get());
}

struct TOpEntry {
  const char* name;
  Util::CLuaState::TNativeFunction function;
};

const TOpEntry g_opFunctions[] = {
    {"mul", opFunction<kOpMul, 2, false, false>},           {"alpha_mul", opFunction<kOpMul, 2, true, false>},
    {"mul_sat", opFunction<kOpMul, 2, false, true>},        {"alpha_mul_sat", opFunction<kOpMul, 2, true, true>},
    {"add", opFunction<kOpAdd, 2, false, false>},           {"alpha_add", opFunction<kOpAdd, 2, true, false>},
    {"add_sat", opFunction<kOpAdd, 2, false, true>},        {"alpha_add_sat", opFunction<kOpAdd, 2, true, true>},
    {"sub", opFunction<kOpSub, 2, false, false>},           {"alpha_sub", opFunction<kOpSub, 2, true, false>},
    {"sub_sat", opFunction<kOpSub, 2, false, true>},        {"alpha_sub_sat", opFunction<kOpSub, 2, true, true>},
    {"min", opFunction<kOpMin, 2, false, false>},           {"alpha_min", opFunction<kOpMin, 2, true, false>},
    {"min_sat", opFunction<kOpMin, 2, false, true>},        {"alpha_min_sat", opFunction<kOpMin, 2, true, true>},
    {"max", opFunction<kOpMax, 2, false, false>},           {"alpha_max", opFunction<kOpMax, 2, true, false>},
    {"max_sat", opFunction<kOpMax, 2, false, true>},        {"alpha_max_sat", opFunction<kOpMax, 2, true, true>},
    {"mad", opFunction<kOpMad, 3, false, false>},           {"alpha_mad", opFunction<kOpMad, 3, true, false>},
    {"mad_sat", opFunction<kOpMad, 3, false, true>},        {"alpha_mad_sat", opFunction<kOpMad, 3, true, true>},
    {"lerp", opFunction<kOpLerp, 3, false, false>},         {"alpha_lerp", opFunction<kOpLerp, 3, true, false>},
    {"alpha_lerp_sat", opFunction<kOpLerp, 3, true, true>}, {"dp3", opFunction<kOpDot3, 2, false, false>},
    {"lerp_dp3", opFunction<kOpDot3, 2, false, true>},
};

// --- texture fetches

CNodePtr buildLuaTexNode(Util::CLuaState& state, CShaderTexture* texture, bool bias) {
  lua_State* L = state.getStatePointer();
  CShaderTexturePtr keep(texture);
  const int count = Util::checkArgCountRange(state, 0, 2);
  CNodePtr n(new CNode);
  n->width = kWidthFloat4;
  n->texture = texture;
  n->biasX2 = bias;
  if (count == 2 && luaRefCountedArg<CNode>(state, 2)) {
    n->kind = kNodeTexFetchAt;
    CNodeInput input;
    readLuaOperand(input, state, 2);
    n->inputs.push_back(input);
    return n;
  }
  n->kind = kNodeTexFetch;
  int index = 0;
  if (count == 2 && lua_isnumber(L, 2)) {
    index = int(lua_tonumber(L, 2));
  } else if (count == 2 && lua_istable(L, 2)) {
    Util::CLuaStackRestorer restore(L);
    lua_pushvalue(L, 2);
    n->texCoordGen = readLuaTexCoordGen(state);
  }
  if (!n->texCoordGen) n->texCoordGen = new CTexCoordGenStd(1, index);
  return n;
}

// Six faces from a plain list of six file names.
Driver3D::CTexture* cubeFromList(Util::CLuaState& state, uint32_t kind) {
  lua_State* L = state.getStatePointer();
  lua_pushvalue(L, 1);
  CLuaObject table(state, "cube map sides");
  Util::CSmartPtr<Driver3D::CTexture2D> faces[6];
  int taken = 0;
  CLuaObject::CEnumerator it;
  for (table.enumerate(it); it.isValid(); it.next()) {
    if (taken == 6) state.raiseError("More than 6 textures found for cube map sides");
    if (it.key().getType() != LUA_TNUMBER || it.key().toNumber() != taken + 1)
      state.raiseError("Plain list expected for cube map sides");
    if (it.value().getType() != LUA_TSTRING) state.raiseError("String expected for cube map face filename");
    faces[taken++] = new Driver3D::CTexture2DFile(it.value().toString(), kind);
  }
  if (taken < 6) state.raiseError("6 textures expected for cube map sides");
  Driver3D::CCubicTextureComposite* cube = new Driver3D::CCubicTextureComposite;
  for (uint32_t f = 0; f < 6; ++f) cube->setFace(f, faces[f].get());
  return cube;
}

CNodePtr luaTextureToNode(bool cube, Util::CLuaState& state, uint32_t fileKind, bool bias) {
  lua_State* L = state.getStatePointer();
  Util::checkArgCountRange(state, 1, 2);
  CShaderTexturePtr texture;
  if (lua_isstring(L, 1) || (cube && lua_istable(L, 1))) {
    Util::CSmartPtr<Driver3D::CTexture> t;
    if (!cube) {
      t = new Driver3D::CTexture2DFile(lua_tostring(L, 1), fileKind);
    } else if (lua_istable(L, 1)) {
      t = cubeFromList(state, fileKind);
    } else {
      Driver3D::CCubicTextureComposite* c = new Driver3D::CCubicTextureComposite;
      t = c;
      Util::CSmartPtr<Driver3D::CTexture2D> face(new Driver3D::CTexture2DFile(lua_tostring(L, 1), fileKind));
      for (uint32_t f = 0; f < 6; ++f) c->setFace(f, face.get());
    }
    notifyLuaFileTexture(state, *t);
    texture = new CShaderTextureFromPtr(t.get());
  } else if (lua_istable(L, 1)) {
    lua_pushvalue(L, 1);
    CLuaObject object(state, "");
    texture = new Engine::CShaderTextureFromLua(object, Driver3D::kTexture2D);
  } else if (Driver3D::CTexture* t = luaRefCountedArg<Driver3D::CTexture>(state, 1)) {
    texture = new CShaderTextureFromPtr(t);
  } else if (CShaderTexture* s = luaRefCountedArg<CShaderTexture>(state, 1)) {
    texture = s;
  } else {
    Util::throwBadArgType(state, 1, "filename or texture");
  }
  return buildLuaTexNode(state, texture.get(), bias);
}

template <bool Cube, uint32_t Kind, bool Bias>
int texFunction(Util::CLuaState& state) {
  CNodePtr n = luaTextureToNode(Cube, state, Kind, Bias);
  return pushNode(state, n.get());
}

const TOpEntry g_texFunctions[] = {
    {"tex", texFunction<false, Driver3D::kFileRGBA, false>},
    {"tex_dudv", texFunction<false, Driver3D::kFileDuDvPackedAsRGBA, true>},
    {"tex_dudv_normalized", texFunction<false, Driver3D::kFileDuDvPackedAsRGBANormalized, true>},
    {"tex_normal", texFunction<false, Driver3D::kFileNormalMap, true>},
    {"tex_cube", texFunction<true, Driver3D::kFileRGBA, false>},
    {"tex_cube_dudv", texFunction<true, Driver3D::kFileDuDvPackedAsRGBA, true>},
    {"tex_cube_normal", texFunction<true, Driver3D::kFileNormalMap, true>},
};

// --- the other builders

int luaVertexColor0(Util::CLuaState& state) {
  Util::checkArgCount(state, 0);
  return pushNode(state, vertexColor0());
}

int luaVertexColor1(Util::CLuaState& state) {
  Util::checkArgCount(state, 0);
  return pushNode(state, vertexColor1());
}

int luaScreenProjectTexCoord(Util::CLuaState& state) {
  Util::checkArgCountRange(state, 0, 1);
  CShaderParamPtr p(readLuaParamArg(state, 1));
  return pushNode(state, screenProjectTexCoord(p.get()));
}

int luaScreenProjectTex(Util::CLuaState& state) {
  Util::checkArgCountRange(state, 1, 2);
  CShaderParamPtr p(readLuaParamArg(state, 2));
  if (Driver3D::CTexture* t = luaRefCountedArg<Driver3D::CTexture>(state, 1))
    return pushNode(state, screenProjectTexFromPtr(t, p.get()));
  if (CShaderTexture* s = luaRefCountedArg<CShaderTexture>(state, 1))
    return pushNode(state, screenProjectTex(s, p.get()));
  Util::throwBadArgType(state, 1, "texture / shader texture");
}

int luaMix(Util::CLuaState& state) {
  const int count = Util::checkArgCountRange(state, 0, 4);
  CNodePtr n(new CNode);
  n->kind = kNodeCombine;
  n->width = kWidthFloat4;
  for (int i = 1; i <= count; ++i) {
    CNodeInput input;
    if (!lua_isnil(state.getStatePointer(), i)) readLuaOperand(input, state, i);
    n->inputs.push_back(input);
  }
  return pushNode(state, n.get());
}

// These pass anything that is not a node on as no node.
int luaSeparateAlpha(Util::CLuaState& state) {
  Util::checkArgCount(state, 2);
  CNode* a = luaRefCountedArg<CNode>(state, 1);
  return pushNode(state, combineChannels(a, a, a, luaRefCountedArg<CNode>(state, 2)));
}

template <CNode* (*Builder)(CNode*)>
int unaryFunction(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  return pushNode(state, Builder(luaRefCountedArg<CNode>(state, 1)));
}

int luaBiasX2(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  CNode* n = readLuaNodeArg(state, 1);
  n->biasX2 = true;
  return pushNode(state, n);
}

// The two factors and the normal scale are numbers, refused by name like
// color's components; the normal is a node.
int luaFresnel(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  const int count = Util::checkArgCountRange(state, 2, 4);
  Util::checkNumberArg(state, 1);
  Util::checkNumberArg(state, 2);
  if (count == 4) Util::checkNumberArg(state, 4);
  const float a = float(lua_tonumber(L, 1)), b = float(lua_tonumber(L, 2));
  CNode* normal = count >= 3 ? readLuaNodeArg(state, 3) : nullptr;
  const float scale = count == 4 ? float(lua_tonumber(L, 4)) : 1.0f;
  return pushNode(state, fresnel(a, b, normal, scale));
}

int luaColor(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  CShaderParamPtr p;
  if (state.getTop() == 1 && lua_isfunction(L, 1)) {
    lua_pushvalue(L, 1);
    p = new Engine::CShaderParamLuaVector(state);
  } else if (state.getTop() == 1 && luaRefCountedArg<CShaderParam>(state, 1)) {
    p = luaRefCountedArg<CShaderParam>(state, 1);
  } else {
    const int count = Util::checkArgCountRange(state, 0, 4);
    float c[4] = {1, 1, 1, 1};
    for (int i = 1; i <= count; ++i) {
      Util::checkNumberArg(state, i);
      c[i - 1] = float(lua_tonumber(L, i));
    }
    p = new CShaderParamConstant(c[0], c[1], c[2], c[3]);
  }
  CNodePtr n(new CNode);
  n->kind = kNodeParam;
  n->width = kWidthFloat4;
  n->params.push_back(p);
  return pushNode(state, n.get());
}

int luaTexCoord(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  const int count = Util::checkArgCountRange(state, 0, 1);
  CNodePtr n(new CNode);
  n->kind = kNodeTexCoord;
  n->width = kWidthFloat3;
  if (count == 0) {
    n->texCoordGen = new CTexCoordGenStd(1, 0);
  } else if (lua_isnumber(L, 1)) {
    n->texCoordGen = new CTexCoordGenStd(1, int(lua_tonumber(L, 1)));
  } else if (lua_istable(L, 1)) {
    Util::CLuaStackRestorer restore(L);
    lua_pushvalue(L, 1);
    n->texCoordGen = readLuaTexCoordGen(state);
  } else {
    Util::throwBadArgType(state, 1, "tex. coord. index or tex coord. gen");
  }
  return pushNode(state, n.get());
}

const TOpEntry g_nodeFunctions[] = {
    {"vertex_color0", luaVertexColor0},
    {"vertex_color1", luaVertexColor1},
    {"screen_project_tex_coord", luaScreenProjectTexCoord},
    {"screen_project_tex", luaScreenProjectTex},
    {"mix", luaMix},
    {"separate_alpha", luaSeparateAlpha},
    {"complement", unaryFunction<complement>},
    {"red", unaryFunction<red>},
    {"green", unaryFunction<green>},
    {"blue", unaryFunction<blue>},
    {"alpha", unaryFunction<alpha>},
    {"biasx2", luaBiasX2},
    {"fresnel", luaFresnel},
    {"color", luaColor},
    {"tex_coord", luaTexCoord},
};

}  // namespace

void registerLuaNodeBuilders(Util::CLuaState& state) {
  for (const TOpEntry& e : g_nodeFunctions) state.registerFunction(e.name, e.function);
  for (const TOpEntry& e : g_texFunctions) state.registerFunction(e.name, e.function);
  for (const TOpEntry& e : g_opFunctions) state.registerFunction(e.name, e.function);
}

}  // namespace SL
