// Pass 6, register allocation: virtual temporaries get the profile's registers by live range
// (in ps_1_4, texld rN reads stage N, so each read's destination is fixed and the colour ends in
// r0); a program needing more than the profile has is ordered again to hold fewer values at once;
// moves that became copies of a register onto itself are removed.
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Driver3D {
namespace Hlsl {
namespace {

// Every temporary read was written by an earlier instruction (the flow is flattened, so program
// order is the order of execution): a read of one never written would name no register at all.
void checkWrittenBeforeRead(const Program& prog, const Code& code) {
  std::vector<bool> written(prog.regs.size(), false);
  for (const Instr& in : code) {
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg) && !written[size_t(s.reg)])
        fail("X3000", "internal error: a temporary is read before any instruction writes it (" + prog.print(in) + ")");
    if (prog.isTemp(in.dst)) written[size_t(in.dst)] = true;
  }
}

// Linear allocation in program order: a register is free again after its last read; an
// instruction may write the register its last source read frees.
unsigned allocateLinear(Program& prog, const Code& code) {
  std::unordered_map<int, int> first, last;
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& in = code[i];
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg)) last[s.reg] = int(i);
    if (prog.isTemp(in.dst)) {
      if (!first.count(in.dst)) first[in.dst] = int(i);
      last[in.dst] = std::max(last[in.dst], int(i));
    }
  }
  std::vector<int> owner;  // physical register -> virtual (-1 free, -2 freed after this instruction)
  unsigned maxUsed = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    const int dst = code[i].dst;
    for (size_t p = 0; p < owner.size(); ++p)
      if (owner[p] >= 0 && last[owner[p]] == int(i) && first[owner[p]] < int(i) && dst != owner[p]) owner[p] = -2;
    if (prog.isTemp(dst) && first[dst] == int(i)) {
      size_t p = 0;
      while (p < owner.size() && owner[p] != -1 && owner[p] != -2) ++p;
      if (p == owner.size()) owner.push_back(-1);
      owner[p] = dst;
      prog.regs[size_t(dst)].index = int(p);
      maxUsed = std::max(maxUsed, unsigned(p + 1));
    }
    for (size_t p = 0; p < owner.size(); ++p) {
      if (owner[p] == -2)
        owner[p] = -1;
      else if (owner[p] >= 0 && last[owner[p]] <= int(i))
        owner[p] = -1;
    }
  }
  return maxUsed;
}

// ps_1_4: texture reads write the register of their stage, the colour temporary ends in r0, the
// other values take the lowest register free over their live range.
unsigned allocateFixed(Program& prog, const Code& code) {
  const unsigned registers = prog.profile.temporaries;
  std::map<int, std::pair<int, int>> range;
  std::map<int, int> fixed;
  for (size_t i = 0; i < code.size(); ++i) {
    const Instr& in = code[i];
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg)) range[s.reg].second = int(i);
    if (prog.isTemp(in.dst)) {
      auto it = range.find(in.dst);
      if (it == range.end())
        range[in.dst] = {int(i), int(i)};
      else
        it->second.second = std::max(it->second.second, int(i));
      if (isTextureRead(in.op)) fixed[in.dst] = prog.regs[size_t(in.srcs[1].reg)].index;
    }
  }
  if (prog.colourTemp >= 0) {
    if (!range.count(prog.colourTemp)) fail("X4000", "the colour output is never written");
    range[prog.colourTemp].second = int(code.size());
    fixed[prog.colourTemp] = 0;
  }
  // An arithmetic instruction may write the register that its last source read frees; so may a
  // texture read of the stage whose first-phase read it takes as its coordinate (texld r0, r0: the
  // stage's register is the only one it can write).
  auto conflict = [&](const std::pair<int, int>& a, const std::pair<int, int>& b, bool sameStage) {
    if (a.first > b.second || b.first > a.second) return false;
    auto readsThenWrites = [&](const std::pair<int, int>& x, const std::pair<int, int>& y) {
      return x.second == y.first && (sameStage || !isTextureOp(code[size_t(y.first)].op));
    };
    return !readsThenWrites(a, b) && !readsThenWrites(b, a);
  };
  std::vector<std::vector<std::pair<int, int>>> busy(registers);
  unsigned used = 0;
  auto place = [&](int v, unsigned p, bool sameStage) {
    for (const auto& r : busy[p])
      if (conflict(r, range[v], sameStage)) return false;
    busy[p].push_back(range[v]);
    prog.regs[size_t(v)].index = int(p);
    used = std::max(used, p + 1);
    return true;
  };
  for (const auto& f : fixed)
    if (!place(f.first, unsigned(f.second), true))
      fail("X5500", "ps_1_4 texture stage " + std::to_string(f.second) + " is read while its register is in use");
  std::vector<int> rest;
  for (const auto& r : range)
    if (!fixed.count(r.first)) rest.push_back(r.first);
  std::sort(rest.begin(), rest.end(), [&](int a, int b) { return range[a].first < range[b].first; });
  // Past the profile's registers the allocation goes on, so that the limit check reports how
  // many the program needs.
  for (int v : rest) {
    unsigned p = 0;
    while (!place(v, p, false))
      if (++p == busy.size()) busy.emplace_back();
  }
  return used;
}

