#include "hlsl/spirv_to_d3d9.h"

#include "hlsl/translate_passes.h"

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace Driver3D {
namespace Hlsl {
namespace {

// The debug switch: the program after every pass on stderr.
class PassLog {
 public:
  explicit PassLog(const Program& program) : m_program(program), m_on(std::getenv("MORVANE_HLSL_PASSES") != nullptr) {}
  const Code& after(const char* pass, const Code& code) {
    if (m_on) std::fprintf(stderr, "; ---- after %s\n%s", pass, m_program.print(code).c_str());
    return code;
  }

 private:
  const Program& m_program;
  bool m_on;
};

void translate(const std::vector<uint32_t>& spirv, Program& program, const TSourceFacts& facts, TTranslation& out) {
  PassLog log(program);
  Module module;
  scanModule(foldFlagGuards(dropEmptyBranches(threadFlagBranches(orderBlocks(spirv))), program.profile.allows(Op::Cmp)),
             program, module);
  // A member that was a matrix of one row or column read one element per register is laid out as
  // a column-major vector (Module::regsOf).
  for (const auto& m : facts.elementPerRegister) module.memberRowMajor[m.first][m.second] = true;
  Resources resources;
  assignResources(module, facts, program, resources);
  std::vector<std::string> decls;
  Code code = log.after("instruction selection", selectInstructions(module, resources, program, decls));
  code = log.after("legalisation", legalise(program, std::move(code)));
  code = log.after("scheduling", schedule(program, std::move(code)));
  code = log.after("register allocation", allocateRegisters(program, std::move(code)));
  code = log.after("constant rows", trimConstants(module, program, resources, std::move(code)));
  code = log.after("literals and limits", finishLiterals(program, std::move(code)));
  out.assembly = writeText(program, module, resources, decls, code);
  out.constants = std::move(resources.constants);
  out.samplers = std::move(resources.samplers);
  countSlots(program, code, out.arithmeticSlots, out.textureSlots);
  out.temporaries = program.temporaries;
}

}  // namespace

bool translateSpirv(const std::vector<uint32_t>& spirv, const std::string& profile, const TSourceFacts& facts,
                    TTranslation& out, TTranslateError& error) {
  out = TTranslation();
  const ProfileTable* table = findProfile(profile);
  if (!table) {
    error = {"X3000", "unsupported target profile '" + profile + "'"};
    return false;
  }
  // A program whose exact integer quotients take it past the profile's length or temporaries is
  // translated again with them estimated from the reciprocal alone (shorter, but one off for some
  // multiples of the divisor), so that it still fits.
  for (bool estimated : {false, true}) {
    Program program(*table);
    program.estimatedQuotients = estimated;
    try {
      translate(spirv, program, facts, out);
      return true;
    } catch (const Failure& f) {
      error = {f.code, f.message};
      if (!estimated && (f.code == "X5608" || f.code == "X4510") && program.exactQuotients) continue;
    } catch (const std::exception& e) {
      error = {"X3000", std::string("internal error: ") + e.what()};
    }
    break;
  }
  out = TTranslation();
  return false;
}

}  // namespace Hlsl
}  // namespace Driver3D
