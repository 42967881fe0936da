#include "hlsl/hlsl_compiler.h"

#include "driver3d/shader_error_source.h"
#include "hlsl/compile_limits.h"
#include "hlsl/compile_thread.h"
#include "hlsl/d3d9_profile.h"
#include "hlsl/front_end_repairs.h"
#include "hlsl/loop_exits.h"
#include "hlsl/loop_places.h"
#include "hlsl/matrix_operations.h"
#include "hlsl/non_finite_constants.h"
#include "hlsl/one_wide_types.h"
#include "hlsl/preprocess.h"
#include "hlsl/products_by_one.h"
#include "hlsl/source_checks.h"
#include "hlsl/spirv_to_d3d9.h"
#include "hlsl/truncation_places.h"
#include "hlsl/unroll_returning_loops.h"
#include "hlsl/zero_divisors.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/MachineIndependent/localintermediate.h>
#include <glslang/Public/ShaderLang.h>
#include <SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

namespace Driver3D {
namespace Hlsl {
namespace {

// Where an error that has no place of its own is reported: the source's start.
const std::string kSourceStart = textSourcePosition(1, 1);

std::atomic<AssemblyCheck> g_check{nullptr};

// Overloads that let calls with implicit conversions (accepted by the platform compiler) resolve.
const char* const kPreamble =
    "float4 toSeparateAlpha(float3 rgb, float3 alpha) { return float4(rgb.x, rgb.y, rgb.z, alpha.x); }\n"
    "float4 toVector4(float1 v) { return float4(v.x, v.x, v.x, v.x); }\n";

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// glslang's "ERROR: 0:12: 'x' : message" lines in the platform compiler's form.
std::string convertLog(const std::string& log) {
  std::istringstream in(log);
  std::string line, out;
  while (std::getline(in, line)) {
    if (line.compare(0, 7, "ERROR: ") != 0) continue;
    std::string rest = line.substr(7);
    std::string where = kSourceStart;
    // "0:12: text"
    const size_t c1 = rest.find(':');
    const size_t c2 = c1 == std::string::npos ? std::string::npos : rest.find(':', c1 + 1);
    if (c1 != std::string::npos && c2 != std::string::npos &&
        std::all_of(rest.begin(), rest.begin() + long(c1), ::isdigit) && c2 > c1 + 1 &&
        std::all_of(rest.begin() + long(c1) + 1, rest.begin() + long(c2), ::isdigit)) {
      where = Driver3D::kTextSourceName + ("(" + rest.substr(c1 + 1, c2 - c1 - 1) + ",1)");
      rest = rest.substr(c2 + 1);
      while (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    }
    if (rest.find("compilation terminated") != std::string::npos) continue;
    if (!out.empty()) out += "\n";
    out += where + ": error X3000: " + rest;
  }
  return out.empty() ? kSourceStart + ": error X3000: " + log : out;
}

void initialiseGlslang() {
  static std::once_flag once;
  std::call_once(once, [] {
    glslang::InitializeProcess();
    std::atexit([] { glslang::FinalizeProcess(); });
  });
}

// Every loop asks to be unrolled, as the platform compiler unrolls loops without [unroll]
// (OpLoopMerge's loop control: Unroll set, DontUnroll cleared). True when there is a loop.
bool requestLoopUnrolling(std::vector<uint32_t>& spirv) {
  bool loops = false;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0) break;
    if ((spirv[pos] & 0xFFFF) == spv::OpLoopMerge && count >= 4 && pos + 3 < spirv.size()) {
      spirv[pos + 3] = (spirv[pos + 3] | spv::LoopControlUnrollMask) & ~uint32_t(spv::LoopControlDontUnrollMask);
      loops = true;
    }
    pos += count;
  }
  return loops;
}

const EShMessages kMessages =
    EShMessages(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl | EShMsgHlslDX9Compatible);

void setEnvironment(glslang::TShader& shader, EShLanguage stage) {
  shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
  shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
  shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
  shader.setEnvTargetHlslFunctionality1();
}

std::string tooLong(const std::string& position) {
  return position + ": error X5608: program too long: more than " +
         std::to_string(kCompileLimits.maxUnrolledInstructions) +
         " instructions once its loops are unrolled and its calls inlined";
}

// A loop that runs more often than the cap, or a program that takes more instructions than the
// cap once its loops are unrolled and its calls inlined, is refused: the optimiser's time grows
// faster than the program, and no profile has the slots for it. The refusal names the loop that
// passes the cap (the program is small enough without its copies), else the entry.
bool withinUnrolledSize(const std::vector<uint32_t>& spirv, const TLoopPlaces& loops, const std::string& position,
                        std::string& error, size_t limit = kCompileLimits.maxUnrolledInstructions) {
  const TUnrolledSize size = unrolledSize(spirv, kCompileLimits.maxUnrolledIterations);
  if (size.iterations > kCompileLimits.maxUnrolledIterations) {
    error = loopPosition(loops, size.longestLoop, position) +
            ": error X3511: unable to unroll loop, loop does not appear to terminate in a timely manner (" +
            std::to_string(kCompileLimits.maxUnrolledIterations) + " iterations)";
    return false;
  }
  if (size.instructions > limit) {
    const bool loopPasses = size.instructions - size.largestCopies + size.largestOnce <= limit;
    error = tooLong(loopPasses ? loopPosition(loops, size.largestLoop, position) : position);
    return false;
  }
  return true;
}

const spvtools::OptimizerOptions& unchecked() {
  static const spvtools::OptimizerOptions options = [] {
    spvtools::OptimizerOptions o;
    o.set_run_validator(false);
    return o;
  }();
  return options;
}

// The constants of unrolled copies folded and what they no longer reach removed: the counter's
// tests and steps, branches decided by the counter, table reads at a constant index.
// Locals made values (the inliner passes arguments through variables), then their constants
// propagated, the branches they decide taken and what they no longer reach removed.
void registerLocalFolding(spvtools::Optimizer& o) {
  o.RegisterPass(spvtools::CreateScalarReplacementPass(0))
      .RegisterPass(spvtools::CreateLocalSingleBlockLoadStoreElimPass())
      .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
      .RegisterPass(spvtools::CreateLocalMultiStoreElimPass())
      .RegisterPass(spvtools::CreateCCPPass())
      .RegisterPass(spvtools::CreateSimplificationPass())
      .RegisterPass(spvtools::CreateDeadBranchElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateBlockMergePass());
}

bool fold(std::vector<uint32_t>& spirv) {
  spvtools::Optimizer o(SPV_ENV_VULKAN_1_0);
  o.RegisterPass(spvtools::CreateCCPPass())
      .RegisterPass(spvtools::CreateSimplificationPass())
      .RegisterPass(spvtools::CreateDeadBranchElimPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false))
      .RegisterPass(spvtools::CreateBlockMergePass());
  registerLocalFolding(o);
  std::vector<uint32_t> folded;
  if (!o.Run(spirv.data(), spirv.size(), &folded, unchecked())) return false;
  spirv.swap(folded);
  return true;
}

// A program past the size bound before folding (a loop of constant steps, a helper's loop called
// with constants) is unrolled a step at a time, each step's copies at most
// maxUnfoldedInstructions, and folded after each; a loop whose copies alone take more is refused
// at its line. The size bound then holds for what is left.
bool unrollInSteps(std::vector<uint32_t>& spirv, const TLoopPlaces& loops, const std::string& position,
                   std::string& error) {
  for (;;) {
    uint32_t blocked = 0;
    const bool unrolled = unrollCountedLoops(spirv, kCompileLimits.maxUnrolledIterations,
                                             kCompileLimits.maxUnfoldedInstructions, blocked);
    if (!unrolled && blocked) {
      error = tooLong(loopPosition(loops, blocked, position));
      return false;
    }
    if (!unrolled) return true;
    if (!fold(spirv)) {
      error = kSourceStart + ": error X3000: optimisation failed while unrolling";
      return false;
    }
  }
}

// The constants of inlined calls folded: their arguments and locals made values first, as the
// second half of `fold` does, then the fmas of constants the optimiser leaves.
bool foldInlined(std::vector<uint32_t>& spirv) {
  spvtools::Optimizer o(SPV_ENV_VULKAN_1_0);
  registerLocalFolding(o);
  std::vector<uint32_t> folded;
  if (!o.Run(spirv.data(), spirv.size(), &folded, unchecked())) return false;
  spirv.swap(folded);
  if (!foldConstantFma(spirv)) return true;
  // The sums of the fmas just folded.
  spvtools::Optimizer sums(SPV_ENV_VULKAN_1_0);
  sums.RegisterPass(spvtools::CreateCCPPass())
      .RegisterPass(spvtools::CreateSimplificationPass())
      .RegisterPass(spvtools::CreateAggressiveDCEPass(false));
  if (!sums.Run(spirv.data(), spirv.size(), &folded, unchecked())) return false;
  spirv.swap(folded);
  return true;
}

// A program whose calls take more than maxInlinedInstructions before folding (a helper's loop
// called with constants, many times over) is inlined a batch of calls at a time, each batch's
// callees at most maxUnfoldedInstructions, and folded after each batch, so that the cost grows
// with the calls rather than their square. It is refused (false, `error` empty) once the entry
// holds more than maxInlinedInstructions (what is inlined does not fold), or once the batches
// would inline more than maxInlinedInSteps in all.
bool inlineInSteps(std::vector<uint32_t>& spirv, std::string& error) {
  size_t inlined = 0;
  for (;;) {
    const TInliningBatch batch =
        markInliningBatch(spirv, kCompileLimits.maxUnrolledIterations, kCompileLimits.maxUnfoldedInstructions);
    // What the batches would inline in all is known once the callees have been folded with the
    // first batch (they only shrink after): past the bound, refused then rather than at the end.
    const bool pendingPast =
        inlined > 0 && inlined + batch.pendingCalleeInstructions > kCompileLimits.maxInlinedInSteps;
    inlined += batch.calleeInstructions;
    if (batch.entryInstructions > kCompileLimits.maxInlinedInstructions || inlined > kCompileLimits.maxInlinedInSteps ||
        pendingPast)
      return false;
    if (!batch.calls) return true;
    // The legalisation's passes up to inlining, then the inlining of the batch alone.
    spvtools::Optimizer o(SPV_ENV_VULKAN_1_0);
    registerLegalisationUpToInlining(o);
    std::vector<uint32_t> next;
    if (!o.Run(spirv.data(), spirv.size(), &next, unchecked()) || !foldInlined(next)) {
      error = kSourceStart + ": error X3000: optimisation failed while inlining";
      return false;
    }
    spirv.swap(next);
  }
}

// The text the front end parses: the preamble, then `body` from line 1.
std::string frontEndText(const std::string& body) { return kPreamble + std::string("#line 1\n") + body; }

// Parses `body` (the preamble in front) into `shader`; false with the front end's errors.
bool parse(glslang::TShader& shader, const std::string& body, const std::string& entry, std::string& error) {
  initialiseGlslang();
  const std::string text = frontEndText(body);
  const char* strings[] = {text.c_str()};
  shader.setStrings(strings, 1);
  shader.setEntryPoint(entry.c_str());
  setEnvironment(shader, shader.getStage());
  if (shader.parse(GetDefaultResources(), 100, false, kMessages)) return true;
  error = convertLog(shader.getInfoLog());
  return false;
}

// `position`: where refusals of the program as a whole are reported (the entry's definition).
bool frontEnd(const std::string& body, EShLanguage stage, const std::string& profile, const std::string& entry,
              const std::string& position, std::vector<uint32_t>& spirv, TElementPerRegister& elementPerRegister,
              TTruncationPlace& truncation, std::string& error) {
  const EShMessages messages = kMessages;
  glslang::TShader shader(stage);
  if (!parse(shader, body, entry, error)) return false;
  int line = 1;
  const std::string matrixOperation = findWholeMatrixOperation(shader.getIntermediate()->getTreeRoot(), line);
  if (!matrixOperation.empty()) {
    error = textSourcePosition(std::max(line, 1), 1) + ": error X3000: " + matrixOperation;
    return false;
  }
  static const std::string kDivisionByZero =
      ": error X3000: an integer division by zero has no value, which no constant register holds (a quotient or "
      "remainder of integers by a constant 0)";
  const int zeroLine = integerDivisionByZeroLine(shader.getIntermediate()->getTreeRoot());
  const int nonFiniteLine = nonFiniteConstantLine(shader.getIntermediate()->getTreeRoot());
  // Only a profile that cannot truncate (no `frc`) reports where the program first truncates.
  const ProfileTable* table = findProfile(profile);
  if (table && !table->allows(Op::Frc)) truncation = firstTruncation(shader.getIntermediate()->getTreeRoot());
  glslang::TProgram program;
  program.addShader(&shader);
  if (!program.link(messages)) {
    error = convertLog(program.getInfoLog());
    return false;
  }
  if (std::string(program.getInfoLog()).find("Entry point not found") != std::string::npos) {
    error = kSourceStart + ": error X3501: '" + entry + "': entrypoint not found";
    return false;
  }
  glslang::SpvOptions spvOptions;
  spvOptions.disableOptimizer = true;
  spvOptions.validate = false;
  spirv.clear();
  glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &spvOptions);
  const std::vector<TIntegerDivision> divisions = integerDivisionsOf(spirv);
  removeProductsByOne(spirv);
  const std::string holder = structHoldingSamplerAndNumbers(spirv);
  if (!holder.empty()) {
    error = position + ": error X3000: '" + holder +
            "': a constant structure holding both samplers and numbers is not supported";
    return false;
  }
  if (typeNesting(spirv) > kCompileLimits.maxTypeNesting) {
    error = position + ": error X3000: structures and arrays nested more than " +
            std::to_string(kCompileLimits.maxTypeNesting) + " deep";
    return false;
  }
  if (!copyTwinStoresByMember(spirv)) {
    error = position + ": error X3000: a copy of a constant structure this large is not supported";
    return false;
  }
  const bool loops = requestLoopUnrolling(spirv);
  const TLoopPlaces loopPlaces = loops ? findLoopPlaces(spirv, *program.getIntermediate(stage)) : TLoopPlaces();
  narrowOneWideTypes(spirv, elementPerRegister);
  TLoopKinds loopKinds = loops ? findLoopKinds(spirv) : TLoopKinds();
  // Loops left by `break` or `continue` made loops left through their condition, which the layer
  // unrolls (a `break` or `continue` inside a `switch`'s case is refused, as is a loop whose exits
  // the rewrite does not follow).
  TLoopExits loopExits;
  if (loopKinds.leftEarly) {
    loopExits = rewriteLoopExits(spirv);
    if (loopExits.refused) {
      error = loopPosition(loopPlaces, loopExits.refused, position) +
              ": error X3511: unable to unroll loop, it is left by `break` or `continue` " +
              (loopExits.inSwitch ? "inside a `switch`" : "in a way that cannot be unrolled") +
              " (these profiles have no loops)";
      return false;
    }
    loopKinds = findLoopKinds(spirv);
    loopKinds.toUnroll = true;
  }
  // The counters in SSA form first, so that the iterations can be counted.
  auto toSsaOf = [](std::vector<uint32_t>& module) {
    spvtools::Optimizer ssa(SPV_ENV_VULKAN_1_0);
    ssa.RegisterPass(spvtools::CreateSSARewritePass());
    std::vector<uint32_t> rewritten;
    if (!ssa.Run(module.data(), module.size(), &rewritten, unchecked())) return false;
    module.swap(rewritten);
    return true;
  };
  auto toSsa = [&] { return toSsaOf(spirv); };
  // The flags of loops left by `break` fold where their conditions do once unrolled: the locals
  // read through a constant index (`s.y`) are made values too, so that nothing of the loop is left
  // in memory for the folding to miss. Structures are split into their members first: a member
  // written through a constant index would otherwise become an insert into a whole structure.
  if (!loopExits.loops.empty()) {
    spvtools::Optimizer chains(SPV_ENV_VULKAN_1_0);
    chains.RegisterPass(spvtools::CreateScalarReplacementPass());
    chains.RegisterPass(spvtools::CreateLocalAccessChainConvertPass());
    std::vector<uint32_t> converted;
    if (chains.Run(spirv.data(), spirv.size(), &converted, unchecked())) spirv.swap(converted);
  }
  bool ssa = false;
  if (loopKinds.toUnroll && (ssa = toSsa())) {
    // A returning or killing loop past maxUnfoldableIterations whose every copy keeps an
    // instruction fits no profile: refused before it is unrolled and optimised.
    if (const uint32_t unfoldable = findLoopKeepingEveryCopy(spirv, kCompileLimits.maxUnrolledIterations)) {
      error = tooLong(loopPosition(loopPlaces, unfoldable, position));
      return false;
    }
    unrollLoopsThatReturn(spirv, kCompileLimits.maxUnrolledIterations, kCompileLimits.maxUnrolledInstructions,
                          &loopExits);
    // A loop left by `break` that is still a loop is not left for certain within the cap: its
    // iterations after a `break` run on, passed over, for as long as its condition holds.
    if (const uint32_t unended = firstLoopOf(spirv, loopExits.loops)) {
      error = loopPosition(loopPlaces, loopExits.original(unended), position) +
              ": error X3511: unable to unroll loop, loop does not appear to terminate in a timely manner (" +
              std::to_string(kCompileLimits.maxUnrolledIterations) + " iterations)";
      return false;
    }
  }
  // The optimiser's time grows faster than the program: the size is checked before it inlines,
  // and again before it unrolls (once its constants are folded, so that trip counts are known).
  // A program with loops past it is unrolled in steps and folded, and measured again: what is left
  // may reach the optimiser's inlining at up to maxInlinedInstructions (calls with constant
  // arguments fold once inlined), and the bound holds again before the optimiser unrolls.
  std::string sizeError;
  if (!withinUnrolledSize(spirv, loopPlaces, position, sizeError)) {
    if (!loops || sizeError.find("X5608") == std::string::npos || !(ssa || toSsa()) ||
        !unrollInSteps(spirv, loopPlaces, position, error)) {
      if (error.empty()) error = sizeError;
      return false;
    }
    std::string inliningError;
    if (!withinUnrolledSize(spirv, loopPlaces, position, inliningError, kCompileLimits.maxInlinedInstructions) &&
        (inliningError.find("X5608") == std::string::npos || !inlineInSteps(spirv, error) ||
         !withinUnrolledSize(spirv, loopPlaces, position, error, kCompileLimits.maxInlinedInstructions))) {
      if (error.empty()) error = inliningError;
      return false;
    }
  }

