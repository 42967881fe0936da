// Pass 2, resource assignment: the `$Global` block's members the code reads get constant
// registers in declaration order (a struct or array all of its registers, listed as one constant);
// the samplers it reads get sampler registers (explicit bindings keep theirs, the others take the
// lowest free one in declaration order). Pass 7 cuts each constant after its last register read.
#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>

namespace Driver3D {
namespace Hlsl {

namespace {

// Explicitly bound members first (overlaps refused), then the others in declaration order at the
// lowest registers free for all their rows; a member of no rows gets none.
void placeConstants(const Module& module, Program& program, Resources& res) {
  const std::vector<unsigned>& rows = res.memberRows;
  res.memberReg.assign(rows.size(), -1);
  res.constants.clear();
  program.uniformRegisters = 0;
  std::vector<bool> taken;
  auto fits = [&](unsigned first, unsigned n) {
    for (unsigned r = first; r < first + n; ++r)
      if (r < taken.size() && taken[r]) return false;
    return true;
  };
  auto place = [&](size_t m, unsigned first) {
    if (taken.size() < first + rows[m]) taken.resize(first + rows[m], false);
    for (unsigned r = first; r < first + rows[m]; ++r) taken[r] = true;
    res.memberReg[m] = int(first);
    res.constants[module.memberNames.at(res.globalStruct).at(uint32_t(m))] = {first, rows[m]};
    program.uniformRegisters = std::max(program.uniformRegisters, first + rows[m]);
  };
  for (size_t m = 0; m < rows.size(); ++m) {
    if (rows[m] == 0 || res.memberBinding[m] < 0) continue;
    const unsigned first = unsigned(res.memberBinding[m]);
    if (!fits(first, rows[m]))
      fail("X4500", "overlapping register semantics not yet implemented 'c" + std::to_string(first) + "'");
    place(m, first);
  }
  for (size_t m = 0; m < rows.size(); ++m) {
    if (rows[m] == 0 || res.memberBinding[m] >= 0) continue;
    unsigned first = 0;
    while (!fits(first, rows[m])) ++first;
    place(m, first);
  }
}

}  // namespace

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
    const Type& g = module.type(res.globalStruct);
    res.memberRows.assign(g.members.size(), 0);
    res.memberBinding.assign(g.members.size(), -1);
    for (size_t m = 0; m < g.members.size(); ++m) {
      if (!memberUsed[m]) continue;
      res.memberRows[m] = module.regsOf(g.members[m], module.columnMajor(res.globalStruct, uint32_t(m)));
      const std::string& name = module.memberNames.at(res.globalStruct).at(uint32_t(m));
      auto bound = facts.constantRegisters.find(name);
      if (bound == facts.constantRegisters.end()) continue;
      if (bound->second + res.memberRows[m] > profile.constantRegisters)
        fail("X4507", "maximum " + std::string(profile.name) + " constant register index (" +
                          std::to_string(profile.constantRegisters) + ") exceeded by '" + name + "'");
      res.memberBinding[m] = int(bound->second);
    }
    placeConstants(module, program, res);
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

// As the platform compiler lists them, each constant's rows end at the last register the program
// reads (a computed index reads the whole constant); a constant none of whose registers is read
// is left out. The constants are placed again with those rows, and the program's constant
// registers renamed to their new places.
Code trimConstants(const Module& module, Program& program, Resources& res, Code code) {
  if (!res.globalVar) return code;
  const std::vector<int> oldReg = res.memberReg;
  const std::vector<unsigned> oldRows = res.memberRows;
  auto memberOf = [&](int reg) {
    for (size_t m = 0; m < oldReg.size(); ++m)
      if (oldReg[m] >= 0 && reg >= oldReg[m] && reg < oldReg[m] + int(oldRows[m])) return int(m);
    return -1;
  };
  std::vector<unsigned> rows(oldRows.size(), 0);
  for (const Instr& in : code)
    for (const Src& src : in.srcs) {
      if (src.reg < 0 || program.file(src.reg) != RegFile::Const) continue;
      const Reg& r = program.regs[size_t(src.reg)];
      const int m = memberOf(r.index);
      if (m < 0) continue;
      rows[size_t(m)] =
          std::max(rows[size_t(m)], r.relative ? oldRows[size_t(m)] : unsigned(r.index - oldReg[size_t(m)]) + 1);
    }
  res.memberRows = rows;
  placeConstants(module, program, res);
  for (Reg& r : program.regs) {
    if (r.file != RegFile::Const) continue;
    const int m = memberOf(r.index);
    if (m >= 0 && res.memberReg[size_t(m)] >= 0) r.index += res.memberReg[size_t(m)] - oldReg[size_t(m)];
  }
  return code;
}

}  // namespace Hlsl
}  // namespace Driver3D
