#include "hlsl/zero_divisors.h"

#include "hlsl/front_end_tree.h"

#include <glslang/Include/intermediate.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace Driver3D {
namespace Hlsl {

namespace {

bool isIntegerDivision(spv::Op op) {
  return op == spv::OpSDiv || op == spv::OpUDiv || op == spv::OpSRem || op == spv::OpSMod || op == spv::OpUMod;
}

bool isZero(const glslang::TConstUnion& value) {
  using namespace glslang;
  switch (value.getType()) {
    case EbtInt:
      return value.getIConst() == 0;
    case EbtUint:
      return value.getUConst() == 0;
    case EbtInt64:
      return value.getI64Const() == 0;
    case EbtUint64:
      return value.getU64Const() == 0;
    default:
      return false;
  }
}

// The integer types and constants of a module read so far, instruction by instruction: which
// ids are integer scalar or vector types, which are constants, and which constants hold a zero
// integer component (a composite holds one when any of its components does).
struct TIntegerConstants {
  std::unordered_set<uint32_t> intTypes, constants, zeros;

  // Takes in a type or constant declaration; false for any other instruction.
  bool read(spv::Op op, const uint32_t* w, uint32_t count) {
    switch (op) {
      case spv::OpTypeInt:
        if (count >= 2) intTypes.insert(w[1]);
        return true;
      case spv::OpTypeVector:
        if (count >= 3 && intTypes.count(w[2])) intTypes.insert(w[1]);
        return true;
      case spv::OpConstant:
        if (count >= 4) {
          constants.insert(w[2]);
          if (intTypes.count(w[1]) && w[3] == 0) zeros.insert(w[2]);
        }
        return true;
      case spv::OpConstantNull:
        if (count >= 3) {
          constants.insert(w[2]);
          if (intTypes.count(w[1])) zeros.insert(w[2]);
        }
        return true;
      case spv::OpConstantComposite:
        if (count >= 3) {
          constants.insert(w[2]);
          for (uint32_t i = 3; i < count; ++i)
            if (zeros.count(w[i])) zeros.insert(w[2]);
        }
        return true;
      default:
        return false;
    }
  }
};

// The integer divisions of the module whose divisor is a constant with a zero component, and
// those whose divisor is no constant (counted, to know whether locals could hold a zero).
struct TDivisions {
  bool byZero = false;
  bool byValue = false;
};

TDivisions integerDivisions(const std::vector<uint32_t>& spirv) {
  TIntegerConstants known;
  TDivisions found;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t* w = &spirv[pos];
    const spv::Op op = spv::Op(w[0] & 0xFFFF);
    const bool division = isIntegerDivision(op);
    if (!known.read(op, w, count) && division && count >= 5) {
      found.byZero = found.byZero || known.zeros.count(w[4]) != 0;
      found.byValue = found.byValue || known.constants.count(w[4]) == 0;
    }
    pos += count;
  }
  return found;
}

uint32_t word(spv::Op op, uint32_t count) { return (count << 16) | uint32_t(op); }

// `spirv` with each integer division's divisor stored, just before the division, into an output
// variable of its own; `probes` gets those variables, each with its division's result id. Empty
// when the module has no such division.
std::vector<uint32_t> withDivisorProbes(const std::vector<uint32_t>& spirv,
                                        std::unordered_map<uint32_t, uint32_t>& probes) {
  if (spirv.size() < 5) return {};
  std::unordered_set<uint32_t> intTypes;
  std::unordered_map<uint32_t, uint32_t> outputPointers;  // pointee type -> Output pointer type
  uint32_t bound = spirv[3];
  size_t entryPoint = 0, firstFunction = 0;
  struct Division {
    size_t pos;
    uint32_t type, divisor, probe, result;
  };
  std::vector<Division> divisions;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) return {};
    const uint32_t* w = &spirv[pos];
    switch (spv::Op(w[0] & 0xFFFF)) {
      case spv::OpEntryPoint:
        if (entryPoint == 0) entryPoint = pos;
        break;
      case spv::OpTypeInt:
        if (count >= 2) intTypes.insert(w[1]);
        break;
      case spv::OpTypeVector:
        if (count >= 3 && intTypes.count(w[2])) intTypes.insert(w[1]);
        break;
      case spv::OpTypePointer:
        if (count >= 4 && w[2] == uint32_t(spv::StorageClassOutput)) outputPointers.emplace(w[3], w[1]);
        break;
      case spv::OpFunction:
        if (firstFunction == 0) firstFunction = pos;
        break;
      case spv::OpSDiv:
      case spv::OpUDiv:
      case spv::OpSRem:
      case spv::OpSMod:
      case spv::OpUMod:
        if (count >= 5 && intTypes.count(w[1])) divisions.push_back({pos, w[1], w[4], bound++, w[2]});
        break;
      default:
        break;
    }
    pos += count;
  }
  if (divisions.empty() || entryPoint == 0 || firstFunction == 0) return {};
  // The declarations: an Output pointer of each divisor type that has none, and the variables.
  std::vector<uint32_t> declarations;
  for (const Division& d : divisions)
    if (outputPointers.emplace(d.type, bound).second) {
      declarations.insert(declarations.end(),
                          {word(spv::OpTypePointer, 4), bound, uint32_t(spv::StorageClassOutput), d.type});
      ++bound;
    }
  for (const Division& d : divisions) {
    declarations.insert(declarations.end(),
                        {word(spv::OpVariable, 4), outputPointers[d.type], d.probe, uint32_t(spv::StorageClassOutput)});
    probes.emplace(d.probe, d.result);
  }
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + long(firstFunction));
  out[3] = bound;
  // The variables join the entry point's interface.
  const uint32_t entryCount = spirv[entryPoint] >> 16;
  const size_t entryEnd = entryPoint + entryCount;
  out.erase(out.begin() + long(entryPoint), out.begin() + long(entryEnd));
  std::vector<uint32_t> entry(spirv.begin() + long(entryPoint), spirv.begin() + long(entryEnd));
  for (const Division& d : divisions) entry.push_back(d.probe);
  entry[0] = word(spv::OpEntryPoint, uint32_t(entry.size()));
  out.insert(out.begin() + long(entryPoint), entry.begin(), entry.end());
  out.insert(out.end(), declarations.begin(), declarations.end());
  size_t from = firstFunction;
  for (const Division& d : divisions) {
    out.insert(out.end(), spirv.begin() + long(from), spirv.begin() + long(d.pos));
    out.insert(out.end(), {word(spv::OpStore, 3), d.probe, d.divisor});
    from = d.pos;
  }
  out.insert(out.end(), spirv.begin() + long(from), spirv.end());
  return out;
}

}  // namespace

