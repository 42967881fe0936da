// Register allocation by lanes, for a program past the profile's temporaries where any source
// swizzle is allowed: values share registers lane by lane. A value holds only the lanes it is read
// in, and may move to other lanes of a register, since every reader names its lanes by swizzle and
// an instruction that writes it either computes each lane from the same source lanes (which then
// move with it) or writes one value to every lane; only a lane that holds a result of its own
// (expp's .y) stays where it is.
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <bitset>

namespace Driver3D {
namespace Hlsl {
namespace {

constexpr unsigned kAllLanes = 0xF;
constexpr int kNoLane = -1;

// How an instruction's destination lanes follow from its sources.
enum class LaneRule : uint8_t {
  Componentwise,  // each lane from the same lane of the sources: the source positions move too
  Replicated,     // one value in every lane written (dp3, dp4, rcp, rsq, exp, log, pow)
  Fixed,          // each lane a result of its own (expp): the lanes stay
};

LaneRule laneRule(Op op) {
  if (isComponentwise(op)) return LaneRule::Componentwise;
  if (isScalarOp(op) || op == Op::Dp3 || op == Op::Dp4) return LaneRule::Replicated;
  return LaneRule::Fixed;
}

// The source positions an instruction reads, for a destination mask (a scalar operation and expp
// are taken to read all four).
unsigned readPositions(const Instr& in, unsigned mask) {
  if (laneRule(in.op) == LaneRule::Componentwise) return mask;
  return in.op == Op::Dp3 ? 0x7u : kAllLanes;
}

unsigned lanesRead(const Src& s, unsigned positions) {
  unsigned lanes = 0;
  for (unsigned p = 0; p < 4; ++p)
    if (positions & (1u << p)) lanes |= 1u << s.swz[p];
  return lanes;
}

struct LaneValue {
  int first = -1, last = -1;                                    // live range, in instructions
  unsigned lanes = 0;                                           // lanes held
  unsigned fixed = 0;                                           // lanes that cannot move
  int reg = -1;                                                 // the register
  std::array<int, 4> to{{kNoLane, kNoLane, kNoLane, kNoLane}};  // lane -> register lane
};

// The lanes each value is read in, each write narrowed to them (a write no lane of which is read
// keeps its mask, and holds those lanes).
std::vector<LaneValue> valueLanes(const Program& prog, Code& code) {
  std::vector<LaneValue> values(prog.regs.size());
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& in = code[i];
    const unsigned positions = readPositions(in, in.mask);
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg)) {
        values[size_t(s.reg)].lanes |= lanesRead(s, positions);
        values[size_t(s.reg)].last = int(i);
      }
    if (prog.isTemp(in.dst)) {
      LaneValue& v = values[size_t(in.dst)];
      if (v.first < 0) v.first = int(i);
      v.last = std::max(v.last, int(i));
    }
  }
  for (Instr& in : code) {
    if (!prog.isTemp(in.dst)) continue;
    LaneValue& v = values[size_t(in.dst)];
    const unsigned narrowed = in.mask & v.lanes;
    if (narrowed) in.mask = uint8_t(narrowed);
    v.lanes |= in.mask;
    if (laneRule(in.op) == LaneRule::Fixed) v.fixed |= in.mask;
  }
  return values;
}

// Places `v` in the first register with room for its lanes over its live range: its fixed lanes
// where they are, each other lane where it is if that lane is free, else in the lowest free lane.
void place(LaneValue& v, std::vector<std::array<int, 4>>& owner, int self) {
  for (size_t p = 0;; ++p) {
    if (p == owner.size()) owner.push_back({{-1, -1, -1, -1}});
    unsigned free = 0;
    for (unsigned l = 0; l < 4; ++l)
      if (owner[p][l] < 0) free |= 1u << l;
    const unsigned movable = v.lanes & ~v.fixed;
    if ((v.fixed & ~free) || std::bitset<4>(movable).count() > std::bitset<4>(free & ~v.fixed).count()) continue;
    unsigned taken = v.fixed;
    for (unsigned l = 0; l < 4; ++l)
      if (v.fixed & (1u << l)) v.to[l] = int(l);
    for (unsigned l = 0; l < 4; ++l)
      if ((movable & (1u << l)) && (free & ~taken & (1u << l))) {
        v.to[l] = int(l);
        taken |= 1u << l;
      }
    for (unsigned l = 0; l < 4; ++l) {
      if (!(movable & (1u << l)) || v.to[l] != kNoLane) continue;
      unsigned r = 0;
      while (!(free & ~taken & (1u << r))) ++r;
      v.to[l] = int(r);
      taken |= 1u << r;
    }
    v.reg = int(p);
    for (unsigned l = 0; l < 4; ++l)
      if (v.lanes & (1u << l)) owner[p][size_t(v.to[l])] = self;
    return;
  }
}

// Lanes in program order: a value's lanes are free again after its last read, and an instruction
// may write lanes its last source read frees (sources are read before the destination is written).
unsigned placeValues(const Program& prog, const Code& code, std::vector<LaneValue>& values) {
  std::vector<std::array<int, 4>> owner;  // register lane -> value (-1 free, -2 freed after this instruction)
  for (size_t i = 0; i < code.size(); ++i) {
    const int dst = code[i].dst;
    for (auto& reg : owner)
      for (int& o : reg)
        if (o >= 0 && values[size_t(o)].last == int(i) && values[size_t(o)].first < int(i) && o != dst) o = -2;
    if (prog.isTemp(dst) && values[size_t(dst)].first == int(i)) place(values[size_t(dst)], owner, dst);
    for (auto& reg : owner)
      for (int& o : reg)
        if (o == -2 || (o >= 0 && values[size_t(o)].last <= int(i))) o = -1;
  }
  return unsigned(owner.size());
}

// Each instruction rewritten for the lanes its values moved to.
void moveLanes(const Program& prog, Code& code, const std::vector<LaneValue>& values) {
  for (Instr& in : code) {
    const unsigned positions = readPositions(in, in.mask);
    const LaneValue* d = prog.isTemp(in.dst) ? &values[size_t(in.dst)] : nullptr;
    const bool positionsMove = d && laneRule(in.op) == LaneRule::Componentwise;
    for (Src& s : in.srcs) {
      const LaneValue* v = prog.isTemp(s.reg) ? &values[size_t(s.reg)] : nullptr;
      Lanes read = noLanes();
      for (unsigned p = 0; p < 4; ++p) {
        if (!(positions & (1u << p))) continue;
        const int lane = v ? v->to[s.swz[p]] : s.swz[p];
        if (lane == kNoLane) fail("X3000", "internal error: a lane read is not held (" + prog.print(in) + ")");
        read[positionsMove ? size_t(d->to[p]) : p] = Comp{s.reg, uint8_t(lane), s.neg};
      }
      if (!swizzleFor(prog.profile, read, s)) fail("X3000", "internal error: no swizzle reads the moved lanes");
    }
    if (d) {
      unsigned mask = 0;
      for (unsigned l = 0; l < 4; ++l)
        if (in.mask & (1u << l)) mask |= 1u << d->to[l];
      in.mask = uint8_t(mask);
    }
  }
}

}  // namespace

unsigned allocateLanes(Program& prog, Code& code) {
  std::vector<LaneValue> values = valueLanes(prog, code);
  const unsigned registers = placeValues(prog, code, values);
  moveLanes(prog, code, values);
  for (size_t r = 0; r < values.size(); ++r)
    if (values[r].reg >= 0) prog.regs[r].index = values[r].reg;
  return registers;
}

}  // namespace Hlsl
}  // namespace Driver3D
