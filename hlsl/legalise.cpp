// Pass 4, legalisation: rewrites the selected operations into forms the profile can run.
//   unread     lanes of temporaries that nothing reads are not computed (a vector operation
//              narrows its write mask; an instruction nothing reads goes)
//   texcrd     ps_1_4 arithmetic reads texture coordinates through one texcrd per register, and
//              every read of a register uses one selector (.xyz or .xyw)
//   lanes      consecutive per-lane instructions of one operation merge into one
//   _bx2       2 * (x - 0.5) becomes a read of x with the _bx2 modifier where the profile has it
//   mad        a product read once by a sum becomes one multiply-add
//   read ports an instruction reading more distinct constant / input / texture-coordinate
//              registers than the profile allows reads copies
//   a0         relative constant reads get a0.x loaded with their index
//   outputs    vertex outputs are written by the instruction computing them, not by a move
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Driver3D {
namespace Hlsl {
namespace {

// The lanes of source `k` that an instruction reads, as a mask.
unsigned sourceLanes(const Instr& in, size_t k) {
  if (isTextureOp(in.op)) return k == 0 ? in.coordLanes : 0u;
  unsigned lanes = 0;
  const unsigned positions = in.readLanes();
  for (int p = 0; p < 4; ++p)
    if (positions & (1u << p)) lanes |= 1u << in.srcs[k].swz[size_t(p)];
  return lanes;
}

// Backwards over the list: a temporary's lane is live when a later instruction reads it before
// another writes it. Writes of dead lanes are dropped from the masks of arithmetic instructions
// (a texture instruction writes what it writes); instructions left writing nothing go.
Code dropUnreadLanes(const Program& prog, Code code) {
  std::unordered_map<int, unsigned> live;
  if (prog.colourTemp >= 0) live[prog.colourTemp] = 0xF;
  std::vector<bool> keep(code.size(), true);
  for (size_t i = code.size(); i-- > 0;) {
    Instr& in = code[i];
    if (prog.isTemp(in.dst)) {
      unsigned& dst = live[in.dst];
      const unsigned needed = dst & in.mask;
      if (needed == 0) {
        keep[i] = false;
        continue;
      }
      if (!isTextureOp(in.op)) in.mask = uint8_t(needed);
      dst &= ~unsigned(in.mask);
    }
    for (size_t k = 0; k < in.srcs.size(); ++k) {
      const int reg = in.srcs[k].reg;
      if (prog.isTemp(reg)) live[reg] |= sourceLanes(in, k);
      // A relative constant read also reads its index.
      const Reg& r = prog.regs[size_t(reg)];
      if (r.relative && prog.isTemp(r.rel.reg)) live[r.rel.reg] |= 1u << r.rel.c;
    }
  }
  Code out;
  for (size_t i = 0; i < code.size(); ++i)
    if (keep[i]) out.push_back(std::move(code[i]));
  return out;
}

// ps_1_4: the selector each texture coordinate register is read with, from what its reads need:
// a projective read divides by w (.xyw); a volume or cube read and an arithmetic read of z need
// .xyz; an arithmetic read of w needs .xyw (w arrives in the third lane).
std::map<int, Selector> chooseSelectors(const Program& prog, const Code& code) {
  std::map<int, bool> needXyz, needXyw, readsW;
  for (const Instr& in : code) {
    for (const Src& s : in.srcs) {
      if (s.reg < 0 || prog.file(s.reg) != RegFile::TexCoord) continue;
      if (isTextureRead(in.op)) {
        if (in.op == Op::Texldp) needXyw[s.reg] = true;
        if (s.selector == Selector::Xyz) needXyz[s.reg] = true;
        continue;
      }
      for (int p = 0; p < 4; ++p)
        if (in.readLanes() & (1u << p)) {
          if (s.swz[size_t(p)] == 2) needXyz[s.reg] = true;
          if (s.swz[size_t(p)] == 3) needXyw[s.reg] = readsW[s.reg] = true;
        }
    }
  }
  std::map<int, Selector> chosen;
  for (const Instr& in : code)
    for (const Src& s : in.srcs) {
      if (s.reg < 0 || prog.file(s.reg) != RegFile::TexCoord || chosen.count(s.reg)) continue;
      if (needXyz[s.reg] && needXyw[s.reg]) {
        const std::string name = prog.regName(s.reg);
        if (readsW[s.reg]) fail("X4532", "ps_1_4 cannot read both the third and the fourth component of " + name);
        fail("X5500", "ps_1_4 reads " + name + " with both .xyz and .xyw selectors");
      }
      chosen[s.reg] = needXyw[s.reg] ? Selector::Xyw : Selector::Xyz;
    }
  return chosen;
}

Code readThroughTexcrd(Program& prog, const Code& code) {
  const std::map<int, Selector> selectors = chooseSelectors(prog, code);
  std::map<int, int> texcrd;  // texture coordinate register -> its texcrd temporary
  Code out;
  for (Instr in : code) {
    if (isTextureOp(in.op)) {
      Src& c = in.srcs[0];
      if (prog.file(c.reg) == RegFile::TexCoord && in.op == Op::Texld) c.selector = selectors.at(c.reg);
      out.push_back(std::move(in));
      continue;
    }
    for (Src& src : in.srcs) {
      if (prog.file(src.reg) != RegFile::TexCoord) continue;
      const Src t = src;
      const Selector selector = selectors.at(src.reg);
      auto it = texcrd.find(src.reg);
      if (it == texcrd.end()) {
        const int tmp = prog.newTemp();
        Src t;
        t.reg = src.reg;
        t.selector = selector;
        out.push_back(Instr{Op::Texcrd, tmp, 7, false, {t}});
        it = texcrd.emplace(src.reg, tmp).first;
      }
      src.reg = it->second;
      if (selector != Selector::Xyw) continue;
      // .xyw puts w in the third lane.
      Lanes l = noLanes();
      for (int p = 0; p < 4; ++p)
        if (in.readLanes() & (1u << p))
          l[size_t(p)] = Comp{src.reg, uint8_t(src.swz[size_t(p)] == 3 ? 2 : src.swz[size_t(p)]), src.neg};
      if (!swizzleFor(prog.profile, l, src))
        fail("X4532", "ps_1_4 cannot read the fourth component of " + prog.regName(t.reg) + " in this position");
    }
    out.push_back(std::move(in));
  }
  return out;
}

// Instructions writing `reg` and source operands naming it.
struct Uses {
  int writers = 0, reads = 0;
  size_t lastWriter = 0, lastReader = 0;
};
Uses usesOf(const Code& code, int reg) {
  Uses u;
  for (size_t i = 0; i < code.size(); ++i) {
    if (code[i].dst == reg) {
      ++u.writers;
      u.lastWriter = i;
    }
    for (const Src& s : code[i].srcs)
      if (s.reg == reg) {
        ++u.reads;
        u.lastReader = i;
      }
  }
  return u;
}

bool writtenBetween(const Code& code, int reg, size_t from, size_t to) {
  for (size_t i = from + 1; i < to; ++i)
    if (code[i].dst == reg) return true;
  return false;
}

// `outer` reading lanes of a value that is `inner` of another register: the composed operand,
// when the profile allows its swizzle.
bool compose(const ProfileTable& profile, const Src& inner, const Src& outer, unsigned positions, Src& out) {
  Lanes l = noLanes();
  for (int p = 0; p < 4; ++p)
    if (positions & (1u << p)) l[size_t(p)] = Comp{inner.reg, inner.swz[outer.swz[size_t(p)]], false};
  out = inner;
  if (!swizzleFor(profile, l, out)) return false;
  out.neg = outer.neg;
  return true;
}

// 2 * (x - 0.5) is x with the _bx2 source modifier: "add t, x, -0.5" and "add d, t, t" become
// "mov d, x_bx2", and a move of x_bx2 read once becomes that read.
Code biasAndScale(const Program& prog, Code code) {
  if (!prog.profile.bx2Modifier) return code;
  auto isMinusHalf = [&](const Instr& in, const Src& s) {
    if (prog.file(s.reg) != RegFile::Literal || s.bx2) return false;
    for (int p = 0; p < 4; ++p)
      if ((in.mask & (1 << p)) && prog.literalValue(Comp{s.reg, s.swz[size_t(p)], s.neg}) != -0.5f) return false;
    return true;
  };
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& a = code[i];
    if (a.op != Op::Add || a.sat || !prog.isTemp(a.dst) || a.srcs.size() != 2) continue;
    const int k = isMinusHalf(a, a.srcs[1]) ? 0 : isMinusHalf(a, a.srcs[0]) ? 1 : -1;
    if (k < 0) continue;
    const Src x = a.srcs[size_t(k)];
    if (x.neg || x.bx2 || prog.regs[size_t(x.reg)].relative) continue;
    const Uses t = usesOf(code, a.dst);
    if (t.writers != 1 || t.reads != 2 || t.lastReader <= i) continue;
    const size_t j = t.lastReader;
    const Instr& d = code[j];
    if (d.op != Op::Add || d.srcs[0].reg != a.dst || d.srcs[1].reg != a.dst || d.srcs[0].swz != d.srcs[1].swz ||
        d.srcs[0].neg || d.srcs[1].neg || d.srcs[0].bx2 || (d.mask & ~a.mask) != 0 || writtenBetween(code, x.reg, i, j))
      continue;
    Src bx2;
    if (!compose(prog.profile, x, d.srcs[0], d.mask, bx2)) continue;
    bx2.bx2 = true;
    code[j] = Instr{Op::Mov, d.dst, d.mask, d.sat, {bx2}};
    code.erase(code.begin() + long(i));
    --i;
  }
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& m = code[i];
    if (m.op != Op::Mov || m.sat || !m.srcs[0].bx2 || !prog.isTemp(m.dst)) continue;
    const Uses u = usesOf(code, m.dst);
    if (u.writers != 1 || u.reads != 1 || u.lastReader <= i) continue;
    Instr& r = code[u.lastReader];
    if (isTextureOp(r.op) || writtenBetween(code, m.srcs[0].reg, i, u.lastReader)) continue;
    size_t k = 0;
    while (r.srcs[k].reg != m.dst) ++k;
    if ((sourceLanes(r, k) & ~unsigned(m.mask)) != 0) continue;
    Src folded;
    if (!compose(prog.profile, m.srcs[0], r.srcs[k], r.readLanes(), folded)) continue;
    folded.bx2 = true;
    r.srcs[k] = folded;
    code.erase(code.begin() + long(i));
    --i;
  }
  return code;
}

// Distinct registers of `regs` beyond the profile's read ports (as copyOverReadPorts counts).
bool overReadPorts(const Program& prog, const std::vector<Src>& srcs) {
  std::vector<int> consts, inputs, texcoords;
  for (const Src& s : srcs) {
    const RegFile f = prog.file(s.reg);
    std::vector<int>* list = f == RegFile::Const || f == RegFile::Literal ? &consts
                             : f == RegFile::Input                        ? &inputs
                             : f == RegFile::TexCoord                     ? &texcoords
                                                                          : nullptr;
    if (list && std::find(list->begin(), list->end(), s.reg) == list->end()) list->push_back(s.reg);
  }
  const ProfileTable& p = prog.profile;
  return consts.size() > p.constantReadPorts || inputs.size() > p.inputReadPorts ||
         texcoords.size() > p.texcoordReadPorts;
}

// a * b + c: "mul t, a, b" read once, by "add d, t, c", becomes "mad d, a, b, c" where the
// composed swizzles and the read ports allow it.
Code fuseMultiplyAdd(const Program& prog, Code code) {
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& m = code[i];
    if (m.op != Op::Mul || m.sat || !prog.isTemp(m.dst) || m.srcs.size() != 2) continue;
    const Uses t = usesOf(code, m.dst);
    if (t.writers != 1 || t.reads != 1 || t.lastReader <= i) continue;
    const size_t j = t.lastReader;
    const Instr& a = code[j];
    if (a.op != Op::Add || a.srcs.size() != 2) continue;
    const size_t k = a.srcs[0].reg == m.dst ? 0 : 1;
    const Src& read = a.srcs[k];
    const Src& other = a.srcs[1 - k];
    if (read.bx2 || (sourceLanes(a, k) & ~unsigned(m.mask)) != 0) continue;
    bool unchanged = true;
    for (const Src& s : m.srcs) unchanged = unchanged && !writtenBetween(code, s.reg, i, j);
    if (!unchanged || prog.regs[size_t(other.reg)].relative) continue;
    Src x, y;
    if (!compose(prog.profile, m.srcs[0], read, a.mask, x) || !compose(prog.profile, m.srcs[1], read, a.mask, y))
      continue;
    // compose gives both the reader's sign: the product takes it once.
    x.neg = m.srcs[0].neg != read.neg;
    y.neg = m.srcs[1].neg;
    x.bx2 = m.srcs[0].bx2;
    y.bx2 = m.srcs[1].bx2;
    Instr mad{Op::Mad, a.dst, a.mask, a.sat, {x, y, other}};
    if (overReadPorts(prog, mad.srcs) && !overReadPorts(prog, a.srcs)) continue;
    code[j] = mad;
    code.erase(code.begin() + long(i));
    --i;
  }
  return code;
}

