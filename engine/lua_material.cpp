#include "engine/lua_material.h"

#include <lua.hpp>

#include <cmath>
#include <stdexcept>

#include "driver3d/texture_kinds.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"
#include "sl/lua_shading.h"
#include "sl/shader_param.h"
#include "sl/shader_texture.h"
#include "util/file_watcher.h"
#include "util/format.h"
#include "util/log.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"
#include "util/material_file_reload.h"
#include "util/stream.h"

namespace SL {

void runLuaShadingScript(const std::string& scriptFile, Util::CLuaState& state) {
  registerLuaShadingAPI(state);
  lua_State* L = state.getStatePointer();
  Util::CLuaStackRestorer restore(L);
  lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
  lua_pushliteral(L, "loaded_material_files");
  lua_rawget(L, -2);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushliteral(L, "loaded_material_files");
    lua_pushvalue(L, -2);
    lua_rawset(L, -4);
  }
  const int loaded = lua_gettop(L);
  lua_pushstring(L, scriptFile.c_str());
  lua_rawget(L, loaded);
  const bool ran = !lua_isnil(L, -1);
  lua_pop(L, 1);
  if (ran) return;
  std::string text;
  Util::readFileToString(scriptFile, text);
  state.runChunk(text, "@" + scriptFile);
  lua_settop(L, loaded);
  lua_pushstring(L, scriptFile.c_str());
  lua_pushboolean(L, 1);
  lua_rawset(L, loaded);
}

}  // namespace SL

namespace Engine {

namespace {

// Script numbers as integers without undefined behaviour: truncated towards
// zero, NaN 0, and values beyond the 64-bit range held at its ends.
int64_t truncateNumber(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

int32_t truncateToInt32(double v) {
  const int64_t n = truncateNumber(v);
  return int32_t(n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : n);
}

// A blend factor field: an index 0-9 (truncated), else text.
int32_t readBlendField(Util::CLuaState& state, const char* name, const char* text) {
  const double v = Util::readNumberField(state, name, 1.0, text);
  if (!(v >= 0.0 && v < 10.0)) throw Util::ELuaBadType(text);
  return int32_t(v);
}

float readFloatField(Util::CLuaState& state, const char* name, double defaultValue, const char* text) {
  return float(Util::readNumberField(state, name, defaultValue, text));
}

int32_t readGlossField(Util::CLuaState& state, const char* name, const char* text) {
  return truncateToInt32(Util::readNumberField(state, name, 1.0, text));
}

// The six fields of a reflection or refraction block, named with prefix
// ("reflection", "refraction"); the offset has a field of its own.
void readProbeBlock(Util::CLuaState& s, const std::string& prefix, const char* offsetField, double offsetDefault,
                    TProbeBlock& block) {
  const auto field = [&](const char* name) { return prefix + "_" + name; };
  const auto text = [](const std::string& kind, const std::string& name) {
    return kind + " expected for '" + name + "' field of material";
  };
  block.on = Util::readBooleanField(s, field("on").c_str(), false, text("Boolean", field("on")).c_str());
  block.opacity = readFloatField(s, field("opacity").c_str(), 1.0, text("Number", field("opacity")).c_str());
  block.glossmode = readGlossField(s, field("glossmode").c_str(), "Enum expected for 'gloss_mode' field of material");
  block.glossmap = getLuaShadeNode(s, field("glossmap").c_str());
  block.color = getLuaShadeNode(s, field("color").c_str());
  block.offset = readFloatField(s, offsetField, offsetDefault, text("Number", offsetField).c_str());
}

// What a value that is not a shade node is: the kinds of object a script
// most often puts where a node belongs, else its Lua type.
const char* describeNonNode(Util::CLuaState& state, int index) {
  if (Util::CRefCounter* object = state.toRefCounted(index)) {
    if (dynamic_cast<Driver3D::CTexture*>(object) || dynamic_cast<SL::CShaderTexture*>(object)) return "texture";
    if (dynamic_cast<SL::CShaderParam*>(object)) return "shader parameter";
  }
  return luaL_typename(state.getStatePointer(), index);
}

}  // namespace

SL::CNodePtr getLuaShadeNode(Util::CLuaState& state, const char* name, const char* table) {
  lua_State* L = state.getStatePointer();
  Util::CLuaStackRestorer restore(L);
  lua_pushvalue(L, -1);
  lua_pushstring(L, name);
  Util::protectedGetTable(L);
  if (lua_isnil(L, -1)) return nullptr;
  const int index = lua_gettop(L);
  if (SL::CNode* node = dynamic_cast<SL::CNode*>(state.toRefCounted(index))) return node;
  throw Util::ELuaBadCast(Util::format(
      "Shade node expected for '%s' field of %s (color(...), tex(...) or an operation on them), %s found instead", name,
      table, describeNonNode(state, index)));
}

CLuaMaterial::CLuaMaterial(const std::string& scriptFile, const std::string& materialFunction)
    : m_scriptFile(scriptFile), m_materialFunction(materialFunction) {}

CMaterialBase* CLuaMaterial::clone() const {
  CLuaMaterial* copy = new CLuaMaterial(m_scriptFile, m_materialFunction);
  copyBaseTo(*copy);
  return copy;
}

bool CLuaMaterial::equals(const CMaterialBase& other) const {
  if (!(other.getTypeId() == kTypeId) || !equalsBase(other)) return false;
  const CLuaMaterial& o = static_cast<const CLuaMaterial&>(other);
  return m_scriptFile == o.m_scriptFile && m_materialFunction == o.m_materialFunction;
}

void CLuaMaterial::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("luma"));
  CMaterialBase::serial(stream);
  stream.serialString(m_scriptFile);
  stream.serialString(m_materialFunction);
}

