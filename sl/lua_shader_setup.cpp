// The setup functions of scripted shaders and the ShadingContext class.
#include "sl/lua_shader_setup.h"

#include <lua.hpp>

#include <cmath>
#include <list>
#include <stdexcept>

#include "sl/lua_shading.h"
#include "sl/node.h"
#include "sl/shading_context.h"
#include "util/format.h"
#include "util/lua_checks.h"
#include "util/lua_luabind.h"
#include "util/lua_object.h"
#include "util/lua_state.h"
#include "util/matrix.h"

namespace SL {

namespace {

TLuaShaderSetup g_setup;

// --- constant setters: each value form packed into float4 rows

// The rows one value makes (at most four).
struct TConstantRows {
  Util::CVector4 rows[4];
  uint32_t count = 0;
};

TConstantRows rowsOf(const Util::CVector& v) {
  TConstantRows r;
  r.rows[r.count++] = Util::CVector4(v.x, v.y, v.z, 0);
  return r;
}
TConstantRows rowsOf(const Util::CVector4& v) {
  TConstantRows r;
  r.rows[r.count++] = v;
  return r;
}
// The fourth element of a 3 x 3 matrix's rows is 1.
TConstantRows rowsOf(const Util::CMatrix3& m) {
  TConstantRows r;
  for (int i = 0; i < 3; ++i) r.rows[r.count++] = Util::CVector4(m(i, 0), m(i, 1), m(i, 2), 1.0f);
  return r;
}
TConstantRows rowsOf(const Util::CMatrix34& a) {
  const float t[3] = {a.t.x, a.t.y, a.t.z};
  TConstantRows r;
  for (int i = 0; i < 3; ++i) r.rows[r.count++] = Util::CVector4(a.m(i, 0), a.m(i, 1), a.m(i, 2), t[i]);
  return r;
}
TConstantRows rowsOf(const Util::CMatrix4& m) {
  TConstantRows r;
  for (int i = 0; i < 4; ++i)
    r.rows[r.count++] = Util::CVector4(m.m[4 * i], m.m[4 * i + 1], m.m[4 * i + 2], m.m[4 * i + 3]);
  return r;
}

bool allFinite(const TConstantRows& r) {
  for (uint32_t i = 0; i < r.count; ++i)
    if (!std::isfinite(r.rows[i].x) || !std::isfinite(r.rows[i].y) || !std::isfinite(r.rows[i].z) ||
        !std::isfinite(r.rows[i].w))
      return false;
  return true;
}

// The row counts the setters above make, with the values that make each.
const struct {
  uint32_t rows;
  const char* values;
} kConstantForms[] = {
    {1, "1 to 4 numbers, a CVector, a CVector4"},
    {3, "a CMatrix3, a CMatrix34"},
    {4, "a CMatrix4, set_vs_constant_mvp"},
};

// "A, B or C" of the setters' forms, each written by `item`.
template <class TItem>
std::string listConstantForms(TItem item) {
  std::string text;
  const size_t count = sizeof kConstantForms / sizeof kConstantForms[0];
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) text += i + 1 < count ? ", " : " or ";
    text += item(kConstantForms[i].rows, kConstantForms[i].values);
  }
  return text;
}

// What the arguments from 2 to top are: "5 numbers", "string", "CRGBA",
// "number, string", "no value".
std::string givenValueText(lua_State* L, int top) {
  if (top < 2) return "no value";
  bool numbers = true;
  for (int i = 2; numbers && i <= top; ++i) numbers = lua_type(L, i) == LUA_TNUMBER;
  if (numbers) return std::to_string(top - 1) + " numbers";
  std::string text;
  for (int i = 2; i <= top; ++i) {
    if (i > 2) text += ", ";
    // A math value is named by its class, other values by their Lua type.
    text += lua_type(L, i) == LUA_TUSERDATA ? luabind::get_class_info(luabind::argument(luabind::from_stack(L, i))).name
                                            : lua_typename(L, lua_type(L, i));
  }
  return text;
}

