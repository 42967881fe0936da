// Instruction selection, reads and writes: texture samples (the coordinate a whole register,
// gathered where it is not), the constant block (a struct member at its own register, array
// elements one after another, a relative index in vertex programs only), input registers declared
// on first use, locals kept as values, and the outputs, written once at the end from what was
// stored.
#include "hlsl/instruction_selector.h"

#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// ---------------------------------------------------------------- texture samples

Comps InstructionSelector::sample(const Value& sampler, const Comps& coordIn, bool projective, const Comps* bias) {
  if (!m_profile.allows(Op::Texld)) cannotMap("texture sampling");
  if (bias && (projective || !m_profile.allows(Op::Texldb))) cannotMap("tex*bias needs texldb");
  if (sampler.kind != Value::Sampler) fail("X3000", "internal error: sampling without a sampler");
  const int stage = m_res.samplerReg.at(size_t(sampler.sampler));
  if (unsigned(stage) >= m_profile.textureStages)
    fail("X4507", std::string(m_profile.name) + " has texture stages 0 to " +
                      std::to_string(m_profile.textureStages - 1) + " only");
  Src smp;
  smp.reg = m_prog.internReg(Reg{RegFile::Sampler, stage, false, {}, {}});
  const int dst = m_prog.newTemp();
  const Comps result = {Comp{dst, 0, false}, Comp{dst, 1, false}, Comp{dst, 2, false}, Comp{dst, 3, false}};
  if (m_profile.coordinatesThroughTexcrd && projective) {
    // texld rN, tK_dw.xyw: x and y divided by w of a texture coordinate register.
    const Comps& c = coordIn;
    const bool fromT = c.size() >= 3 && m_prog.file(c[0].reg) == RegFile::TexCoord && c[0].c == 0 && c[1].c == 1 &&
                       c.back().c == 3 &&
                       std::all_of(c.begin(), c.end(), [&](const Comp& x) { return x.reg == c[0].reg && !x.neg; });
    if (!fromT) fail("X5500", std::string(m_profile.name) + " projects only texture coordinate registers");
    Src t;
    t.reg = c[0].reg;
    t.selector = Selector::Xyw;
    emit(Instr{Op::Texldp, dst, 0xF, false, {t, smp}});
    return result;
  }
  // The lanes the read uses; texldp divides by .w, the coordinate's last component.
  Lanes lanes = noLanes();
  const uint32_t samplerType = m_module.vars.at(m_res.samplerVars.at(size_t(sampler.sampler))).type;
  const bool flat = m_module.type(samplerType).dim == spv::Dim2D;
  const size_t used = projective ? (flat ? 2 : 3) : std::min<size_t>(coordIn.size(), flat ? 2 : 3);
  for (size_t i = 0; i < used && i < coordIn.size(); ++i) lanes.at(i) = coordIn[i];
  if (projective) lanes[3] = coordIn.back();
  if (bias) lanes[3] = bias->at(0);
  // The coordinate must be a whole texture-coordinate or temporary register without swizzle.
  const Comp first = coordIn.at(0);
  const RegFile file = m_prog.file(first.reg);
  bool direct = file == RegFile::TexCoord || file == RegFile::Temp;
  for (size_t p = 0; p < 4; ++p)
    if (lanes[p].reg >= 0) direct = direct && lanes[p].reg == first.reg && lanes[p].c == p && !lanes[p].neg;
  Src c;
  if (direct)
    c.reg = first.reg;
  else
    c = materialise(lanes);
  // Instructions read coordinates without source swizzle; a texture coordinate register read
  // whole gives the selector of its lanes (x, y for a 2D read, x, y, z otherwise).
  c.swz = {{0, 1, 2, 3}};
  if (m_prog.file(c.reg) == RegFile::TexCoord) c.selector = flat ? Selector::None : Selector::Xyz;
  Instr read{projective ? Op::Texldp : bias ? Op::Texldb : Op::Texld, dst, 0xF, false, {c, smp}};
  read.coordLanes = uint8_t(((1u << used) - 1) | (projective || bias ? 8u : 0u));
  // A projective read of a whole register keeps its z: a depth texture (hardware shadow map)
  // compares with z / w.
  if (projective && direct) read.coordLanes = 0xF;
  emit(std::move(read));
  return result;
}