void CLuaMaterial::reset() {
  m_built = false;
  m_bound = false;
  m_luaState = nullptr;
  releaseShaders();
}

void CLuaMaterial::bindLuaState(CSceneRenderContext& context) {
  if (m_bound) return;
  m_luaState = context.luaState.get();
  m_bound = true;
}

const CMaterialDesc& CLuaMaterial::getDesc(CSceneRenderContext& context) {
  Util::CLuaState* contextState = context.luaState.get();
  const uint64_t generation = Util::getMaterialFileGeneration();
  if (generation != m_generation || m_luaState.get() != contextState) reset();
  if (m_built) return m_desc;
  m_generation = generation;
  if (!contextState) {
    // A scene tool (the scene writer's batch baking) reads materials with no
    // state; a show always has one.
    Util::log(
        "Lua material '%s' (%s) read without a Lua state, as a scene tool reads it: its script runs "
        "once a show draws it\n",
        name.c_str(), m_materialFunction.c_str());
    m_desc.diffuse = SL::nullShader();
    m_built = true;
    return m_desc;
  }
  bindLuaState(context);
  try {
    SL::runLuaShadingScript(m_scriptFile, *contextState);
    readMaterialTable();
  } catch (const std::exception& e) {
    Util::log("Lua material '%s' (%s) : %s\n", name.c_str(), m_materialFunction.c_str(), e.what());
    m_desc.diffuse = SL::nullShader();
  }
  m_built = true;
  return m_desc;
}

void CLuaMaterial::readMaterialTable() {
  Util::CLuaState* state = m_luaState.get();
  if (!state) throw std::runtime_error("Lua material without a Lua state");
  lua_State* L = state->getStatePointer();
  Util::CLuaStackRestorer restore(L);
  state->loadChunk("return " + m_materialFunction, m_scriptFile);
  if (state->protectedCall(0, 1) != 0) throw std::runtime_error(Util::popLuaErrorMessage(L));
  if (!lua_istable(L, -1))
    throw std::runtime_error(Util::format("Table expected as a result of material lua function '%s', %s found instead",
                                          m_materialFunction.c_str(), luaL_typename(L, -1)));
  Util::CLuaState& s = *state;
  CMaterialDesc& d = m_desc;
  d.lighted = Util::readBooleanField(s, "lighted", true, "Boolean expected for 'lighted' field of material");
  d.specular_on =
      Util::readBooleanField(s, "specular_on", false, "Boolean expected for 'specular_on' field of material");
  d.specularity = readFloatField(s, "specularity", 1.0, "Number expected for 'specularity' field of material");
  d.ambient = getLuaShadeNode(s, "ambient");
  d.emissive = getLuaShadeNode(s, "emissive");
  d.diffuse = getLuaShadeNode(s, "diffuse");
  d.lightmap_alpha_test = getLuaShadeNode(s, "lightmap_alpha_test");
  d.normal = getLuaShadeNode(s, "normal");
  d.dudv = getLuaShadeNode(s, "dudv");
  d.gloss = getLuaShadeNode(s, "gloss");
  d.specularity_map = getLuaShadeNode(s, "specularity_map");
  readProbeBlock(s, "reflection", "reflection_bump_factor", 0.0, d.reflection);
  readProbeBlock(s, "refraction", "refraction_ior", 1.0, d.refraction);
  d.chromatic_abberation =
      readFloatField(s, "chromatic_abberation", 0.0, "Number expected for 'chromatic_abberation' field of material");
  d.custom_envmap = getLuaShadeNode(s, "custom_envmap");
  d.custom_envmap_gloss_mode =
      readGlossField(s, "custom_envmap_gloss_mode", "Enum expected for 'custom_envmap_gloss_mode' field of material");
  d.transparent =
      Util::readBooleanField(s, "transparent", false, "Boolean expected for 'transparent' field of material");
  d.src_blend = readBlendField(s, "src_blend", "Enum expected for 'src_blend' field of material");
  d.dest_blend = readBlendField(s, "dest_blend", "Enum expected for 'dest_blend' field of material");
  d.double_sided =
      Util::readBooleanField(s, "double_sided", false, "Boolean expected for 'double_sided' field of material");
  d.alpha_test = Util::readBooleanField(s, "alpha_test", false, "Boolean expected for 'alpha_test' field of material");
  d.alpha_test_threshold =
      uint8_t(truncateNumber(Util::readNumberField(s, "alpha_test_threshold", 128.0,
                                                   "Number expected for 'alpha_test_threshold' field of material")) &
              0xFF);
  d.force_z_write =
      Util::readBooleanField(s, "force_z_write", false, "Boolean expected for 'force_z_write' field of material");
  const std::string aniso = Util::readStringField(s, "aniso_tex", "", "Filename expected for 'aniso_tex'");
  if (!aniso.empty()) {
    Driver3D::CTexture2DFile* texture = new Driver3D::CTexture2DFile(aniso, 0);
    texture->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
    d.aniso_tex = texture;
  }
}

}  // namespace Engine