Code copyOverReadPorts(Program& prog, const Code& code) {
  const ProfileTable& profile = prog.profile;
  Code out;
  for (Instr in : code) {
    if (isTextureOp(in.op)) {
      out.push_back(std::move(in));
      continue;
    }
    std::vector<int> consts, inputs, texcoords;
    for (Src& s : in.srcs) {
      const RegFile f = prog.file(s.reg);
      std::vector<int>* list = nullptr;
      unsigned limit = 0;
      if (f == RegFile::Const || f == RegFile::Literal) {
        list = &consts;
        limit = profile.constantReadPorts;
      } else if (f == RegFile::Input) {
        list = &inputs;
        limit = profile.inputReadPorts;
      } else if (f == RegFile::TexCoord) {
        list = &texcoords;
        limit = profile.texcoordReadPorts;
      }
      if (!list || std::find(list->begin(), list->end(), s.reg) != list->end()) continue;
      if (list->size() < limit) {
        list->push_back(s.reg);
        continue;
      }
      // Copy the register whole (with this operand's swizzle) and read the copy in place.
      const int tmp = prog.newTemp();
      Src copy = s;
      copy.neg = false;
      copy.bx2 = false;
      out.push_back(Instr{Op::Mov, tmp, 0xF, false, {copy}});
      s.reg = tmp;
      s.swz = {{0, 1, 2, 3}};
    }
    out.push_back(std::move(in));
  }
  return out;
}