// ---------------------------------------------------------------- loads and stores

// A struct member starts at its own register (Module::memberOffset); array elements follow one
// another, so an element of an array of structs is all of its members. A struct or array read
// whole stays a Block until an element of it is extracted.
Value InstructionSelector::uniformLoad(const Value& ptr) {
  if (ptr.chain.empty()) fail("X3000", "loading the whole constant block is not supported");
  const uint32_t member = m_module.constInt(ptr.chain[0]);
  bool colMajor = m_module.columnMajor(m_res.globalStruct, member);
  uint32_t t = m_module.type(m_res.globalStruct).members.at(member);
  int reg = m_res.memberReg.at(member);
  // The indices after the member: the chain's ids, then the literals picked from a Block.
  const size_t steps = ptr.chain.size() + ptr.picked.size();
  auto literalAt = [&](size_t i) -> const uint32_t* {
    if (i >= ptr.chain.size()) return &ptr.picked[i - ptr.chain.size()];
    auto k = m_module.constInts.find(ptr.chain[i]);
    return k == m_module.constInts.end() ? nullptr : &k->second;
  };
  bool relative = false;
  Comp relIndex;
  unsigned relStride = 1;
  size_t i = 1;
  for (; i < steps; ++i) {
    const Type& tt = m_module.type(t);
    if (tt.op == spv::OpTypeStruct) {
      const uint32_t* k = literalAt(i);
      if (!k || *k >= tt.members.size()) fail("X3000", "internal error: structure member out of range");
      reg += int(m_module.memberOffset(t, *k));
      colMajor = m_module.columnMajor(t, *k);
      t = tt.members[*k];
      continue;
    }
    if (tt.op != spv::OpTypeArray) break;
    const unsigned stride = m_module.regsOf(tt.elem, colMajor);
    if (const uint32_t* k = literalAt(i))
      reg += int(*k * stride);
    else {
      if (pixel())
        fail("X3500", std::string("array reference cannot be used with a non-literal index in ") + m_profile.name);
      if (relative) fail("X3500", "only one relative index per constant access is supported");
      relIndex = val(ptr.chain[i]).comps.at(0);
      relStride = stride;
      relative = true;
    }
    t = tt.elem;
  }
  const Type& tt = m_module.type(t);
  if (tt.op == spv::OpTypeArray || tt.op == spv::OpTypeStruct) {
    Value block = ptr;
    block.kind = Value::Block;
    return block;
  }
  Comp rel;
  if (relative) rel = relStride != 1 ? mul({relIndex}, {literal(float(relStride))}).at(0) : relIndex;
  auto constReg = [&](int r) { return m_prog.internReg(Reg{RegFile::Const, r, relative, rel, {}}); };
  Value v;
  if (tt.op == spv::OpTypeMatrix) {
    const unsigned rows = m_module.compCount(tt.elem);
    v.kind = Value::Mat;
    v.cols.resize(tt.count);
    for (unsigned c = 0; c < tt.count; ++c)
      for (unsigned r = 0; r < rows; ++r)
        v.cols[c].push_back(colMajor ? Comp{constReg(reg + int(r)), uint8_t(c), false}
                                     : Comp{constReg(reg + int(c)), uint8_t(r), false});
  } else {
    // A vector flagged column-major was a matrix of one row or column: an element per register.
    v.kind = Value::Vec;
    const bool spread = colMajor && tt.op == spv::OpTypeVector;
    for (unsigned c = 0; c < m_module.compCount(t); ++c)
      v.comps.push_back(spread ? Comp{constReg(reg + int(c)), 0, false} : Comp{constReg(reg), uint8_t(c), false});
  }
  // Remaining indices: matrix column, then vector component.
  for (; i < steps; ++i) {
    const uint32_t* index = literalAt(i);
    if (!index) fail("X3500", "non-literal index into a vector or matrix constant is not supported");
    v.pick(*index);
  }
  return v;
}

