// Pass 2, resource assignment: the `$Global` block's members the code reads get constant
// registers in declaration order (a struct or array all of its registers, listed as one constant);
// the samplers it reads get sampler registers (explicit bindings keep theirs, the others take the
// lowest free one in declaration order).
#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>

namespace Driver3D {
namespace Hlsl {

void assignResources(const Module& module, const TSourceFacts& facts, Program& program, Resources& res) {
  const std::vector<std::string>& samplerOrder = facts.samplerOrder;
  const ProfileTable& profile = program.profile;
  for (uint32_t id : module.varOrder) {
    const Variable& v = module.vars.at(id);
    if (v.storage == spv::StorageClassUniform && module.type(v.type).op == spv::OpTypeStruct) {
      res.globalVar = id;
      res.globalStruct = v.type;
    }
    if (v.storage == spv::StorageClassUniformConstant) {
      const Type& t = module.type(v.type);
      if (t.op == spv::OpTypeSampledImage || t.op == spv::OpTypeImage) res.samplerVars.push_back(id);
    }
  }
  auto nameOf = [&](uint32_t id) {
    auto it = module.names.find(id);
    return it == module.names.end() ? std::string() : it->second;
  };
  // SPIR-V keeps the order of first use: sort by the source's declaration order.
  auto declared = [&](uint32_t var) {
    return size_t(std::find(samplerOrder.begin(), samplerOrder.end(), nameOf(var)) - samplerOrder.begin());
  };
  std::stable_sort(res.samplerVars.begin(), res.samplerVars.end(),
                   [&](uint32_t a, uint32_t b) { return declared(a) < declared(b); });

  // Which members and samplers the code reads.
  std::vector<bool> memberUsed;
  if (res.globalVar) memberUsed.assign(module.type(res.globalStruct).members.size(), false);
  std::vector<bool> samplerUsed(res.samplerVars.size(), false);
  const std::vector<uint32_t>& words = module.words;
  for (size_t pos = module.functionStart; pos < words.size();) {
    const unsigned count = words[pos] >> 16;
    const auto opcode = spv::Op(words[pos] & 0xFFFF);
    const uint32_t* w = &words[pos];
    if ((opcode == spv::OpAccessChain || opcode == spv::OpInBoundsAccessChain) && count > 4 && w[3] == res.globalVar)
      memberUsed.at(module.constInt(w[4])) = true;
    if (opcode == spv::OpLoad && count > 3)
      for (size_t s = 0; s < res.samplerVars.size(); ++s)
        if (w[3] == res.samplerVars[s]) samplerUsed[s] = true;
    pos += count;
  }

  if (res.globalVar) {
    // Explicitly bound members first (overlaps refused), then the others in declaration order
    // at the lowest registers free for all their rows.
    const Type& g = module.type(res.globalStruct);
    res.memberReg.assign(g.members.size(), -1);
    std::vector<bool> taken;
    auto fits = [&](unsigned first, unsigned rows) {
      for (unsigned r = first; r < first + rows; ++r)
        if (r < taken.size() && taken[r]) return false;
      return true;
    };
    auto place = [&](size_t m, unsigned first, unsigned rows) {
      if (taken.size() < first + rows) taken.resize(first + rows, false);
      for (unsigned r = first; r < first + rows; ++r) taken[r] = true;
      res.memberReg[m] = int(first);
      res.constants[module.memberNames.at(res.globalStruct).at(uint32_t(m))] = {first, rows};
      program.uniformRegisters = std::max(program.uniformRegisters, first + rows);
    };
    std::vector<unsigned> rowsOf(g.members.size(), 0);
    for (size_t m = 0; m < g.members.size(); ++m) {
      if (!memberUsed[m]) continue;
      rowsOf[m] = module.regsOf(g.members[m], module.columnMajor(res.globalStruct, uint32_t(m)));
    }
    for (int pass = 0; pass < 2; ++pass)
      for (size_t m = 0; m < g.members.size(); ++m) {
        if (!memberUsed[m]) continue;
        auto bound = facts.constantRegisters.find(module.memberNames.at(res.globalStruct).at(uint32_t(m)));
        if ((bound != facts.constantRegisters.end()) != (pass == 0)) continue;
        if (pass == 0) {
          if (bound->second + rowsOf[m] > profile.constantRegisters)
            fail("X4507", "maximum " + std::string(profile.name) + " constant register index (" +
                              std::to_string(profile.constantRegisters) + ") exceeded by '" + bound->first + "'");
          if (!fits(bound->second, rowsOf[m]))
            fail("X4500",
                 "overlapping register semantics not yet implemented 'c" + std::to_string(bound->second) + "'");
          place(m, bound->second, rowsOf[m]);
          continue;
        }
        unsigned first = 0;
        while (!fits(first, rowsOf[m])) ++first;
        place(m, first, rowsOf[m]);
      }
  }

  if (!profile.allows(Op::Texld) && std::find(samplerUsed.begin(), samplerUsed.end(), true) != samplerUsed.end())
    fail("X4532", std::string("cannot map expression to ") + profile.name + " instruction set (texture sampling)");
  const unsigned samplers = profile.samplers;
  res.samplerReg.assign(res.samplerVars.size(), -1);
  std::vector<bool> taken(samplers, false);
  for (size_t s = 0; s < res.samplerVars.size(); ++s) {
    auto b = module.binding.find(res.samplerVars[s]);
    if (samplerUsed[s] && b != module.binding.end() && b->second > 0 && unsigned(b->second) < samplers) {
      res.samplerReg[s] = b->second;
      taken[size_t(b->second)] = true;
    }
  }
  for (size_t s = 0; s < res.samplerVars.size(); ++s) {
    if (!samplerUsed[s] || res.samplerReg[s] >= 0) continue;
    unsigned r = 0;
    while (r < samplers && taken[r]) ++r;
    if (r == samplers) fail("X4507", "maximum sampler register index exceeded");
    res.samplerReg[s] = int(r);
    taken[r] = true;
  }
  for (size_t s = 0; s < res.samplerVars.size(); ++s) {
    if (res.samplerReg[s] < 0) continue;
    if (res.samplers.size() <= size_t(res.samplerReg[s])) res.samplers.resize(size_t(res.samplerReg[s]) + 1);
    res.samplers[size_t(res.samplerReg[s])] = nameOf(res.samplerVars[s]);
  }
}

}  // namespace Hlsl
}  // namespace Driver3D