std::vector<TIntegerDivision> integerDivisionsOf(const std::vector<uint32_t>& spirv) {
  std::unordered_set<uint32_t> intTypes;
  std::vector<TIntegerDivision> found;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t* w = &spirv[pos];
    const spv::Op op = spv::Op(w[0] & 0xFFFF);
    if (op == spv::OpTypeInt && count >= 2) intTypes.insert(w[1]);
    if (op == spv::OpTypeVector && count >= 3 && intTypes.count(w[2])) intTypes.insert(w[1]);
    if (isIntegerDivision(op) && count >= 5 && intTypes.count(w[1])) found.push_back({w[2], uint32_t(op)});
    pos += count;
  }
  return found;
}

uint32_t integerDivisionByZeroOnceFolded(const std::vector<uint32_t>& spirv,
                                         const std::function<bool(spvtools::Optimizer&)>& registerPasses,
                                         const spvtools::ValidatorOptions& validation) {
  const TDivisions divisions = integerDivisions(spirv);
  if (!divisions.byZero && !divisions.byValue) return 0;
  spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_0);
  if (!tools.Validate(spirv.data(), spirv.size(), validation)) return 0;
  std::unordered_map<uint32_t, uint32_t> probes;  // probe variable -> division
  const std::vector<uint32_t> probed = withDivisorProbes(spirv, probes);
  if (probed.empty()) return 0;
  spvtools::Optimizer passes(SPV_ENV_VULKAN_1_0);
  if (!registerPasses(passes)) return 0;
  std::vector<uint32_t> folded;
  spvtools::OptimizerOptions options;
  options.set_run_validator(false);
  if (!passes.Run(probed.data(), probed.size(), &folded, options)) return 0;
  // The zero constants, as integerDivisions finds them, and the stores into the probes.
  TIntegerConstants known;
  for (size_t pos = 5; pos < folded.size();) {
    const uint32_t count = folded[pos] >> 16;
    if (count == 0 || pos + count > folded.size()) break;
    const uint32_t* w = &folded[pos];
    const spv::Op op = spv::Op(w[0] & 0xFFFF);
    if (!known.read(op, w, count) && op == spv::OpStore && count >= 3 && probes.count(w[1]) && known.zeros.count(w[2]))
      return probes.at(w[1]);
    pos += count;
  }
  return 0;
}