  std::string optError;
  // Constant registers are assigned by the translator, so the block layout rules of other APIs
  // do not apply to `$Global` (HLSL packing puts a float3 and a float in one register, which
  // those rules call an overlap); everything else is still validated.
  spvtools::ValidatorOptions validation;
  validation.SetSkipBlockLayout(true);
  // Nesting is limited before (compile_limits.h), more deeply than the validator's own limits.
  validation.SetUniversalLimit(spv_validator_limit_max_struct_depth, uint32_t(kCompileLimits.maxTypeNesting) + 1);
  validation.SetUniversalLimit(spv_validator_limit_max_access_chain_indexes,
                               uint32_t(kCompileLimits.maxTypeNesting) + 1);
  spvtools::OptimizerOptions options;
  options.set_validator_options(validation);
  auto optimise = [&](spvtools::Optimizer& passes) {
    std::vector<uint32_t> optimised;
    if (!passes.Run(spirv.data(), spirv.size(), &optimised, options)) {
      error = kSourceStart + ": error X3000: optimisation failed: " + optError;
      return false;
    }
    spirv.swap(optimised);
    return true;
  };
  auto consumer = [&](spv_message_level_t level, const char*, const spv_position_t&, const char* m) {
    if (level <= SPV_MSG_ERROR) optError += m;
  };
  spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
  optimizer.SetMessageConsumer(consumer);
  // Loops with a constant trip count unroll completely (the targets have no loops); a loop
  // that does not is left for the translator to refuse.
  if (loops) {
    spvtools::Optimizer legalisation(SPV_ENV_VULKAN_1_0);
    legalisation.SetMessageConsumer(consumer);
    registerLegalisationBeforeUnrolling(legalisation);
    std::vector<uint32_t> beforeInlining = spirv;
    if (!optimise(legalisation)) return false;
    if (!withinUnrolledSize(spirv, loopPlaces, position, sizeError)) {
      // Trip counts known once helpers are inlined and constants propagated. The entry's own
      // loops have new labels by then: a loop past the cap is looked for again before inlining.
      if (sizeError.find("X5608") == std::string::npos) {
        error = sizeError;
        if (error.compare(0, position.size(), position) == 0 && (ssa || toSsaOf(beforeInlining))) {
          const TUnrolledSize before = unrolledSize(beforeInlining, kCompileLimits.maxUnrolledIterations);
          if (before.iterations > kCompileLimits.maxUnrolledIterations)
            error.replace(0, position.size(), loopPosition(loopPlaces, before.longestLoop, position));
        }
        return false;
      }
      if (!unrollInSteps(spirv, loopPlaces, position, error) || !withinUnrolledSize(spirv, loopPlaces, position, error))
        return false;
    }
  }
  // The performance passes from constant propagation on: their first part repeats what the
  // legalisation passes just did (inlining, load/store elimination, SSA rewrite) and changes
  // nothing here; leaving it out saves about a tenth of the optimiser's time.
  static const std::vector<std::string> kPerformanceTail = {"--ccp",
                                                            "--eliminate-dead-code-aggressive",
                                                            "--loop-unroll",
                                                            "--eliminate-dead-branches",
                                                            "--redundancy-elimination",
                                                            "--combine-access-chains",
                                                            "--simplify-instructions",
                                                            "--scalar-replacement",
                                                            "--convert-local-access-chains",
                                                            "--eliminate-local-single-block",
                                                            "--eliminate-local-single-store",
                                                            "--eliminate-dead-code-aggressive",
                                                            "--ssa-rewrite",
                                                            "--eliminate-dead-code-aggressive",
                                                            "--vector-dce",
                                                            "--eliminate-dead-inserts",
                                                            "--eliminate-dead-branches",
                                                            "--simplify-instructions",
                                                            "--if-conversion",
                                                            "--copy-propagate-arrays",
                                                            "--reduce-load-size",
                                                            "--eliminate-dead-code-aggressive",
                                                            "--merge-blocks",
                                                            "--redundancy-elimination",
                                                            "--eliminate-dead-branches",
                                                            "--merge-blocks",
                                                            "--simplify-instructions"};
  auto registerPasses = [&](spvtools::Optimizer& o) {
    if (loops) {
      registerLegalisationFromUnrolling(o);
      o.RegisterPass(spvtools::CreateLoopUnrollPass(true));
    }
    o.RegisterLegalizationPasses();
    return o.RegisterPassesFromFlags(kPerformanceTail);
  };
  if (!registerPasses(optimizer)) {
    error = kSourceStart + ": error X3000: optimisation failed: " + optError;
    return false;
  }
  // An integer division whose divisor is 0 on the optimiser's paths (a constant, a local, a
  // branch, a helper's parameter, a loop's counter) is refused, as a float quotient folding to
  // infinity on them is (at the line of a constant one, else at the division's, else at the
  // entry): the optimiser would fold it to 0. One in a helper never called or a branch never
  // taken is gone, as the float one.
  if (const uint32_t byZero = integerDivisionByZeroOnceFolded(spirv, registerPasses, validation)) {
    const int line =
        zeroLine > 0 ? zeroLine : integerDivisionLine(shader.getIntermediate()->getTreeRoot(), divisions, byZero);
    error = (line > 0 ? textSourcePosition(line, 1) : position) + kDivisionByZero;
    return false;
  }
  if (!optimise(optimizer)) return false;
  // The optimiser leaves constants that nothing uses any longer declared (one folded in an
  // unrolled step that no path reaches, whose code is gone): such a one is dropped, and only a
  // constant the program still computes with is refused.
  if (hasNonFiniteConstant(spirv)) {
    spvtools::Optimizer unusedConstants(SPV_ENV_VULKAN_1_0);
    unusedConstants.SetMessageConsumer(consumer);
    unusedConstants.RegisterPass(spvtools::CreateEliminateDeadConstantPass());
    if (!optimise(unusedConstants)) return false;
  }
  if (hasNonFiniteConstant(spirv)) {
    error = (nonFiniteLine > 0 ? textSourcePosition(nonFiniteLine, 1) : position) +
            ": error X3000: a constant folds to infinity or NaN, which no constant register holds (an operation on "
            "constants leaves the float range)";
    return false;
  }
  // A loop left now has a trip count that is not a constant.
  uint32_t header = 0;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    if ((spirv[pos] & 0xFFFF) == spv::OpLabel) header = spirv[pos + 1];
    if ((spirv[pos] & 0xFFFF) == spv::OpLoopMerge) {
      error = loopPosition(loopPlaces, header, position) +
              ": error X3511: unable to unroll loop, its trip count is not a constant (" + profile + " has no loops)";
      return false;
    }
    pos += count;
  }
  return true;
}

}  // namespace