// The register of an input variable (a matrix takes one register per row, offset 0, 1, ...),
// declared on first use.
int InstructionSelector::inputRegister(uint32_t var, unsigned offset) {
  auto it = m_inputReg.find({var, offset});
  if (it != m_inputReg.end()) return it->second;
  Semantic s = m_module.semanticOf(var);
  s.index += int(offset);
  const std::string semantic = s.name + std::to_string(s.index);
  Reg r;
  if (!pixel()) {
    static const char* const usages[] = {"POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL",     "PSIZE",
                                         "TEXCOORD", "TANGENT",     "BINORMAL",     "TESSFACTOR", "POSITIONT",
                                         "COLOR",    "FOG",         "DEPTH",        "SAMPLE"};
    if (std::find(std::begin(usages), std::end(usages), s.name) == std::end(usages) || s.builtIn >= 0)
      fail("X4502", std::string("invalid ") + m_profile.name + " input semantic '" + semantic + "'");
    if (!m_vertexUsages.insert(semantic).second)
      fail("X4500", "overlapping register semantics not yet implemented '" + semantic + "'");
    r.file = RegFile::Input;
    r.index = int(m_inputReg.size());
    if (unsigned(r.index) >= m_profile.vertexInputs)
      fail("X4502", std::string("too many ") + m_profile.name + " input registers");
    std::string usage = s.name;
    for (char& ch : usage) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    m_decls.push_back("dcl_" + usage + (s.index ? std::to_string(s.index) : std::string()) + " v" +
                      std::to_string(r.index));
  } else {
    if (s.name == "TEXCOORD" && unsigned(s.index) < m_profile.texcoordInputs && s.builtIn < 0)
      r.file = RegFile::TexCoord;
    else if (s.name == "COLOR" && unsigned(s.index) < m_profile.colourInputs && s.builtIn < 0)
      r.file = RegFile::Input;
    else
      fail("X4502", std::string("invalid ") + m_profile.name + " input semantic '" + semantic + "'");
    r.index = s.index;
    m_decls.push_back(std::string("dcl ") + (r.file == RegFile::TexCoord ? "t" : "v") + std::to_string(r.index));
  }
  for (const auto& other : m_inputReg)
    if (m_prog.file(other.second) == r.file && m_prog.regs[size_t(other.second)].index == r.index)
      fail("X4500", "overlapping register semantics not yet implemented '" + m_prog.regName(other.second) + "'");
  const int index = m_prog.internReg(r);
  m_inputReg.emplace(std::make_pair(var, offset), index);
  return index;
}