// The same computation with each value computed right before its first reader: an arithmetic
// instruction that alone writes its temporary moves down to its first reader, past no write of
// what it reads (nor any relative read, whose a0 a later load may change). Values computed early
// and read late, such as the case tests of a flattened switch, no longer hold registers meanwhile.
Code sinkToFirstReaders(const Program& prog, Code code) {
  std::vector<unsigned> writes(prog.regs.size(), 0);
  for (const Instr& in : code)
    if (in.dst >= 0) ++writes[size_t(in.dst)];
  const auto reads = [](const Instr& in, int reg) {
    return std::any_of(in.srcs.begin(), in.srcs.end(), [&](const Src& s) { return s.reg == reg; });
  };
  for (size_t i = code.size(); i-- > 0;) {
    const Instr& in = code[i];
    if (isTextureOp(in.op) || !prog.isTemp(in.dst) || writes[size_t(in.dst)] != 1) continue;
    if (std::any_of(in.srcs.begin(), in.srcs.end(), [&](const Src& s) { return prog.regs[size_t(s.reg)].relative; }))
      continue;
    size_t reader = i + 1;
    while (reader < code.size() && !reads(code[reader], in.dst) &&
           !(code[reader].dst >= 0 && reads(in, code[reader].dst)))
      ++reader;
    // Stopped by a write of a source, or at the end (a value nothing reads stays where it is).
    if (reader == code.size() || !reads(code[reader], in.dst) || reader == i + 1) continue;
    std::rotate(code.begin() + long(i), code.begin() + long(i) + 1, code.begin() + long(reader));
  }
  return code;
}