bool preprocessSource(const std::string& source, const TShaderMacros& macros, bool pixel, std::string& text,
                      std::string& error) {
  initialiseGlslang();
  const EShLanguage stage = pixel ? EShLangFragment : EShLangVertex;
  std::string defines;
  for (const auto& m : macros) defines += "#define " + m.first + " " + m.second + "\n";
  glslang::TShader shader(stage);
  const char* strings[] = {source.c_str()};
  const int lengths[] = {int(source.size())};
  shader.setStringsWithLengths(strings, lengths, 1);
  shader.setPreamble(defines.c_str());
  setEnvironment(shader, stage);
  glslang::TShader::ForbidIncluder includer;
  if (!shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, kMessages, &text, includer)) {
    error = convertLog(shader.getInfoLog());
    return false;
  }
  return true;
}

bool parseWithFrontEnd(const std::string& text, const std::string& entry, bool pixel, std::string& error) {
  glslang::TShader shader(pixel ? EShLangFragment : EShLangVertex);
  return parse(shader, text, entry, error);
}

void setAssemblyCheck(AssemblyCheck check) { g_check = check; }
AssemblyCheck getAssemblyCheck() { return g_check; }

TShaderMacros defaultMacros(const std::string& profile) {
  const std::string p = lower(profile);
  return {{"DIRECT3D", "1"}, {"VS_1_1", "1"}, {p == "ps_1_4" ? "PS_1_4" : "PS_2_0", "1"}};
}

