/*
 * Turns a shade tree into a vertex and pixel shader pair and feeds that pair its values at draw
 * time. Generation produces shader texts, has the driver compile them, then uses the compiler's
 * constant and sampler tables to tie the tree's parameters and textures to registers and slots. A
 * tree refused as too complex goes through the same path once more as the fallback tree. The
 * driver objects are created in a separate step, which belongs between generation and the first
 * draw. Each draw then evaluates the bound parameters against the shading context and uploads the
 * results.
 */
#include "sl/shader_program.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "sl/builders.h"
#include "sl/shading_context.h"
#include "util/log.h"

namespace SL {

namespace {

// Compiler refusals after which the tree is replaced by the fallback tree:
// the program is too long or too complex for its target, not wrong.
const char* const g_vertexFallbackCodes[] = {" error X4502"};
const char* const g_pixelFallbackCodes[] = {"error X4500", "error X4510", "error X4502",
                                            "error X5608", "error X5500", "error X4507"};

const char* const g_vertexTarget = "vs_1_1";
const char* const g_pixelTargets[2] = {"ps_1_4", "ps_2_0"};  // by targetPS20

// Reads the number of a name made by the format prefix + decimal digits
// ("Param7"); -1 for any other name.
int readNumbered(const std::string& name, const char* prefix) {
  const size_t n = std::strlen(prefix);
  // At most nine digits are accepted, so the largest value, 999999999, still fits an int. A bare
  // prefix such as "Param" is refused too.
  if (name.compare(0, n, prefix) != 0 || name.size() == n || name.size() > n + 9) return -1;
  int value = 0;
  for (size_t i = n; i < name.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return -1;
    value = value * 10 + (name[i] - '0');
  }
  return value;
}

// Reads decimal digits at text[at]; false when there are none.
bool readDigits(const std::string& text, size_t& at, int& value) {
  const size_t start = at;
  value = 0;
  // Stops after nine digits so that value cannot overflow; `at` is left just behind the last digit
  // read.
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) && at - start < 9)
    value = value * 10 + (text[at++] - '0');
  return at > start;
}

// Moves the compiled vertex shader into the program's: the old driver data
// goes, the compiled one's (if any) is taken over.
void takeVertexShader(Driver3D::CVertexShader& to, Driver3D::CVertexShader& from) {
  delete to.driverInfo.get();
  to.driverInfo = from.driverInfo.get();
  // The source lets go of the pointer, so the two shaders do not both hold the same driver data.
  from.driverInfo.reset();
  to.text = from.text;
  to.fromFile = from.fromFile;
}

bool generate(const CNode* root, CShaderProgram& program, Driver3D::IDriver* driver, bool fog,
              const CShaderBuildDesc& desc, bool isFallback);

// Fills the program from the fallback tree (once: a refused fallback tree
// is not replaced again). Always false: the program does not show its tree.
bool fallBack(CShaderProgram& program, Driver3D::IDriver* driver, bool fog, const CShaderBuildDesc& desc,
              bool isFallback, const std::string& errors) {
  if (isFallback) {
    Util::log("%s", "The fallback shade tree is refused by the compiler too; the program is left as it was");
    Util::log("%s", errors.c_str());
    return false;
  }
  Util::log("%s", "Shade tree too complex for its target; drawn with the fallback tree");
  Util::log("%s", errors.c_str());
  CNodePtr fallback(complexShader());
  // The result is dropped: callers get false even when the fallback tree was built. It is built
  // with the same fog and desc as the refused tree.
  generate(fallback.get(), program, driver, fog, desc, true);
  return false;
}