Code loadAddressRegister(Program& prog, const Code& code) {
  int a0 = -1;
  bool valid = false;
  Comp holds;  // what a0.x holds
  Code out;
  for (const Instr& in : code) {
    for (const Src& s : in.srcs) {
      const Reg r = prog.regs[size_t(s.reg)];  // a copy: internReg below may add registers
      if (!r.relative || (valid && holds == r.rel)) continue;
      if (a0 < 0) a0 = prog.internReg(Reg{RegFile::Address, 0, false, {}, {}});
      Src a;
      a.reg = r.rel.reg;
      a.neg = r.rel.neg;
      a.swz.fill(r.rel.c);
      out.push_back(Instr{Op::Mov, a0, 1, false, {a}});
      holds = r.rel;
      valid = true;
    }
    out.push_back(in);
  }
  return out;
}

// Two moves of plain literals (no modifier) into other lanes of one register.
bool literalMoves(const Program& prog, const Instr& a, const Instr& b) {
  if (a.op != Op::Mov || b.op != Op::Mov || a.srcs.size() != 1 || b.srcs.size() != 1) return false;
  for (const Instr* in : {&a, &b}) {
    const Src& x = in->srcs[0];
    if (prog.file(x.reg) != RegFile::Literal || x.bx2 || prog.regs[size_t(x.reg)].relative) return false;
  }
  return true;
}