namespace {

bool isWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// `text` with the globals made of uniform entry parameters named as the parameters were.
std::string nameParameters(const std::map<std::string, std::string>& tableNames, std::string text) {
  for (const auto& n : tableNames)
    for (size_t at = text.find(n.first); at != std::string::npos; at = text.find(n.first, at)) {
      const size_t end = at + n.first.size();
      if ((at > 0 && isWordChar(text[at - 1])) || (end < text.size() && isWordChar(text[end]))) {
        at = end;
        continue;
      }
      const std::string written = n.second[0] == '$' ? n.second.substr(1) : n.second;  // without the table's '$'
      text.replace(at, n.first.size(), written);
      at += written.size();
    }
  return text;
}

// The constant and sampler tables under the platform's names for uniform entry parameters.
void useTableNames(const std::map<std::string, std::string>& tableNames, TTranslation& t) {
  if (tableNames.empty()) return;
  TShaderConstants constants;
  for (const auto& c : t.constants) {
    const auto n = tableNames.find(c.first);
    constants[n == tableNames.end() ? c.first : n->second] = c.second;
  }
  t.constants.swap(constants);
  for (std::string& sampler : t.samplers) {
    const auto n = tableNames.find(sampler);
    if (n != tableNames.end()) sampler = n->second;
  }
}

// Preprocessing, the source steps, the front end and the translation (on the compile thread).
bool translate(const std::string& source, const TShaderMacros& macros, const std::string& entry,
               const std::string& profile, EShLanguage stage, TTranslation& t, std::string& entryPosition,
               std::string& error) {
  std::string preprocessed;
  if (!preprocessSource(source, macros, stage == EShLangFragment, preprocessed, error)) return false;
  TPreparedSource prepared;
  if (!prepareSource(source, preprocessed, entry, stage == EShLangFragment, prepared, error)) return false;
  entryPosition = prepared.entryPosition;
  std::vector<uint32_t> spirv;
  TSourceFacts facts;
  TTruncationPlace truncation;
  if (!frontEnd(prepared.text, stage, profile, entry, prepared.entryPosition, spirv, facts.elementPerRegister,
                truncation, error)) {
    error = nameParameters(prepared.tableNames, error);
    return false;
  }

  TTranslateError te;
  facts.samplerOrder = std::move(prepared.samplerOrder);
  facts.constantRegisters = std::move(prepared.constantRegisters);
  if (!translateSpirv(spirv, profile, facts, t, te)) {
    // A refusal naming an intrinsic is reported at its first call, any other at the entry.
    std::string at = entryPosition;
    const std::string named = "intrinsic '";
    const size_t q = te.message.find(named);
    if (q != std::string::npos) {
      const size_t from = q + named.size();
      const auto call = prepared.firstCalls.find(te.message.substr(from, te.message.find('\'', from) - from));
      if (call != prepared.firstCalls.end()) at = call->second;
    }
    // A truncation the profile cannot compute (no `frc`) is reported at the first operation that
    // truncates.
    static const std::string kNoFrac = "instruction set (frac)";
    if (q == std::string::npos && te.code == "X4532" && truncation.line > 0 && te.message.size() >= kNoFrac.size() &&
        te.message.compare(te.message.size() - kNoFrac.size(), kNoFrac.size(), kNoFrac) == 0)
      at = textSourcePosition(truncation.line, 1);
    error = at + ": error " + te.code + ": " + nameParameters(prepared.tableNames, te.message);
    return false;
  }
  useTableNames(prepared.tableNames, t);
  return true;
}

}  // namespace