// Every step that can refuse the tree works on locals and comes before the first write to program,
// so a plain failure leaves the previous shaders, textures and bindings in place. Keep new checks
// above takeVertexShader.
bool generate(const CNode* root, CShaderProgram& program, Driver3D::IDriver* driver, bool fog,
              const CShaderBuildDesc& desc, bool isFallback) {
  CProgramTexts texts;
  std::string errors;
  if (!generateProgramTexts(root, fog, desc, texts, errors)) {
    // A tree too deep or too large for a program is too complex for its target: drawn with the
    // fallback tree.
    if (errors == kTreeTooDeep || errors == kTreeTooLarge)
      return fallBack(program, driver, fog, desc, isFallback, errors);
    Util::log("Shade tree program not generated: %s", errors.c_str());
    return false;
  }
  const bool ps20 = desc.targetPS20 != 0;
  const Driver3D::TShaderMacros macros = programMacros(driver->getCaps(), ps20);

  Driver3D::CVertexShader compiled;
  Driver3D::TShaderConstants vertexTable;
  if (!driver->compileVertexShader(texts.vertexText, macros, compiled, vertexTable, errors, g_vertexTarget)) {
    if (isFallbackError(errors, true)) return fallBack(program, driver, fog, desc, isFallback, errors);
    Util::log("%s", texts.vertexText.c_str());
    Util::log("%s", errors.c_str());
    return false;
  }
  std::string assembly;
  Driver3D::TShaderConstants pixelTable;
  std::vector<std::string> samplers;
  if (!driver->compilePixelShader(texts.pixelText, macros, assembly, pixelTable, samplers, errors,
                                  g_pixelTargets[ps20])) {
    if (isFallbackError(errors, false)) return fallBack(program, driver, fog, desc, isFallback, errors);
    Util::log("%s", texts.pixelText.c_str());
    Util::log("%s", errors.c_str());
    return false;
  }
  // The render-state block has a fixed number of sampler slots.
  if (samplers.size() > Driver3D::CRenderStates::kNumTextures) {
    Util::log("Shade tree program uses %u samplers, more than the %u a program may bind", unsigned(samplers.size()),
              unsigned(Driver3D::CRenderStates::kNumTextures));
    Util::log("%s", texts.pixelText.c_str());
    return false;
  }

  // Has to run before the pixel shader is made from this text. The texcrd instruction belongs to
  // ps_1_4, so the ps_2_0 assembly is left alone.
  if (!ps20) patchProjectiveTexcrd(assembly, texts.generators);
  takeVertexShader(program.vertexShader, compiled);
  program.renderStates.pixelShader = new Driver3D::CPixelShader(assembly, false);

  // Textures are stored by the compiler's sampler slot, not by the number in the name. With
  // samplers "Sampler2", "Sampler0", slot 0 gets texts.textures[2] and slot 1 gets
  // texts.textures[0]. A name that is not recognised leaves its slot null, and setup skips it.
  program.textures.assign(samplers.size(), CShaderTexturePtr());
  for (size_t j = 0; j < samplers.size(); ++j) {
    const int n = readNumbered(samplers[j], "Sampler");
    if (n >= 0 && size_t(n) < texts.textures.size()) program.textures[j] = texts.textures[size_t(n)];
  }

  // Bindings are rebuilt from this compilation's tables.
  program.vertexConstants.clear();
  program.pixelConstants.clear();
  // Stays -1 when the compiled shader has no such constant; setup then uploads nothing for it.
  program.mvpRegister = -1;
  program.fogGradientRegister = -1;
  for (const auto& c : vertexTable) {
    const int reg = int(c.second.first);
    if (c.first == "MVP") {
      program.mvpRegister = reg;
    } else if (c.first == "FogGradient") {
      program.fogGradientRegister = reg;
    } else {
      // The number in "Param7" is the index into texts.vertexParams. The table gives the first
      // register and the row count, which setup uses as the upload limit.
      const int n = readNumbered(c.first, "Param");
      if (n >= 0 && size_t(n) < texts.vertexParams.size() && texts.vertexParams[size_t(n)])
        program.vertexConstants.push_back({texts.vertexParams[size_t(n)], reg, c.second.second});
    }
  }
  // These are matched by their whole name and bound as clones, so a later change to the desc's own
  // parameter does not reach the program. What a clone keeps is up to its class: one of
  // CShaderParamLightAtten has a = b = 0.5.
  for (const TNamedParam& p : desc.preShaderParams) {
    auto c = vertexTable.find(p.name);
    if (c != vertexTable.end() && p.param)
      program.vertexConstants.push_back({p.param->clone(), int(c->second.first), c->second.second});
  }
  for (const auto& c : pixelTable) {
    const int n = readNumbered(c.first, "Param");
    if (n >= 0 && size_t(n) < texts.pixelParams.size() && texts.pixelParams[size_t(n)])
      program.pixelConstants.push_back({texts.pixelParams[size_t(n)], int(c.second.first), c.second.second});
  }

  Driver3D::CRenderStates& states = program.renderStates;
  states.colorWriteMask = desc.colorWriteMask;
  states.enableAlphaTest(desc.alphaTest);
  // With alpha test on and alphaRef 128, alpha 128 is drawn and 127 is rejected.
  states.alphaFunc = Driver3D::kCmpGreaterEqual;
  states.alphaRef = desc.alphaRef;
  return true;
}

}  // namespace

CShaderProgram::CShaderProgram() : vertexShader(std::string(), false) {}