// The rows of a setter's value, the arguments from 2 to top: 1 to 4 numbers
// or one math value. False when no setter takes them. A NaN or infinite
// element is refused like draw_quad's corners: a bad type naming the argument,
// before anything is set.
bool readConstantValue(Util::CLuaState& state, int top, bool vertex, const std::string& name) {
  lua_State* L = state.getStatePointer();
  const int count = top - 1;
  bool numbers = count >= 1 && count <= 4;
  for (int i = 2; numbers && i <= top; ++i) numbers = lua_type(L, i) == LUA_TNUMBER;
  if (numbers) {
    float v[4] = {0, 0, 0, 0};
    for (int i = 0; i < count; ++i) {
      v[i] = float(lua_tonumber(L, i + 2));
      if (!std::isfinite(v[i])) Util::throwBadArgType(state, i + 2, "finite number");
    }
    const Util::CVector4 row(v[0], v[1], v[2], v[3]);
    setLuaShaderConstant(vertex, name, &row, 1);
    return true;
  }
  if (count != 1 || lua_type(L, 2) != LUA_TUSERDATA) return false;
  TConstantRows rows;
  {
    const luabind::object value(luabind::from_stack(L, 2));
    if (const auto v = luabind::object_cast_nothrow<Util::CVector>(value)) {
      rows = rowsOf(*v);
    } else if (const auto v4 = luabind::object_cast_nothrow<Util::CVector4>(value)) {
      rows = rowsOf(*v4);
    } else if (const auto m3 = luabind::object_cast_nothrow<Util::CMatrix3>(value)) {
      rows = rowsOf(*m3);
    } else if (const auto m34 = luabind::object_cast_nothrow<Util::CMatrix34>(value)) {
      rows = rowsOf(*m34);
    } else if (const auto m4 = luabind::object_cast_nothrow<Util::CMatrix4>(value)) {
      rows = rowsOf(*m4);
    } else {
      return false;
    }
  }
  if (!allFinite(rows)) Util::throwBadArgType(state, 2, (givenValueText(L, top) + " of finite numbers").c_str());
  setLuaShaderConstant(vertex, name, rows.rows, rows.count);
  return true;
}

// set_vs_constant and set_ps_constant (name, value).
template <bool Vertex>
int luaSetConstant(Util::CLuaState& state) {
  lua_State* L = state.getStatePointer();
  const int top = lua_gettop(L);
  Util::checkStringArg(state, 1);
  const std::string name = lua_tostring(L, 1);
  if (!g_setup.shader) throw Util::ELuaException("Trying to set constant outside of shader setup");
  if (!readConstantValue(state, top, Vertex, name))
    state.raiseError(Util::format("Bad value for constant '%s' in shader '%s' : %s given, a value makes ", name.c_str(),
                                  g_setup.shader->getName().c_str(), givenValueText(L, top).c_str()) +
                     luaConstantFormsText());
  return 0;
}

int luaSetMVP(Util::CLuaState& state) {
  Util::checkArgCount(state, 1);
  Util::checkStringArg(state, 1);
  if (!g_setup.context) throw std::runtime_error("'set_vs_constant_mvp' called outside of shader setup!");
  const TConstantRows rows = rowsOf(g_setup.context->getMVP());
  setLuaShaderConstant(true, lua_tostring(state.getStatePointer(), 1), rows.rows, rows.count);
  return 0;
}

int luaSetSampler(Util::CLuaState& state) {
  Util::checkArgCount(state, 2);
  Util::checkStringArg(state, 1);
  Util::checkRefCounterArg(state, 2);
  const std::string name = lua_tostring(state.getStatePointer(), 1);
  Driver3D::CTexture* texture = luaRefCountedArg<Driver3D::CTexture>(state, 2);
  if (!texture) {
    CNode* node = luaRefCountedArg<CNode>(state, 2);
    if (!node || !node->texture) throw std::runtime_error("Texture object expected");
    if (!g_setup.context) throw std::runtime_error("'set_sampler' called outside of shader setup!");
    texture = node->texture->getTexture(*g_setup.context);
    if (!texture) throw std::runtime_error("Texture object expected");
  }
  std::string error = "Trying to set a sampler outside of shader setup";
  if (!g_setup.shader || !g_setup.shader->setSamplerFromLua(name, texture, error)) throw std::runtime_error(error);
  return 0;
}

// --- the context object: an observer of the context, so that a script that
// keeps it past the context's end gets a Lua error instead of a dangling read

struct CLuaContextRef {
  Util::CObsPtr<CShadingContext> context;
  CShadingContext& get() const {
    CShadingContext* c = context.get();
    if (!c) throw std::runtime_error("ShadingContext used after its context has gone");
    return *c;
  }
};