bool compile(const std::string& source, const TShaderMacros& macros, const std::string& entry,
             const std::string& profile, TCompiledShader& out, std::string& error) {
  const std::string prof = lower(profile);
  EShLanguage stage;
  if (prof == "vs_1_1")
    stage = EShLangVertex;
  else if (prof == "ps_2_0" || prof == "ps_1_4")
    stage = EShLangFragment;
  else {
    error = kSourceStart + ": error X3000: unsupported target profile '" + profile + "'";
    return false;
  }
  TTranslation t;
  std::string entryPosition = kSourceStart;
  bool translated = false;
  const bool ran = runOnStack(kCompileLimits.stackBytes, [&] {
    try {
      translated = translate(source, macros, entry, prof, stage, t, entryPosition, error);
    } catch (const std::exception& e) {  // no exception leaves the thread
      error = kSourceStart + ": error X3000: " + std::string(e.what());
    }
  });
  if (!ran) {
    error = kSourceStart + ": error X3000: the compile thread could not be started";
    return false;
  }
  if (!translated) return false;
  // The check calls the platform: on the caller's thread.
  if (AssemblyCheck check = g_check.load()) {
    std::string asmError;
    if (!check(t.assembly, asmError)) {
      error = entryPosition + ": error X5000: the generated assembly does not assemble: " + asmError;
      return false;
    }
  }
  out.assembly = std::move(t.assembly);
  out.constants = std::move(t.constants);
  out.samplers = std::move(t.samplers);
  out.arithmeticSlots = t.arithmeticSlots;
  out.textureSlots = t.textureSlots;
  out.temporaries = t.temporaries;
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