// Consecutive per-lane instructions of one operation into one register (the per-component
// ternaries of the helpers) become one instruction when the merged swizzles are allowed; two moves
// of literals whose lanes no swizzle gathers read a literal register holding each lane's value in
// its place.
Code mergeLanes(Program& prog, Code code) {
  for (size_t i = 0; i + 1 < code.size();) {
    const Instr& a = code[i];
    const Instr& b = code[i + 1];
    const bool mergeable = a.op == b.op && a.dst == b.dst && a.sat == b.sat && (a.mask & b.mask) == 0 &&
                           prog.isTemp(a.dst) && a.srcs.size() == b.srcs.size() && isComponentwise(a.op);
    bool ok = mergeable;
    std::vector<Src> merged;
    for (size_t k = 0; ok && k < a.srcs.size(); ++k) {
      const Src& x = a.srcs[k];
      const Src& y = b.srcs[k];
      if (x.reg != y.reg || x.neg != y.neg || x.bx2 != y.bx2 || y.reg == a.dst || prog.regs[size_t(x.reg)].relative) {
        ok = false;
        break;
      }
      Lanes l = noLanes();
      for (int p = 0; p < 4; ++p)
        if ((a.mask | b.mask) & (1 << p))
          l[size_t(p)] = Comp{x.reg, ((a.mask >> p) & 1) ? x.swz[size_t(p)] : y.swz[size_t(p)], x.neg};
      Src m = x;
      ok = swizzleFor(prog.profile, l, m);
      merged.push_back(m);
    }
    if (!ok && mergeable && literalMoves(prog, a, b)) {
      std::vector<float> values(4, 0.f);
      for (const Instr* in : {&a, &b})
        for (int p = 0; p < 4; ++p)
          if (in->mask & (1 << p))
            values[size_t(p)] = prog.literalValue(Comp{in->srcs[0].reg, in->srcs[0].swz[size_t(p)], in->srcs[0].neg});
      Src placed;
      placed.reg = prog.literalVector(values)[0].reg;
      merged = {placed};
      ok = true;
    }
    if (!ok) {
      ++i;
      continue;
    }
    code[i].mask |= b.mask;
    code[i].srcs = merged;
    code.erase(code.begin() + long(i) + 1);
  }
  return code;
}