int integerDivisionLine(TIntermNode* root, const std::vector<TIntegerDivision>& divisions, uint32_t id) {
  using namespace glslang;
  // The tree's integer divisions in the order the front end visits them (parents first), each
  // with its place in that order and the number of nodes below and with it.
  struct Found {
    const TIntermBinary* node;
    size_t first, size;
  };
  std::vector<Found> found;
  size_t place = 0;
  forEachNode(root, [&](TIntermNode* n) {
    const TIntermBinary* b = n->getAsBinaryNode();
    if (b && isTypeInt(b->getBasicType()) && !b->getType().isMatrix()) {
      const TOperator op = b->getOp();
      if (op == EOpDiv || op == EOpMod || op == EOpDivAssign || op == EOpModAssign) found.push_back({b, place, 0});
    }
    ++place;
    return true;
  });
  if (found.size() != divisions.size()) return 0;
  for (Found& f : found)
    forEachNode(const_cast<TIntermBinary*>(f.node), [&](TIntermNode*) {
      ++f.size;
      return true;
    });
  // The generator writes a node after the nodes below it: by the place of its last node below,
  // and of two ending there the one below first.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const size_t endA = a.first + a.size, endB = b.first + b.size;
    return endA != endB ? endA < endB : a.first > b.first;
  });
  int line = 0;
  for (size_t i = 0; i < found.size(); ++i) {
    const TOperator op = found[i].node->getOp();
    const bool quotient = op == EOpDiv || op == EOpDivAssign;
    const bool unsignedInt = found[i].node->getBasicType() == EbtUint || found[i].node->getBasicType() == EbtUint64;
    const spv::Op expected =
        quotient ? (unsignedInt ? spv::OpUDiv : spv::OpSDiv) : (unsignedInt ? spv::OpUMod : spv::OpSRem);
    const spv::Op written = spv::Op(divisions[i].op);
    if (written != expected && !(written == spv::OpSMod && expected == spv::OpSRem)) return 0;
    if (divisions[i].id == id) line = found[i].node->getLoc().line;
  }
  return line;
}

int integerDivisionByZeroLine(TIntermNode* root) {
  using namespace glslang;
  int line = 0;
  forEachNode(root, [&](TIntermNode* n) {
    const TIntermBinary* b = n->getAsBinaryNode();
    if (!b || !isTypeInt(b->getBasicType())) return true;
    const TOperator op = b->getOp();
    if (op != EOpDiv && op != EOpMod && op != EOpDivAssign && op != EOpModAssign) return true;
    const TIntermConstantUnion* divisor = b->getRight()->getAsConstantUnion();
    if (!divisor) return true;
    const TConstUnionArray& values = divisor->getConstArray();
    for (int i = 0; i < values.size(); ++i)
      if (isZero(values[i])) {
        line = b->getLoc().line;
        return false;
      }
    return true;
  });
  return line;
}

}  // namespace Hlsl
}  // namespace Driver3D