void CShaderProgram::setup(Driver3D::IDriver* driver, CShadingContext& context) {
  if (!isPresent()) return;
  driver->setVertexShader(&vertexShader);
  Util::CVector4 scratch[kMaxParamRows];
  for (const TParamBinding& b : pixelConstants) {
    const CShaderParam& p = *b.param;
    // Tested with the declared array size, not the used one, because evaluate writes into the
    // fixed scratch buffer. Three rows times 40 elements needs 120 entries; a parameter that does
    // not fit is skipped.
    if (p.getNumRows() * p.getArraySize() > kMaxParamRows) continue;
    // Limits the upload to the registers the compiler assigned, so it cannot spill into the next
    // constant. Ten used elements of three rows give 30 rows; if b.rows is 24, only 24 are sent.
    const uint32_t n = std::min(p.getNumRows() * p.getUsedArraySize(context), b.rows);
    p.evaluate(context, scratch);
    for (uint32_t k = 0; k < n; ++k)
      driver->setPixelShaderConstant(uint32_t(b.firstRegister) + k, scratch[k].x, scratch[k].y, scratch[k].z,
                                     scratch[k].w);
  }
  for (const TParamBinding& b : vertexConstants) {
    const CShaderParam& p = *b.param;
    if (p.getNumRows() * p.getArraySize() > kMaxParamRows) continue;
    const uint32_t n = std::min(p.getNumRows() * p.getUsedArraySize(context), b.rows);
    p.evaluate(context, scratch);
    // Passes the address of x as four consecutive floats, which relies on x, y, z, w lying
    // together in CVector4.
    for (uint32_t k = 0; k < n; ++k) driver->setVertexShaderConstant(uint32_t(b.firstRegister) + k, &scratch[k].x);
  }
  if (mvpRegister >= 0)
    for (uint32_t j = 0; j < 4; ++j) driver->setVertexShaderConstant(uint32_t(mvpRegister) + j, context.mvp.m + 4 * j);
  if (fogGradientRegister >= 0) driver->setVertexShaderConstant(uint32_t(fogGradientRegister), &context.fogGradient.x);
  const size_t count =
      textures.size() < Driver3D::CRenderStates::kNumTextures ? textures.size() : Driver3D::CRenderStates::kNumTextures;
  for (size_t i = 0; i < count; ++i) {
    if (!textures[i]) continue;
    // Looked up on every setup because the texture may depend on the context. A null result clears
    // the slot.
    Driver3D::CTexture* t = textures[i]->getTexture(context);
    if (renderStates.textures[i].get() != t) renderStates.textures[i] = t;
  }
  // Comes last because the render states carry the textures chosen just above.
  driver->setRenderStates(renderStates);
}

void CShaderProgram::compile(Driver3D::IDriver* driver) {
  if (!isPresent()) return;
  driver->createVertexShader(&vertexShader);
  if (renderStates.pixelShader) driver->createPixelShader(renderStates.pixelShader.get());
  for (const CShaderTexturePtr& t : textures)
    if (t) t->compile(driver);
}

bool generateProgram(const CNode* root, CShaderProgram& program, Driver3D::IDriver* driver, bool fog,
                     const CShaderBuildDesc& desc) {
  return generate(root, program, driver, fog, desc, false);
}

Driver3D::TShaderMacros programMacros(const Driver3D::TDriverCaps& caps, bool targetPS20) {
  std::string driverName = Driver3D::driverTypeToString(caps.driverType);
  // The cast matters: toupper is undefined for negative char values.
  for (char& c : driverName) c = char(std::toupper(static_cast<unsigned char>(c)));
  return {{driverName, "1"}, {"VS_1_1", "1"}, {targetPS20 ? "PS_2_0" : "PS_1_4", "1"}};
}

// A single listed code anywhere in the text is enough, even among other errors. The lists differ
// by stage: X4510 leads to the fallback for a pixel shader but not for a vertex shader.
bool isFallbackError(const std::string& errors, bool vertex) {
  if (vertex) {
    for (const char* code : g_vertexFallbackCodes)
      if (errors.find(code) != std::string::npos) return true;
    return false;
  }
  for (const char* code : g_pixelFallbackCodes)
    if (errors.find(code) != std::string::npos) return true;
  return false;
}

// Makes projective coordinates divide by w as they are fetched. If generator 1 is projective,
// "texcrd r0.xyz, t1" becomes "texcrd r0.xy, t1_dw.xyw"; the index in the list is the number after
// "t".
void patchProjectiveTexcrd(std::string& assembly, const std::vector<CTexCoordGenPtr>& generators) {
  static const char kFetch[] = "texcrd r";
  static const char kMiddle[] = ".xyz, t";
  for (size_t k = 0; k < generators.size(); ++k) {
    if (!generators[k] || !generators[k]->projective) continue;
    // Resuming at at + 1 is fine after a replacement: the new text has ".xy, t" where kMiddle
    // wants ".xyz, t", so it is not rewritten twice.
    for (size_t at = assembly.find(kFetch); at != std::string::npos; at = assembly.find(kFetch, at + 1)) {
      size_t pos = at + sizeof kFetch - 1;
      int reg = 0, coord = 0;
      if (!readDigits(assembly, pos, reg) || assembly.compare(pos, sizeof kMiddle - 1, kMiddle) != 0) continue;
      pos += sizeof kMiddle - 1;
      if (!readDigits(assembly, pos, coord) || size_t(coord) != k) continue;
      // "tK" must end there ("t1" is not the start of "t12").
      if (pos < assembly.size() && (std::isalnum(static_cast<unsigned char>(assembly[pos])) || assembly[pos] == '_'))
        continue;
      // Two nine-digit numbers make 39 characters plus the terminator, so 64 is enough.
      char replacement[64];
      std::snprintf(replacement, sizeof replacement, "texcrd r%d.xy, t%d_dw.xyw", reg, coord);
      assembly.replace(at, pos - at, replacement);
    }
  }
}

}  // namespace SL
