/*
 * Builds the operands of a translated program and writes the program out as assembler text. A
 * value's components become four lanes through lanesOf, swizzleFor turns those into one source
 * operand if the profile can express it, and print renders the finished instructions. Literal
 * constants are pooled in three parallel vectors that must grow together, and the register table
 * refers to them by position. Names come straight from the table, so temporaries need their final
 * indices and uniformRegisters its final value before printing.
 */
#include "hlsl/d3d9_program.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Driver3D {
namespace Hlsl {

// Never returns, so swizzleFor can use its first lane right after the empty check.
void fail(const char* code, const std::string& message) { throw Failure{code, message}; }

Lanes noLanes() {
  Lanes l;
  for (auto& c : l) c.reg = -1;
  return l;
}

// Lanes from n up stay unread, and n may be at most 4. A value with several components but fewer
// than n throws from at().
Lanes lanesOf(const Comps& v, unsigned n) {
  Lanes l = noLanes();
  for (unsigned i = 0; i < n; ++i) l[i] = v.size() == 1 ? v[0] : v.at(i);
  return l;
}

// Equal registers share one entry, so comparing indices is enough to compare registers.
// Temporaries are exempt: each call with one adds a new entry.
int Program::internReg(const Reg& r) {
  if (r.file != RegFile::Temp)
    for (size_t i = 0; i < regs.size(); ++i) {
      const Reg& o = regs[i];
      if (o.file == r.file && o.index == r.index && o.relative == r.relative && (!r.relative || o.rel == r.rel) &&
          o.name == r.name)
        return int(i);
    }
  regs.push_back(r);
  return int(regs.size() - 1);
}

int Program::newTemp() {
  Reg r;
  r.file = RegFile::Temp;
  r.index = int(regs.size());
  regs.push_back(r);
  return int(regs.size() - 1);
}

// Matches bits, not values, so 0 and -0 get separate components. A new scalar fills the first
// shared register with room: five distinct scalars in an empty pool take all of register 0 and
// then x of register 1.
Comp Program::literal(float f) {
  for (size_t r = 0; r < literals.size(); ++r)
    for (unsigned c = 0; c < literalUsed[r]; ++c)
      if (std::memcmp(&literals[r][c], &f, 4) == 0)
        return Comp{internReg(Reg{RegFile::Literal, int(r), false, {}, {}}), uint8_t(c), false};
  size_t r = 0;
  while (r < literals.size() && !(literalShared[r] && literalUsed[r] < 4)) ++r;
  if (r == literals.size()) {
    literals.push_back({{0, 0, 0, 0}});
    literalUsed.push_back(0);
    literalShared.push_back(true);
  }
  const unsigned c = literalUsed[r]++;
  literals[r][c] = f;
  return Comp{internReg(Reg{RegFile::Literal, int(r), false, {}, {}}), uint8_t(c), false};
}

// Takes at most four floats and keeps them in order from x. An existing register is reused only
// when its leading used components match bit for bit. A new one is closed to later scalars.
Comps Program::literalVector(const std::vector<float>& v) {
  size_t r = 0;
  for (; r < literals.size(); ++r)
    if (literalUsed[r] >= v.size() && std::memcmp(literals[r].data(), v.data(), v.size() * 4) == 0) break;
  if (r == literals.size()) {
    literals.push_back({{0, 0, 0, 0}});
    std::copy(v.begin(), v.end(), literals.back().begin());
    literalUsed.push_back(unsigned(v.size()));
    literalShared.push_back(false);
  }
  Comps out;
  const int reg = internReg(Reg{RegFile::Literal, int(r), false, {}, {}});
  for (size_t i = 0; i < v.size(); ++i) out.push_back(Comp{reg, uint8_t(i), false});
  return out;
}

float Program::literalValue(const Comp& c) const {
  const float x = literals[size_t(regs[size_t(c.reg)].index)][c.c];
  return c.neg ? -x : x;
}

// Compares values with the sign applied: a stored 1 read negated counts as -1, and 0 equals -0.
bool Program::isLiteral(const Comp& c, float f) const {
  return c.reg >= 0 && file(c.reg) == RegFile::Literal && literalValue(c) == f;
}

bool Program::allLiteral(const Comps& v, float f) const {
  return std::all_of(v.begin(), v.end(), [&](const Comp& c) { return isLiteral(c, f); });
}

bool Program::allLiterals(const Comps& v) const {
  return std::all_of(v.begin(), v.end(), [&](const Comp& c) { return c.reg >= 0 && file(c.reg) == RegFile::Literal; });
}

std::string Program::regName(int reg) const {
  const Reg& r = regs[size_t(reg)];
  switch (r.file) {
    case RegFile::Temp:
      return "r" + std::to_string(r.index);
    case RegFile::Const:
      if (r.relative) return "c[a0.x + " + std::to_string(r.index) + "]";
      return "c" + std::to_string(r.index);
    case RegFile::Literal:
      // With 10 uniform registers, literal register 2 prints as c12.
      return "c" + std::to_string(int(uniformRegisters) + r.index);
    case RegFile::Input:
      return "v" + std::to_string(r.index);
    case RegFile::TexCoord:
      return "t" + std::to_string(r.index);
    case RegFile::Sampler:
      return "s" + std::to_string(r.index);
    case RegFile::Address:
      return "a0";
    case RegFile::Output:
    case RegFile::Count:
      break;
  }
  return r.name;
}

namespace {
const char kLaneNames[] = "xyzw";
const char* const kSelectors[] = {"", ".xyz", ".xyw"};
}  // namespace

std::string Program::print(const Instr& in) const {
  if (in.op == Op::Phase) return "phase";
  if (profile.coordinatesThroughTexcrd && in.op == Op::Texcrd) {
    const Src& s = in.srcs[0];
    return "texcrd " + regName(in.dst) + ".xyz, " + regName(s.reg) +
           (s.selector == Selector::Xyw ? kSelectors[size_t(Selector::Xyw)] : "");
  }
  // The stage is implied by the destination register here, so no sampler is printed, and a
  // projected read is spelled as a modifier on texld.
  if (profile.coordinatesThroughTexcrd && isTextureRead(in.op)) {
    const Src& s = in.srcs[0];
    std::string coord = regName(s.reg);
    if (in.op == Op::Texldp)
      coord += "_dw.xyw";
    else if (s.selector == Selector::Xyw)
      coord += ".xyw";
    return "texld " + regName(in.dst) + ", " + coord;
  }
  if (in.dst < 0) {  // texkill: a source only
    const Src& src = in.srcs[0];
    return std::string(opName(in.op)) + " " + regName(src.reg);
  }
  std::string s = std::string(opName(in.op)) + (in.sat ? "_sat " : " ") + regName(in.dst);
  if (in.mask != 0xF) {
    s += '.';
    for (int p = 0; p < 4; ++p)
      if (in.mask & (1 << p)) s += kLaneNames[p];
  }
  for (const Src& src : in.srcs) {
    s += ", ";
    if (src.neg) s += '-';
    s += regName(src.reg);
    if (src.bx2) s += "_bx2";
    if (file(src.reg) == RegFile::Sampler || src.isIdentity()) continue;
    const auto& w = src.swz;
    s += '.';
    // A replicated component prints as one letter, so {1, 1, 1, 1} gives .y.
    if (w[0] == w[1] && w[1] == w[2] && w[2] == w[3])
      s += kLaneNames[w[0]];
    else
      for (uint8_t c : w) s += kLaneNames[c];
  }
  return s;
}

std::string Program::print(const Code& code) const {
  std::string text;
  for (const Instr& in : code) text += print(in) + "\n";
  return text;
}

std::string formatFloat(float f) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.9g", f);
  if (!std::strchr(buf, 'e') && !std::strchr(buf, 'E')) return buf;
  // The assembler reads no exponent: nine significant digits in fixed notation (about 45 decimals
  // for the smallest normal float), more where the decimal exponent's estimate falls short, until
  // the text reads back as the same float.
  int decimals = std::max(0, 8 - int(std::floor(std::log10(std::fabs(f)))));
  do std::snprintf(buf, sizeof buf, "%.*f", decimals++, f);
  while (std::strtof(buf, nullptr) != f && decimals < 60);
  std::string s = buf;
  // Whole numbers must leave before the zeros are trimmed, or 15000000000 would shrink to 15.
  if (s.find('.') == std::string::npos) return s + ".0";
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.push_back('0');
  return s;
}

