// Pass 1, module scan: types, variables, names, decorations and constants of the SPIR-V module,
// and how often the function body names each id.
#include "hlsl/translate_passes.h"

#include <spirv/unified1/spirv.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace Driver3D {
namespace Hlsl {

const Type& Module::type(uint32_t id) const {
  auto it = types.find(id);
  if (it == types.end()) fail("X3000", "internal error: unknown SPIR-V type");
  return it->second;
}

unsigned Module::compCount(uint32_t typeId) const {
  const Type& t = type(typeId);
  return t.op == spv::OpTypeVector ? t.count : 1;
}

bool Module::isCondition(uint32_t typeId) const {
  const Type& t = type(typeId);
  return t.op == spv::OpTypeVector ? type(t.elem).op == spv::OpTypeBool : t.op == spv::OpTypeBool;
}

unsigned Module::regsOf(uint32_t typeId, bool hlslColumnMajor) const {
  const Type& t = type(typeId);
  switch (t.op) {
    case spv::OpTypeMatrix:
      return hlslColumnMajor ? compCount(t.elem) : t.count;
    case spv::OpTypeArray:
      return t.count * regsOf(t.elem, hlslColumnMajor);
    case spv::OpTypeStruct:
      return memberOffset(typeId, uint32_t(t.members.size()));
    case spv::OpTypeVector:  // flagged: a one-wide matrix read an element per register
      return hlslColumnMajor ? t.count : 1;
    default:
      return 1;
  }
}

// Each member starts at a register of its own, in declaration order, with its own matrix order.
unsigned Module::memberOffset(uint32_t structType, uint32_t member) const {
  const Type& t = type(structType);
  unsigned n = 0;
  for (uint32_t m = 0; m < member && m < t.members.size(); ++m) n += regsOf(t.members[m], columnMajor(structType, m));
  return n;
}

// SPIR-V's RowMajor decoration on a member is HLSL's column-major layout (the front end swaps
// the meaning of rows and columns). A vector member flagged so was a matrix of one row or one
// column with an element per register (TSourceFacts::elementPerRegister).
bool Module::columnMajor(uint32_t structType, uint32_t member) const {
  auto s = memberRowMajor.find(structType);
  return s != memberRowMajor.end() && s->second.count(member) != 0;
}

uint32_t Module::constInt(uint32_t id) const {
  auto it = constInts.find(id);
  if (it == constInts.end()) fail("X3000", "internal error: index %" + std::to_string(id) + " is not a constant");
  return it->second;
}

unsigned Module::uses(uint32_t id) const {
  auto it = useCount.find(id);
  return it == useCount.end() ? 0 : it->second;
}

Semantic Module::semanticOf(uint32_t id) const {
  Semantic s;
  auto b = builtIn.find(id);
  if (b != builtIn.end()) s.builtIn = b->second;
  auto u = userSemantic.find(id);
  if (u != userSemantic.end()) {
    std::string n;
    for (char ch : u->second) n += char(std::toupper(static_cast<unsigned char>(ch)));
    size_t d = n.size();
    while (d > 0 && std::isdigit(static_cast<unsigned char>(n[d - 1]))) --d;
    s.name = n.substr(0, d);
    s.index = d < n.size() ? std::atoi(n.c_str() + d) : 0;
  }
  if (s.name.empty()) {
    if (s.builtIn == spv::BuiltInPosition || s.builtIn == spv::BuiltInFragCoord)
      s.name = "POSITION";
    else if (s.builtIn == spv::BuiltInFragDepth)
      s.name = "DEPTH";
    else if (s.builtIn == spv::BuiltInPointSize)
      s.name = "PSIZE";
  }
  // An element of an output array split by the front end ("@entryPointOutput.T[1]") takes the
  // semantic index of its place.
  auto name = names.find(id);
  if (name != names.end() && name->second.size() > 2 && name->second.back() == ']') {
    const size_t open = name->second.rfind('[');
    if (open != std::string::npos) s.index += std::atoi(name->second.c_str() + open + 1);
  }
  if (s.name == "SV_POSITION") s.name = "POSITION";
  if (s.name == "SV_TARGET") s.name = "COLOR";
  return s;
}

namespace {

// A literal string at word `pos`; `words` receives the words it takes.
std::string literalString(const std::vector<uint32_t>& code, size_t pos, size_t& words) {
  const char* p = reinterpret_cast<const char*>(&code[pos]);
  std::string s(p, strnlen(p, (code.size() - pos) * 4));
  words = s.size() / 4 + 1;
  return s;
}

const Value& constantValue(const Module& module, uint32_t id) {
  auto it = module.constants.find(id);
  if (it == module.constants.end()) fail("X3000", "internal error: constant %" + std::to_string(id) + " unknown");
  return it->second;
}

}  // namespace

void scanModule(const std::vector<uint32_t>& words, Program& program, Module& module) {
  module.words = words;
  const std::vector<uint32_t>& code = module.words;
  if (code.size() < 5 || code[0] != spv::MagicNumber) fail("X3000", "internal error: not a SPIR-V module");
  size_t pos = 5;
  while (pos < code.size()) {
    const uint32_t head = code[pos];
    const unsigned count = head >> 16;
    const auto opcode = spv::Op(head & 0xFFFF);
    if (count == 0 || pos + count > code.size()) fail("X3000", "internal error: truncated SPIR-V");
    const uint32_t* w = &code[pos];
    size_t n = 0;
    switch (opcode) {
      case spv::OpExtInstImport:
        if (literalString(code, pos + 2, n) == "GLSL.std.450") module.glslStd = w[1];
        break;
      case spv::OpName:
        module.names[w[1]] = literalString(code, pos + 2, n);
        break;
      case spv::OpMemberName:
        module.memberNames[w[1]][w[2]] = literalString(code, pos + 3, n);
        break;
      case spv::OpDecorate:
        if (w[2] == spv::DecorationBuiltIn)
          module.builtIn[w[1]] = int(w[3]);
        else if (w[2] == spv::DecorationBinding)
          module.binding[w[1]] = int(w[3]);
        break;
      case spv::OpDecorateString:
        if (w[2] == spv::DecorationUserSemantic) module.userSemantic[w[1]] = literalString(code, pos + 3, n);
        break;
      case spv::OpMemberDecorate:
        if (w[3] == spv::DecorationRowMajor) module.memberRowMajor[w[1]][w[2]] = true;
        break;
      case spv::OpTypeVoid:
      case spv::OpTypeBool:
      case spv::OpTypeInt:
      case spv::OpTypeFloat:
      case spv::OpTypeSampler:
      case spv::OpTypeFunction:
        module.types[w[1]].op = opcode;
        break;
      case spv::OpTypeVector:
      case spv::OpTypeMatrix:
        module.types[w[1]] = Type{opcode, w[2], w[3], {}, 0, 0};
        break;
      case spv::OpTypeArray: {
        auto len = module.constInts.find(w[3]);
        module.types[w[1]] = Type{opcode, w[2], len == module.constInts.end() ? 0 : len->second, {}, 0, 0};
        break;
      }
      case spv::OpTypeStruct: {
        Type t;
        t.op = opcode;
        t.members.assign(w + 2, w + count);
        module.types[w[1]] = t;
        break;
      }
      case spv::OpTypeImage:
        module.types[w[1]] = Type{opcode, w[2], 0, {}, w[3], 0};
        break;
      case spv::OpTypeSampledImage:
        module.types[w[1]] = Type{opcode, w[2], 0, {}, module.type(w[2]).dim, 0};
        break;
      case spv::OpTypePointer:
        module.types[w[1]] = Type{opcode, w[3], 0, {}, 0, w[2]};
        break;
      case spv::OpConstant: {
        const Type& t = module.type(w[1]);
        Value v;
        v.kind = Value::Vec;
        if (t.op == spv::OpTypeFloat) {
          float f;
          std::memcpy(&f, &w[3], 4);
          v.comps = {program.literal(f)};
        } else {
          module.constInts[w[2]] = w[3];
          v.comps = {program.literal(float(int32_t(w[3])))};
        }
        module.constants[w[2]] = v;
        break;
      }
      case spv::OpConstantTrue:
      case spv::OpConstantFalse: {
        Value v;
        v.kind = Value::Cond;
        v.cmp = Cmp::MASK;
        v.a = {program.literal(opcode == spv::OpConstantTrue ? 1.f : 0.f)};
        module.constants[w[2]] = v;
        break;
      }
      case spv::OpConstantComposite: {
        const Type& t = module.type(w[1]);
        Value v;
        if (t.op == spv::OpTypeMatrix) {
          v.kind = Value::Mat;
          for (unsigned i = 3; i < count; ++i) v.cols.push_back(constantValue(module, w[i]).comps);
        } else if (module.isCondition(w[1])) {
          v.kind = Value::Cond;
          v.cmp = Cmp::MASK;
          for (unsigned i = 3; i < count; ++i) v.a.push_back(constantValue(module, w[i]).a.at(0));
        } else {
          // An array or structure of conditions (a static bool array's initialiser) is read
          // through its conditions' lanes.
          std::vector<float> f;
          for (unsigned i = 3; i < count; ++i) {
            const Value& e = constantValue(module, w[i]);
            const Comps& lanes = e.kind == Value::Cond ? e.a : e.comps;
            if (lanes.empty()) fail("X3000", "a constant of this type is not supported");
            f.push_back(program.literalValue(lanes[0]));
          }
          v.kind = Value::Vec;
          v.comps = program.literalVector(f);
        }
        module.constants[w[2]] = v;
        break;
      }
      case spv::OpConstantNull:
      case spv::OpUndef: {
        const Type& t = module.type(w[1]);
        Value v;
        v.kind = Value::Vec;
        // A null condition (a static bool without an initialiser) is false in every lane.
        if (module.isCondition(w[1])) {
          v.kind = Value::Cond;
          v.cmp = Cmp::MASK;
          v.a.assign(module.compCount(w[1]), program.literal(0.f));
        } else if (t.op == spv::OpTypeMatrix) {
          v.kind = Value::Mat;
          v.cols.assign(t.count, Comps(module.compCount(t.elem), program.literal(0.f)));
        } else
          v.comps.assign(module.compCount(w[1]), program.literal(0.f));
        module.constants[w[2]] = v;
        break;
      }
      case spv::OpVariable: {
        const Type& pt = module.type(w[1]);
        module.vars[w[2]] = Variable{pt.elem, w[3]};
        module.varOrder.push_back(w[2]);
        break;
      }
      case spv::OpFunction:
        if (module.functionStart == 0) module.functionStart = pos;
        break;
      default:
        break;
    }
    pos += count;
  }
  if (module.functionStart == 0) fail("X3501", "'main': entrypoint not found");

  // Every word after the opcode that names an id counts once; the defining word is counted too,
  // so an id read once has a count of 2.
  for (pos = module.functionStart; pos < code.size();) {
    const unsigned count = code[pos] >> 16;
    if (count == 0) fail("X3000", "internal error: truncated SPIR-V");
    for (unsigned i = 1; i < count && pos + i < code.size(); ++i) ++module.useCount[code[pos + i]];
    pos += count;
  }
}

}  // namespace Hlsl
}  // namespace Driver3D
