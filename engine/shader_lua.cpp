/*
 * Compiles a pair of shader programs from text and lets a Lua method fill in their constants and
 * samplers for each draw. compile builds tables of the names the programs use; setup clears their
 * flags, makes this shader the current one, runs the script and then checks the flags. Meanwhile
 * the script's setters come back through setConstantFromLua and setSamplerFromLua, which look
 * names up in those tables. Constants go to the driver at once, while textures wait in the
 * render-state blocks until setup sends one of them.
 */
#include "engine/shader_lua.h"

#include <lua.hpp>

#include <stdexcept>

#include "driver3d/driver.h"
#include "driver3d/shader_error_source.h"
#include "sl/shading_context.h"
#include "util/format.h"
#include "util/lua_state.h"
#include "util/text_case.h"

namespace Engine {

namespace {

// The state of the shader in set-up, for the error texts' stack traces.
std::string stackTraceOf(const Util::CLuaObject* table) {
  // A null table or a table without a state gives an empty trace, so building an error text cannot
  // fail here.
  Util::CLuaState* state = table ? table->getState() : nullptr;
  return state ? state->getStackTrace() : std::string();
}

// A constant or sampler the script's setup left unset.
[[noreturn]] void throwNotSet(const char* what, const std::string& name, const std::string& shader) {
  throw std::runtime_error(Util::format("While setupping a lua shader, %s '%s' wasn't setupped in shader '%s'", what,
                                        name.c_str(), shader.c_str()));
}

}  // namespace

std::string setupNotAFunctionText(const std::string& name, const char* typeName) {
  return Util::format(
      "Lua scripted shader  %s : its 'setup' must be a function (function T:setup(context)), %s found "
      "instead",
      name.c_str(), typeName);
}

CShaderLua::CShaderLua() = default;
CShaderLua::~CShaderLua() = default;

// The texts and models are read only by the first successful compile, so this must come before it;
// a later call leaves the compiled programs as they are.
void CShaderLua::setSources(const std::string& name, const std::string& vertexText, const std::string& vertexModel,
                            const std::string& pixelText, const std::string& pixelModel,
                            const Util::CLuaObject& table) {
  m_name = name;
  m_vertexText = vertexText;
  m_vertexModel = vertexModel;
  m_pixelText = pixelText;
  m_pixelModel = pixelModel;
  m_table.reset(new Util::CLuaObject(table));
}

Driver3D::CRenderStates& CShaderLua::getAlternateRenderStates() {
  static Driver3D::CRenderStates shared;
  return shared;
}

void CShaderLua::compile(Driver3D::IDriver* driver) {
  if (!driver) return;
  // The vertex shader pointer doubles as the "both programs compiled" flag, which isCompiled reads
  // too.
  if (!m_vertexShader) {
    // Both programs get the same macros, so the vertex text can also test the pixel model. A model
    // given as "ps_2_0" defines PS_2_0 as 1.
    const std::vector<Driver3D::TShaderMacro> macros = {
        {Util::toUpper(Driver3D::driverTypeToString(driver->getCaps().driverType)), "1"},
        {Util::toUpper(m_vertexModel), "1"},
        {Util::toUpper(m_pixelModel), "1"},
    };
    // Results stay in locals until both programs have compiled, so a parse error in the pixel text
    // leaves no trace of the vertex program in the members.
    std::unique_ptr<Driver3D::CVertexShader> vertexShader(new Driver3D::CVertexShader);
    Driver3D::TShaderConstants vertexConstants, pixelConstants;
    std::string errors;
    if (!driver->compileVertexShader(m_vertexText, macros, *vertexShader, vertexConstants, errors, m_vertexModel))
      throw std::runtime_error(Util::format("Lua scripted shader  %s : vertex shader parse error : \n %s",
                                            m_name.c_str(), nameErrors(errors, "VertexShader").c_str()));
    Util::CSmartPtr<Driver3D::CPixelShader> pixelShader;
    std::vector<std::string> samplers;
    errors.clear();
    if (!driver->compilePixelShaderObject(m_pixelText, macros, pixelShader, pixelConstants, samplers, errors,
                                          m_pixelModel))
      throw std::runtime_error(Util::format("Lua scripted shader  %s : pixel shader parse error : \n %s",
                                            m_name.c_str(), nameErrors(errors, "PixelShader").c_str()));
    // Each entry pairs a first register with a row count: (4, 3) covers registers 4 to 6.
    for (const auto& c : vertexConstants) m_vertexConstants[c.first] = TConstant{c.second.first, c.second.second};
    for (const auto& c : pixelConstants) m_pixelConstants[c.first] = TConstant{c.second.first, c.second.second};
    for (Driver3D::CRenderStates& states : m_states) states.pixelShader = pixelShader;
    // A sampler's position in the list is its texture index, and a name may occur more than once:
    // "a", "b", "a" gives a the indices 0 and 2, and b the index 1.
    for (uint32_t i = 0; i < samplers.size(); ++i) m_samplers[samplers[i]].indices.push_back(i);
    m_vertexShader = std::move(vertexShader);
  }
  // Outside the first-use block on purpose of order: it runs on each call with a driver, also when
  // the programs were compiled earlier.
  driver->createVertexShader(m_vertexShader.get());
  for (Driver3D::CRenderStates& states : m_states)
    if (states.pixelShader) driver->createPixelShader(states.pixelShader.get());
}

std::string CShaderLua::nameErrors(const std::string& errors, const char* field) const {
  return Driver3D::nameErrorSource(errors, m_name + "." + field);
}

// Compiling comes first because it fills the tables that the script's setters search. With a null
// driver nothing is compiled or sent, but the script still runs and the flags are still checked.
void CShaderLua::setup(Driver3D::IDriver* driver, SL::CShadingContext& context) {
  compile(driver);
  Util::CLuaState* state = m_table ? m_table->getState() : nullptr;
  if (!state) throw std::runtime_error(Util::format("Lua scripted shader  %s : its Lua state is gone", m_name.c_str()));
  Util::CLuaStackRestorer restoreTop(state->getStatePointer());
  // Flags left from the previous draw would let a script that skips a value pass the checks below.
  for (auto& c : m_vertexConstants) c.second.set = false;
  for (auto& c : m_pixelConstants) c.second.set = false;
  for (auto& s : m_samplers) s.second.set = false;
  {
    // The table may have lost its method since create_shader checked it.
    const Util::CLuaObject method = m_table->get("setup");
    if (!method.isFunction()) throw std::runtime_error(setupNotAFunctionText(m_name, method.getTypeName()));
  }
  // The pushed context is the one argument that callMethod takes below, with no results expected,
  // so nothing else may be left on the stack in between.
  SL::pushShadingContextToLua(context, *state);
  {
    // The setters find their shader and driver through this scope, so it must be open before the
    // script runs.
    SL::CLuaShaderSetupScope scope(this, driver, &context);
    m_table->callMethod("setup", 1, 0);
    // Two shaders may read constants of one name: the text names the shader.
    for (const auto& c : m_vertexConstants)
      if (!c.second.set) throwNotSet("constant", c.first, m_name);
    for (const auto& c : m_pixelConstants)
      if (!c.second.set) throwNotSet("constant", c.first, m_name);
    for (const auto& s : m_samplers)
      if (!s.second.set) throwNotSet("sampler", s.first, m_name);
  }
  if (!driver) return;
  driver->setVertexShader(m_vertexShader.get());
  // Sent after the script because setSamplerFromLua only stores textures in the blocks. Block 0
  // serves fog on, block 1 fog off.
  driver->setRenderStates(m_states[driver->isFogEnabled() ? 0 : 1]);
}

bool CShaderLua::drawSampling(Driver3D::IDriver& driver, Driver3D::CTexture* texture,
                              const std::function<void()>& draw) const {
  if (!isCompiled()) return false;
  // Works on a copy, so the textures that setup stored in the block stay as they were. No
  // constants are sent here.
  Driver3D::CRenderStates states = m_states[driver.isFogEnabled() ? 0 : 1];
  for (const auto& sampler : m_samplers)
    for (uint32_t index : sampler.second.indices)
      if (index < Driver3D::CRenderStates::kNumTextures) states.textures[index] = texture;
  driver.setVertexShader(m_vertexShader.get());
  driver.setRenderStates(states);
  draw();
  return true;
}

bool CShaderLua::setConstantFromLua(bool vertex, const std::string& name, const Util::CVector4* rows, uint32_t count,
                                    std::string& error) {
  const SL::TLuaShaderSetup& setup = SL::currentLuaShaderSetup();
  if (!setup.shader) {
    error = "Trying to set constant outside of shader setup";
    return false;
  }
  // The call may arrive at a shader other than the one in set-up; the tables and flags that count
  // are those of the latter, so it is passed on.
  if (setup.shader != this) return setup.shader->setConstantFromLua(vertex, name, rows, count, error);
  std::map<std::string, TConstant>& constants = vertex ? m_vertexConstants : m_pixelConstants;
  const auto it = constants.find(name);
  if (it == constants.end()) {
    error = Util::format("Couldn't find constant names '%s' in shader '%s'", name.c_str(), m_name.c_str());
    return false;
  }
  TConstant& constant = it->second;
  // The counts must match exactly, in both directions. If a program reads only the first three
  // rows of a four-row matrix, the constant has 3 rows and a value of 4 is refused.
  if (count != constant.rows) {
    error = Util::format(
        "Size mismatch for shader param '%s' in shader '%s', expected number of rows is %d, given number was %d\n",
        name.c_str(), m_name.c_str(), int(constant.rows), int(count));
    error += Util::format(
                 "'%s' lists %d rows (its registers up to the last one the %s program reads), the value "
                 "given makes %d; the setters make ",
                 name.c_str(), int(constant.rows), vertex ? "vertex" : "pixel", int(count)) +
             SL::luaConstantFormsText();
    // This hint is added only when no setter form yields the constant's row count, so that
    // changing the script alone could not help.
    if (!SL::isLuaConstantRowCount(constant.rows))
      error += Util::format(
          ". No value sets %d rows: make the program read '%s' up to a row that makes it %s "
          "rows long, or split it into constants of those sizes",
          int(constant.rows), name.c_str(), SL::luaConstantRowCountsText().c_str());
    error += ".\n" + stackTraceOf(m_table.get());
    return false;
  }
  // Row i goes to register firstRegister + i: three rows from register 10 fill 10, 11 and 12.
  // Without a driver the value is checked and marked as set, but sent nowhere.
  if (Driver3D::IDriver* driver = setup.driver) {
    for (uint32_t i = 0; i < count; ++i) {
      if (vertex)
        driver->setVertexShaderConstant(constant.firstRegister + i, &rows[i].x);
      else
        driver->setPixelShaderConstant(constant.firstRegister + i, rows[i].x, rows[i].y, rows[i].z, rows[i].w);
    }
  }
  constant.set = true;
  return true;
}

bool CShaderLua::setSamplerFromLua(const std::string& name, Driver3D::CTexture* texture, std::string& error) {
  const SL::TLuaShaderSetup& setup = SL::currentLuaShaderSetup();
  if (!setup.shader) {
    error = "Trying to set a sampler outside of shader setup";
    return false;
  }
  if (setup.shader != this) return setup.shader->setSamplerFromLua(name, texture, error);
  const auto it = m_samplers.find(name);
  if (it == m_samplers.end()) {
    error = Util::format("Trying to set unknown sampler '%s' in shader '%s'\n", name.c_str(), m_name.c_str()) +
            stackTraceOf(m_table.get()) + "\n Available samplers are : \n";
    for (const auto& s : m_samplers) error += s.first + "\n";
    return false;
  }
  // Both blocks get the texture, as the fog state picks one only after the script has run. Indices
  // past the block's texture slots are skipped, and the sampler still counts as set.
  for (uint32_t index : it->second.indices)
    if (index < Driver3D::CRenderStates::kNumTextures)
      for (Driver3D::CRenderStates& states : m_states) states.textures[index] = texture;
  it->second.set = true;
  return true;
}

}  // namespace Engine