Value InstructionSelector::load(const Value& ptr) {
  const Variable& var = m_module.vars.at(ptr.var);
  Value v;
  switch (var.storage) {
    case spv::StorageClassUniform:
      if (ptr.var != m_res.globalVar) fail("X3000", "only the global constant block is supported");
      return uniformLoad(ptr);
    case spv::StorageClassUniformConstant: {
      auto it = std::find(m_res.samplerVars.begin(), m_res.samplerVars.end(), ptr.var);
      if (it == m_res.samplerVars.end()) fail("X3000", "unsupported resource type");
      v.kind = Value::Sampler;
      v.sampler = int(it - m_res.samplerVars.begin());
      return v;
    }
    case spv::StorageClassInput: {
      const Type& t = m_module.type(var.type);
      if (t.op == spv::OpTypeMatrix) {
        // Column-major like the constants: register i holds row i (element i of every column).
        const unsigned rows = m_module.compCount(t.elem);
        v.kind = Value::Mat;
        v.cols.assign(t.count, Comps());
        for (unsigned r = 0; r < rows; ++r) {
          const int reg = inputRegister(ptr.var, r);
          for (unsigned c = 0; c < t.count; ++c) v.cols[c].push_back(Comp{reg, uint8_t(c), false});
        }
      } else if (t.op == spv::OpTypeVector || t.op == spv::OpTypeFloat || t.op == spv::OpTypeInt ||
                 t.op == spv::OpTypeBool) {
        const int reg = inputRegister(ptr.var, 0);
        v.kind = Value::Vec;
        for (unsigned c = 0; c < m_module.compCount(var.type); ++c) v.comps.push_back(Comp{reg, uint8_t(c), false});
      } else if (t.op == spv::OpTypeArray && m_module.type(t.elem).op != spv::OpTypeArray &&
                 m_module.type(t.elem).op != spv::OpTypeMatrix && m_module.type(t.elem).op != spv::OpTypeStruct) {
        // An array of inputs takes consecutive semantic indices; it is kept as a matrix whose
        // columns are the elements (extracts and constant indices then pick an element).
        v.kind = Value::Mat;
        for (unsigned k = 0; k < t.count; ++k) {
          const int reg = inputRegister(ptr.var, k);
          Comps element;
          for (unsigned c = 0; c < m_module.compCount(t.elem); ++c) element.push_back(Comp{reg, uint8_t(c), false});
          v.cols.push_back(element);
        }
      } else
        fail("X3000", "input structures and arrays of this type are not supported");
      for (uint32_t idx : ptr.chain) {
        v.pick(m_module.constInt(idx));
      }
      return v;
    }
    case spv::StorageClassFunction:
    case spv::StorageClassPrivate:
    case spv::StorageClassOutput: {
      Value whole;
      if (var.storage == spv::StorageClassOutput) {
        for (auto& o : m_outputs)
          if (o.first == ptr.var) whole = o.second;
      } else
        whole = m_locals[ptr.var];
      if (whole.kind == Value::None) fail("X4000", "variable used without having been completely initialized");
      for (uint32_t idx : ptr.chain) {
        auto k = m_module.constInts.find(idx);
        if (k == m_module.constInts.end()) fail("X3500", "non-literal index into a local variable is not supported");
        if (whole.kind == Value::Block)  // a copy of a constant struct or array: its element is read there
          whole.picked.push_back(k->second);
        else if (whole.kind == Value::Mat) {
          whole.kind = Value::Vec;
          whole.comps = whole.cols.at(k->second);
        } else
          whole.comps = {whole.comps.at(k->second)};
      }
      return whole.kind == Value::Block ? uniformLoad(whole) : whole;
    }
    default:
      fail("X3000", "unsupported variable storage");
  }
}

void InstructionSelector::store(const Value& ptr, const Value& v) {
  const Variable& var = m_module.vars.at(ptr.var);
  Value* target = nullptr;
  if (var.storage == spv::StorageClassOutput) {
    for (auto& o : m_outputs)
      if (o.first == ptr.var) target = &o.second;
    if (!target) {
      m_outputs.emplace_back(ptr.var, Value());
      target = &m_outputs.back().second;
    }
  } else if (var.storage == spv::StorageClassFunction || var.storage == spv::StorageClassPrivate)
    target = &m_locals[ptr.var];
  else
    fail("X3025", "l-value specifies const object");
  Value written;
  if (ptr.chain.empty()) {
    written = v;
  } else {
    written = *target;
    // The optimiser leaves a local array in memory only when a computed index reads it.
    const uint32_t op = m_module.type(var.type).op;
    if (var.storage != spv::StorageClassOutput && (op == spv::OpTypeArray || op == spv::OpTypeStruct))
      fail("X3500", "a local array read by a computed index is not supported");
    if (written.kind == Value::None) {
      written.kind = Value::Vec;
      written.comps.assign(m_module.compCount(var.type), literal(0.f));
    }
    if (ptr.chain.size() != 1 || written.kind != Value::Vec) fail("X3500", "unsupported partial write");
    auto k = m_module.constInts.find(ptr.chain[0]);
    if (k == m_module.constInts.end()) fail("X3500", "non-literal component index in a write");
    written.comps.at(k->second) = v.comps.at(0);
  }
  // A write in a branch keeps the old value where the branch is not taken.
  *target = target->kind == Value::None ? written : choose(m_here, written, *target);
}