void countSlots(const Program& program, const Code& code, unsigned& arithmetic, unsigned& texture) {
  arithmetic = texture = 0;
  for (const Instr& in : code) (isTextureOp(in.op) ? texture : arithmetic) += program.profile.slots(in.op);
}

// On false, s may already hold the register and sign, so use it only after true.
bool swizzleFor(const ProfileTable& profile, const Lanes& lanes, Src& s) {
  const Comp* first = nullptr;
  for (const Comp& c : lanes) {
    if (c.reg < 0) continue;
    if (!first)
      first = &c;
    else if (c.reg != first->reg || c.neg != first->neg)
      return false;
  }
  if (!first) fail("X3000", "internal error: empty operand");
  s.reg = first->reg;
  s.neg = first->neg;
  // One replicated component is accepted without consulting the profile's list.
  if (std::all_of(lanes.begin(), lanes.end(), [&](const Comp& c) { return c.reg < 0 || c.c == first->c; })) {
    s.swz.fill(first->c);
    return true;
  }
  if (!profile.anySwizzle) {
    // Unread lanes match anything and the first fitting pattern wins: in ps_2_0, reading y, z, x
    // with the last lane unread skips the identity and takes {1, 2, 0, 3}.
    for (const Swizzle& pattern : profile.swizzles) {
      bool ok = true;
      for (size_t p = 0; p < 4 && ok; ++p) ok = lanes[p].reg < 0 || lanes[p].c == pattern[p];
      if (ok) {
        s.swz = pattern;
        return true;
      }
    }
    return false;
  }
  // Unread lanes repeat the previous read lane (the leading ones the first).
  uint8_t last = first->c;
  // Reading only y in the second lane and w in the fourth gives yyyw.
  for (size_t p = 0; p < 4; ++p) {
    if (lanes[p].reg >= 0) last = lanes[p].c;
    s.swz[p] = last;
  }
  for (size_t p = 0; p < 4 && lanes[p].reg < 0; ++p) s.swz[p] = first->c;
  return true;
}

}  // namespace Hlsl
}  // namespace Driver3D