double getTime(const CLuaContextRef& r) { return r.get().time; }
double getLocalTime(const CLuaContextRef& r) { return r.get().localTime; }
Util::CVector getLocalViewer(const CLuaContextRef& r) { return r.get().localViewer; }
Util::CVector getLocalLight(const CLuaContextRef& r) { return r.get().localLight; }
float getLightRadius(const CLuaContextRef& r) { return r.get().lightRadius; }
Util::CVector4 getLightColor(const CLuaContextRef& r) { return r.get().lightColor; }
Util::CMatrix34 getModelMatrix(const CLuaContextRef& r) { return r.get().modelMatrix; }
Util::CMatrix34 getInvertedModelMatrix(const CLuaContextRef& r) { return r.get().invertedModelMatrix; }
Util::CMatrix34 getLightMatrix(const CLuaContextRef& r) { return r.get().lightMatrix; }
Util::CMatrix4 getMVPMatrix(const CLuaContextRef& r) { return r.get().getMVP(); }

// One Lua object per live context and state.
struct CContextEntry {
  Util::CObsPtr<CShadingContext> context;
  CLuaObject object;
};
std::list<CContextEntry>& contextCache() {
  static std::list<CContextEntry> cache;
  return cache;
}

}  // namespace

const TLuaShaderSetup& currentLuaShaderSetup() { return g_setup; }

std::string luaConstantFormsText() {
  return listConstantForms([](uint32_t rows, const char* values) {
    return std::to_string(rows) + (rows == 1 ? " row (" : " rows (") + values + ")";
  });
}

std::string luaConstantRowCountsText() {
  return listConstantForms([](uint32_t rows, const char*) { return std::to_string(rows); });
}

bool isLuaConstantRowCount(uint32_t rows) {
  for (const auto& form : kConstantForms)
    if (form.rows == rows) return true;
  return false;
}

CLuaShaderSetupScope::CLuaShaderSetupScope(ILuaShaderSetupTarget* shader, Driver3D::IDriver* driver,
                                           CShadingContext* context) {
  g_setup.shader = shader;
  g_setup.driver = driver;
  g_setup.context = context;
}

CLuaShaderSetupScope::~CLuaShaderSetupScope() { g_setup = TLuaShaderSetup(); }

void setLuaShaderConstant(bool vertex, const std::string& name, const Util::CVector4* rows, uint32_t count) {
  std::string error = "Trying to set constant outside of shader setup";
  if (!g_setup.shader || !g_setup.shader->setConstantFromLua(vertex, name, rows, count, error))
    throw Util::ELuaException(error);
}

void pushShadingContextToLua(CShadingContext& context, Util::CLuaState& state) {
  std::list<CContextEntry>& cache = contextCache();
  for (auto it = cache.begin(); it != cache.end();) {
    if (!it->context.get() || !it->object.isValid()) {
      it = cache.erase(it);
      continue;
    }
    if (it->context.get() == &context && it->object.getState() == &state) {
      it->object.push();
      return;
    }
    ++it;
  }
  lua_State* L = state.getStatePointer();
  {
    CLuaContextRef ref;
    ref.context = &context;
    luabind::object made(L, ref);
    made.push(L);
  }
  cache.emplace_back();
  cache.back().context = &context;
  cache.back().object.setFromStackTop(state, std::string());
  cache.back().object.push();
}

size_t shadingContextCacheSize() {
  size_t n = 0;
  for (const CContextEntry& e : contextCache()) n += e.context.get() && e.object.isValid();
  return n;
}

void registerLuaShaderSetupAPI(Util::CLuaState& state) {
  using namespace luabind;
  lua_State* L = state.getStatePointer();
  module(L)[class_<CLuaContextRef>("ShadingContext")
                .property("Time", &getTime)
                .property("LocalTime", &getLocalTime)
                .property("LocalViewer", &getLocalViewer)
                .property("LocalLight", &getLocalLight)
                .property("LightRadius", &getLightRadius)
                .property("LightColor", &getLightColor)
                .property("ModelMatrix", &getModelMatrix)
                .property("InvertedModelMatrix", &getInvertedModelMatrix)
                .property("LightMatrix", &getLightMatrix)
                .property("MVP", &getMVPMatrix)];
  state.registerFunction("set_vs_constant", luaSetConstant<true>);
  state.registerFunction("set_ps_constant", luaSetConstant<false>);
  state.registerFunction("set_vs_constant_mvp", luaSetMVP);
  state.registerFunction("set_sampler", luaSetSampler);
}

}  // namespace SL