// The same computation ordered to hold few values at once: of the instructions whose operands are
// ready, the one that frees the most temporaries less the one it starts holding goes first (the
// earliest of equals). An instruction stays after the last write of each register it reads (a0
// too, for a relative read), and after every read and write of the register it writes since that
// register's last write before it.
Code orderForFewTemporaries(const Program& prog, const Code& code) {
  const size_t n = code.size();
  std::vector<unsigned> waiting(n, 0);                 // instructions each must still come after
  std::vector<std::vector<size_t>> unblocks(n);        // instructions that come after each
  std::vector<unsigned> readers(prog.regs.size(), 0);  // reads of each register not yet ordered
  std::vector<bool> held(prog.regs.size(), false);     // temporaries written by an ordered instruction
  std::unordered_map<int, size_t> lastWrite;
  std::unordered_map<int, std::vector<size_t>> readsSinceWrite;
  int address = -1;
  for (size_t r = 0; r < prog.regs.size(); ++r)
    if (prog.regs[r].file == RegFile::Address) address = int(r);
  for (size_t i = 0; i < n; ++i) {
    std::vector<size_t> deps;
    const auto read = [&](int r) {
      const auto w = lastWrite.find(r);
      if (w != lastWrite.end()) deps.push_back(w->second);
      readsSinceWrite[r].push_back(i);
    };
    for (const Src& s : code[i].srcs) {
      read(s.reg);
      ++readers[size_t(s.reg)];
      if (prog.regs[size_t(s.reg)].relative && address >= 0) read(address);
    }
    if (code[i].dst >= 0) {
      const auto w = lastWrite.find(code[i].dst);
      if (w != lastWrite.end()) deps.push_back(w->second);
      for (size_t reader : readsSinceWrite[code[i].dst])
        if (reader != i) deps.push_back(reader);
      readsSinceWrite[code[i].dst].clear();
      lastWrite[code[i].dst] = i;
    }
    std::sort(deps.begin(), deps.end());
    deps.erase(std::unique(deps.begin(), deps.end()), deps.end());
    waiting[i] = unsigned(deps.size());
    for (size_t d : deps) unblocks[d].push_back(i);
  }
  // Temporaries the instruction frees (it holds their last unordered reads) less the one it starts.
  const auto score = [&](const Instr& in) {
    int s = 0;
    for (size_t k = 0; k < in.srcs.size(); ++k) {
      const int r = in.srcs[k].reg;
      if (!prog.isTemp(r) || r == in.dst) continue;
      bool first = true;  // each register once
      for (size_t j = 0; j < k; ++j) first = first && in.srcs[j].reg != r;
      const auto reads = std::count_if(in.srcs.begin(), in.srcs.end(), [&](const Src& x) { return x.reg == r; });
      if (first && readers[size_t(r)] == unsigned(reads)) ++s;
    }
    return prog.isTemp(in.dst) && !held[size_t(in.dst)] ? s - 1 : s;
  };
  std::vector<size_t> ready;
  for (size_t i = 0; i < n; ++i)
    if (!waiting[i]) ready.push_back(i);
  Code out;
  out.reserve(n);
  while (!ready.empty()) {
    size_t best = 0;
    int bestScore = score(code[ready[0]]);
    for (size_t k = 1; k < ready.size(); ++k) {
      const int s = score(code[ready[k]]);
      if (s > bestScore || (s == bestScore && ready[k] < ready[best])) {
        best = k;
        bestScore = s;
      }
    }
    const size_t i = ready[best];
    ready.erase(ready.begin() + long(best));
    for (const Src& s : code[i].srcs) --readers[size_t(s.reg)];
    if (prog.isTemp(code[i].dst)) held[size_t(code[i].dst)] = true;
    out.push_back(code[i]);
    for (size_t next : unblocks[i])
      if (--waiting[next] == 0) ready.push_back(next);
  }
  return out;
}

Code removeSelfMoves(const Program& prog, Code code) {
  code.erase(std::remove_if(code.begin(), code.end(),
                            [&](const Instr& in) {
                              if (in.op != Op::Mov || in.sat || in.srcs[0].neg || in.srcs[0].bx2) return false;
                              const Reg& d = prog.regs[size_t(in.dst)];
                              const Reg& s = prog.regs[size_t(in.srcs[0].reg)];
                              if (d.file != RegFile::Temp || s.file != RegFile::Temp || d.index != s.index)
                                return false;
                              for (int p = 0; p < 4; ++p)
                                if ((in.mask & (1 << p)) && in.srcs[0].swz[size_t(p)] != p) return false;
                              return true;
                            }),
             code.end());
  return code;
}

}  // namespace

Code allocateRegisters(Program& program, Code code) {
  checkWrittenBeforeRead(program, code);
  if (program.profile.readsWriteStageRegister) {
    program.temporaries = allocateFixed(program, code);
    return removeSelfMoves(program, std::move(code));
  }
  program.temporaries = allocateLinear(program, code);
  // Past the profile's temporaries in the order of selection: other orders of the same computation
  // (each value at its first reader; the ready instruction freeing most first, from either order),
  // the one needing fewest kept (its allocation made last); where any swizzle is allowed and no
  // order fits, values share registers lane by lane.
  if (program.temporaries > program.profile.temporaries) {
    const Code sunk = sinkToFirstReaders(program, code);
    const Code orders[] = {code, sunk, orderForFewTemporaries(program, code), orderForFewTemporaries(program, sunk)};
    for (const Code& other : orders) {
      const unsigned fewer = allocateLinear(program, other);
      if (fewer < program.temporaries) {
        program.temporaries = fewer;
        code = other;
      }
    }
    const Code* byLanes = nullptr;
    if (program.temporaries > program.profile.temporaries && program.profile.anySwizzle)
      for (const Code& other : orders) {
        Code packed = other;
        const unsigned fewer = allocateLanes(program, packed);
        if (fewer < program.temporaries) {
          program.temporaries = fewer;
          byLanes = &other;
        }
      }
    if (byLanes) {
      code = *byLanes;
      allocateLanes(program, code);
    } else {
      allocateLinear(program, code);
    }
  }
  return removeSelfMoves(program, std::move(code));
}

}  // namespace Hlsl
}  // namespace Driver3D
