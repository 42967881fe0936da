/*
 * Streams both kinds of light material and evaluates the scripted one. Each kind writes or reads
 * its switches first and its own data after. For the scripted kind the switches are also script
 * results: getShadeTree overwrites them together with the cached tree, and before its first
 * success they hold their defaults or streamed values.
 */
#include "engine/light_material.h"

#include <lua.hpp>

#include <stdexcept>

#include "engine/lua_material.h"
#include "engine/scene_render_context.h"
#include "sl/lua_shading.h"
#include "util/format.h"
#include "util/lua_checks.h"
#include "util/lua_state.h"
#include "util/stream.h"

namespace Engine {

void CLightMaterialBase::serialSwitches(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("lmtl"));
  stream.serial(attenuation_on);
  stream.serial(color_on);
}

CLightMaterial::CLightMaterial(SL::CNode* tree, bool colorOn, bool attenuationOn) : m_tree(tree) {
  color_on = colorOn;
  attenuation_on = attenuationOn;
}

void CLightMaterial::serial(Util::IMStream& stream) {
  serialSwitches(stream);
  SL::serialNodePtr(stream, m_tree);
}

CLightMaterialLua::CLightMaterialLua(const std::string& scriptFile, const std::string& scriptText)
    : m_scriptFile(scriptFile), m_scriptText(scriptText) {}

bool CLightMaterialLua::equals(const CLightMaterialBase& other) const {
  // The type must match before the unchecked cast below.
  if (!(other.getTypeId() == kTypeId)) return false;
  const CLightMaterialLua& o = static_cast<const CLightMaterialLua&>(other);
  return color_on == o.color_on && attenuation_on == o.attenuation_on && m_scriptFile == o.m_scriptFile &&
         m_scriptText == o.m_scriptText;
}

// Only the script is stored, not the tree it yields, so a newly loaded material evaluates it on
// first use.
void CLightMaterialLua::serial(Util::IMStream& stream) {
  serialSwitches(stream);
  stream.serialString(m_scriptFile);
  stream.serialString(m_scriptText);
}

SL::CNodePtr CLightMaterialLua::getShadeTree(CSceneRenderContext& context) {
  Util::CLuaState* current = context.luaState.get();
  // A bound state that still lives is kept, even when the context now offers another.
  if (!m_bound || !m_luaState) {
    if (!current)
      throw std::runtime_error(
          Util::format("Light material script '%s' evaluated without a Lua state", m_scriptFile.c_str()));
    if (m_bound) m_evaluated = false;  // its state is gone: evaluate again in the current one
    m_luaState = current;
    m_bound = true;
  }
  // The flag decides, not the tree, because a successful evaluation may yield a null tree.
  if (m_evaluated) return m_tree;
  Util::CLuaState& state = *m_luaState.get();
  lua_State* L = state.getStatePointer();
  Util::CLuaStackRestorer restore(L);
  SL::runLuaShadingScript(m_scriptFile, state);
  // The text must be an expression: {color_on = false} runs as "return {color_on = false}", and
  // attenuation_on then defaults to true.
  state.loadChunk("return " + m_scriptText, m_scriptFile);
  state.protectedCall(0, 1);  // an error leaves its message as the result
  if (!lua_istable(L, -1))
    throw std::runtime_error(Util::format("Table expected as a result, %s found instead", luaL_typename(L, -1)));
  const bool attenuation = Util::readBooleanField(state, "attenuation_on", true,
                                                  "Boolean expected for 'attenuation_on' field of light material");
  const bool color =
      Util::readBooleanField(state, "color_on", true, "Boolean expected for 'color_on' field of light material");
  SL::CNodePtr tree = getLuaShadeNode(state, "shader", "light material");
  // Members change only after every read has succeeded, so a throw leaves them as they were and
  // the next call retries.
  attenuation_on = attenuation;
  color_on = color;
  m_tree = tree;
  m_evaluated = true;
  return m_tree;
}

}  // namespace Engine
