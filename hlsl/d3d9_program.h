// The translator's program: Direct3D 9 operations on a table of registers, as the passes of
// spirv_to_d3d9.cpp build and rewrite it.
//
// Registers are entries of one table and are named by their index; the table only grows and is
// a deque, so an entry never moves. Instructions name registers by index, never by reference.
#pragma once

#include "hlsl/d3d9_profile.h"

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// A translation failure: the platform compiler's code for it ("X5608", ...) and a message.
struct Failure {
  std::string code;
  std::string message;
};

[[noreturn]] void fail(const char* code, const std::string& message);

// One scalar of a value: component `c` of register `reg` (an index into the register table),
// negated or not.
struct Comp {
  int reg = -1;
  uint8_t c = 0;
  bool neg = false;
  bool operator==(const Comp& o) const { return reg == o.reg && c == o.c && neg == o.neg; }
  bool operator!=(const Comp& o) const { return !(*this == o); }
  Comp negated() const { return Comp{reg, c, !neg}; }
};
using Comps = std::vector<Comp>;
// What an instruction reads at each of the four destination positions (reg -1: not read).
using Lanes = std::array<Comp, 4>;
Lanes noLanes();
// The lanes of a value for an instruction `n` lanes wide (a scalar is replicated).
Lanes lanesOf(const Comps& v, unsigned n);

// Register files.
enum class RegFile : uint8_t {
  Temp,      // r: virtual temporary until register allocation
  Const,     // c: uniform constant, optionally relative to a0.x
  Literal,   // def constant, placed after the uniforms
  Input,     // v
  TexCoord,  // t
  Sampler,   // s
  Output,    // oPos, oC0, ... (by name)
  Address,   // a0
  Count
};

struct Reg {
  RegFile file = RegFile::Temp;
  int index = 0;
  bool relative = false;
  Comp rel;          // the scalar a0.x must hold
  std::string name;  // outputs
};

// Texture-coordinate selectors of ps_1_4 reads (texld / texcrd of a t register).
enum class Selector : uint8_t { None, Xyz, Xyw };

struct Src {
  int reg = -1;
  std::array<uint8_t, 4> swz{{0, 1, 2, 3}};
  bool neg = false;
  bool bx2 = false;  // _bx2 source modifier: 2 * (x - 0.5)
  Selector selector = Selector::None;
  bool isIdentity() const { return swz == std::array<uint8_t, 4>{{0, 1, 2, 3}}; }
};

struct Instr {
  Op op = Op::Mov;
  int dst = -1;
  uint8_t mask = 0xF;
  bool sat = false;
  std::vector<Src> srcs;
  uint8_t coordLanes = 0xF;  // texture reads: the coordinate lanes the read uses

  // The source lanes the instruction reads, as a mask.
  unsigned readLanes() const { return op == Op::Dp4 ? 0xF : op == Op::Dp3 ? 0x7 : mask; }
};
using Code = std::vector<Instr>;

// Registers, literal constants and the profile of one translation.
class Program {
 public:
  explicit Program(const ProfileTable& profile) : profile(profile) {}

  const ProfileTable& profile;
  std::deque<Reg> regs;
  std::vector<std::array<float, 4>> literals;
  std::vector<unsigned> literalUsed;  // components taken in each literal register
  std::vector<bool> literalShared;    // scalars may be added to the register
  unsigned uniformRegisters = 0;      // literals follow the uniforms
  int colourTemp = -1;                // ps_1_4: the temporary that ends in r0
  unsigned temporaries = 0;           // after register allocation
  // Integer quotients: set right after the reciprocal's estimate (exact), or only estimated, the
  // form a program too long for the exact one keeps; whether an exact one was selected.
  bool estimatedQuotients = false;
  bool exactQuotients = false;

  RegFile file(int reg) const { return regs[size_t(reg)].file; }
  bool isTemp(int reg) const { return reg >= 0 && file(reg) == RegFile::Temp; }
  int internReg(const Reg& r);
  int newTemp();
  Comp literal(float f);
  Comps literalVector(const std::vector<float>& v);
  float literalValue(const Comp& c) const;
  bool isLiteral(const Comp& c, float f) const;
  bool allLiteral(const Comps& v, float f) const;
  // Every lane a literal (of any value).
  bool allLiterals(const Comps& v) const;

  std::string regName(int reg) const;
  std::string print(const Instr& in) const;
  std::string print(const Code& code) const;
};

// A finite float as the assembler reads it back: nine significant digits, never an exponent.
std::string formatFloat(float f);

// The arithmetic and texture slots of a list (phase markers cost nothing).
void countSlots(const Program& program, const Code& code, unsigned& arithmetic, unsigned& texture);

// A swizzle reading every used lane from one register with one sign, when the profile allows it.
bool swizzleFor(const ProfileTable& profile, const Lanes& lanes, Src& s);

}  // namespace Hlsl
}  // namespace Driver3D