void InstructionSelector::writeOutputs() {
  const std::string prof = m_profile.name;
  if (pixel() && m_outputs.empty()) fail("X4000", "the pixel program writes no colour");
  std::set<std::string> outputRegisters;
  for (auto& o : m_outputs) {
    const Semantic s = m_module.semanticOf(o.first);
    const unsigned index = unsigned(s.index);
    std::string name;
    if (!pixel()) {
      if (s.name == "POSITION" && index == 0)
        name = "oPos";
      else if (s.name == "FOG" && index == 0)
        name = "oFog";
      else if (s.name == "PSIZE" && index == 0)
        name = "oPts";
      else if (s.name == "COLOR" && index < m_profile.colourOutputs)
        name = "oD" + std::to_string(index);
      else if (s.name == "TEXCOORD" && index < m_profile.texcoordOutputs)
        name = "oT" + std::to_string(index);
    } else if (m_profile.colourInR0) {
      if (s.name == "COLOR" && index == 0) name = "r0";
    } else if (s.name == "COLOR" && index < m_profile.colourOutputs)
      name = "oC" + std::to_string(index);
    else if (s.name == "DEPTH" && index == 0)
      name = "oDepth";
    if (name.empty()) fail("X4502", "invalid " + prof + " output semantic '" + s.name + std::to_string(s.index) + "'");
    if (!outputRegisters.insert(name).second)
      fail("X4500", "overlapping register semantics not yet implemented '" + s.name + std::to_string(s.index) + "'");
    const Value& v = o.second;
    if (v.kind != Value::Vec) fail("X3000", "unsupported output type");
    Comps c = v.comps;
    if (m_profile.colourInR0) {
      // The colour is what r0 holds at the end: gathered into a temporary that r0 is reserved for.
      while (c.size() < 4) c.push_back(literal(c.size() == 3 ? 1.f : 0.f));
      m_prog.colourTemp = m_prog.newTemp();
      gatherInto(lanesOf(c, 4), m_prog.colourTemp);
      continue;
    }
    const int reg = m_prog.internReg(Reg{RegFile::Output, 0, false, {}, name});
    if (name == "oFog" || name == "oPts" || name == "oDepth") {
      // Scalar outputs: vertex programs write oFog and oPts with a single-component mask.
      Lanes l;
      l.fill(v.comps.at(0));
      emit(Instr{Op::Mov, reg, uint8_t(name == "oDepth" ? 0xF : 1), false, {makeSrc(l)}});
      continue;
    }
    if (pixel()) {
      while (c.size() < 4) c.push_back(literal(c.size() == 3 ? 1.f : 0.f));
      Src s = makeSrc(lanesOf(c, 4));
      if (!m_prog.isTemp(s.reg) || !s.isIdentity() || s.neg) s = materialise(lanesOf(c, 4));
      emit(Instr{Op::Mov, reg, 0xF, false, {s}});
    } else
      emit(Instr{Op::Mov, reg, uint8_t((1 << c.size()) - 1), false, {makeSrc(lanesOf(c, unsigned(c.size())))}});
  }
  // A vertex program that writes oTn writes oT0 to oTn-1 too: the ones the program leaves out
  // get a 0 in x.
  if (!pixel()) {
    int last = -1;
    std::set<std::string> written;
    for (const Reg& r : m_prog.regs)
      if (r.file == RegFile::Output && r.name.compare(0, 2, "oT") == 0) {
        written.insert(r.name);
        last = std::max(last, std::stoi(r.name.substr(2)));
      }
    for (int k = 0; k < last; ++k) {
      const std::string name = "oT" + std::to_string(k);
      if (written.count(name)) continue;
      Lanes l;
      l.fill(literal(0.f));
      emit(Instr{Op::Mov, m_prog.internReg(Reg{RegFile::Output, 0, false, {}, name}), 1, false, {makeSrc(l)}});
    }
  }
}

}  // namespace Hlsl
}  // namespace Driver3D