// Vertex outputs: a move of a temporary that nothing else reads into an output becomes the
// computing instructions writing the output.
Code retargetOutputs(const Program& prog, Code code) {
  if (prog.profile.pixel()) return code;
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& mv = code[i];
    if (mv.op != Op::Mov) continue;
    const Reg& out = prog.regs[size_t(mv.dst)];
    if (mv.op != Op::Mov || out.file != RegFile::Output || out.name == "oFog" || out.name == "oPts") continue;
    const Src& s = mv.srcs[0];
    if (!prog.isTemp(s.reg) || s.neg) continue;
    bool identity = true;
    for (int p = 0; p < 4; ++p)
      if (mv.mask & (1 << p)) identity = identity && s.swz[size_t(p)] == p;
    if (!identity) continue;
    bool ok = true;
    for (size_t k = 0; k < code.size() && ok; ++k) {
      if (k == i) continue;
      const Instr& in = code[k];
      for (const Src& o : in.srcs) ok = ok && o.reg != s.reg;
      if (in.dst == s.reg) ok = ok && k < i && (in.mask & ~mv.mask) == 0;
    }
    if (!ok) continue;
    const int dst = mv.dst;
    const int tmp = s.reg;
    for (Instr& in : code)
      if (in.dst == tmp) in.dst = dst;
    code.erase(code.begin() + long(i));
    --i;
  }
  return code;
}

}  // namespace

Code legalise(Program& program, Code code) {
  code = dropUnreadLanes(program, std::move(code));
  if (program.profile.coordinatesThroughTexcrd) code = readThroughTexcrd(program, code);
  code = mergeLanes(program, std::move(code));
  code = biasAndScale(program, std::move(code));
  code = fuseMultiplyAdd(program, std::move(code));
  code = copyOverReadPorts(program, code);
  code = loadAddressRegister(program, code);
  return retargetOutputs(program, std::move(code));
}

}  // namespace Hlsl
}  // namespace Driver3D
