// Pass 5, scheduling. ps_1_4: texture instructions lead each phase; a texture read whose
// coordinate is computed (a dependent read) goes to the second phase with the arithmetic it needs
// in the first, as does a texkill of a computed value; each phase keeps the profile's texture and arithmetic slot
// limits. A texture read writes the register of its stage, so a stage read at a computed coordinate
// is read in the first phase only at texture coordinates, and at most once in the second.
// ps_2_0: chains of texture reads that depend on one another keep the profile's depth limit.
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <map>

namespace Driver3D {
namespace Hlsl {
namespace {

Code checkDependentReadDepth(const Program& prog, Code code) {
  const unsigned limit = prog.profile.dependentReadDepth;
  std::map<int, unsigned> depth;
  for (const Instr& in : code) {
    unsigned d = 0;
    for (const Src& src : in.srcs) d = std::max(d, depth[src.reg]);
    if (isTextureRead(in.op) && ++d > limit)
      fail("X5500", "texture read dependency depth exceeds the " + std::string(prog.profile.name) + " limit of " +
                        std::to_string(limit));
    depth[in.dst] = std::max(depth[in.dst], d);
  }
  return code;
}

Code schedulePhases(Program& prog, Code code) {
  const ProfileTable& profile = prog.profile;
  const size_t n = code.size();
  std::vector<bool> dependent(n, false), firstPhase(n, false);
  std::vector<int> needed;
  for (size_t i = 0; i < n; ++i)
    if ((isTextureRead(code[i].op) || code[i].op == Op::Texkill) && prog.isTemp(code[i].srcs[0].reg)) {
      dependent[i] = true;
      needed.push_back(code[i].srcs[0].reg);
    }
  for (size_t i = n; i-- > 0;) {
    const Instr& in = code[i];
    if (dependent[i] || std::find(needed.begin(), needed.end(), in.dst) == needed.end()) continue;
    firstPhase[i] = true;
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg)) needed.push_back(s.reg);
  }
  // What a clip (texkill) needs in the first phase: a value the first phase cannot compute is one
  // the target cannot test.
  std::vector<bool> forKill(n, false);
  std::vector<int> killNeeds;
  for (size_t i = n; i-- > 0;) {
    const Instr& in = code[i];
    if (in.op != Op::Texkill &&
        (in.dst < 0 || std::find(killNeeds.begin(), killNeeds.end(), in.dst) == killNeeds.end()))
      continue;
    forKill[i] = true;
    for (const Src& s : in.srcs)
      if (prog.isTemp(s.reg)) killNeeds.push_back(s.reg);
  }
  std::vector<size_t> alphaRestores;  // second-phase moves that put a copied read's alpha back first
  std::vector<int> restored;          // the copies whose alpha they put back
  const auto failKill = [&] {
    fail("X4532", "cannot map expression to ps_1_4 instruction set (clip of a value the first phase cannot compute)");
  };
  // What a dependent read and the first phase use must come from the first phase: a read whose
  // coordinate depends on another dependent read would need a third phase.
  for (size_t i = 0; i < n; ++i) {
    if (!firstPhase[i] && !dependent[i]) continue;
    for (const Src& s : code[i].srcs)
      for (size_t k = 0; k < i && prog.isTemp(s.reg); ++k)
        if (!firstPhase[k] && code[k].dst == s.reg) {
          if (forKill[i]) failKill();
          fail("X5500", "ps_1_4 cannot read a texture at a coordinate that depends on a dependent read");
        }
  }
  for (size_t i = 0; i < n; ++i)
    if (forKill[i] && firstPhase[i])
      for (const Src& s : code[i].srcs)
        if (prog.file(s.reg) == RegFile::Input) failKill();
  const bool twoPhases = std::find(dependent.begin(), dependent.end(), true) != dependent.end();
  // A texture read writes the register of its stage, so a stage the second phase reads at a
  // computed coordinate holds no other value there: its reads at texture coordinates go to the
  // first phase.
  const auto stageOf = [&](const Instr& in) { return prog.regs[size_t(in.srcs[1].reg)].index; };
  std::vector<int> dependentStages;
  int twiceComputed = -1;  // a stage read at two computed coordinates, refused after the slot limits
  for (size_t i = 0; i < n; ++i) {
    if (!dependent[i] || !isTextureRead(code[i].op)) continue;
    if (std::find(dependentStages.begin(), dependentStages.end(), stageOf(code[i])) != dependentStages.end())
      twiceComputed = stageOf(code[i]);
    dependentStages.push_back(stageOf(code[i]));
  }
  if (twiceComputed >= 0) dependentStages.clear();
  const auto readAgainLater = [&](const Instr& in) {
    return std::find(dependentStages.begin(), dependentStages.end(), stageOf(in)) != dependentStages.end();
  };
  for (size_t i = 0; i < n; ++i)
    if (!dependent[i] && isTextureRead(code[i].op) && readAgainLater(code[i])) firstPhase[i] = true;
  if (twoPhases) {
    // A first-phase read of a texture coordinate register whose result the second phase's
    // arithmetic also uses is read again there (registers lose their alpha between the phases).
    // A dependent read takes its coordinate from the first-phase result itself: the second phase's
    // texture instructions run in order, so it reads that register before the read again. A stage
    // the second phase reads at a computed coordinate cannot be read again: the first phase copies
    // the result instead.
    for (size_t i = 0; i < n; ++i) {
      if (!firstPhase[i] || !isTextureRead(code[i].op) || prog.isTemp(code[i].srcs[0].reg)) continue;
      const int from = code[i].dst;
      auto readsAgain = [&](size_t k) { return !firstPhase[k] && !dependent[k]; };
      bool used = false;
      for (size_t k = 0; k < n; ++k)
        if (readsAgain(k))
          for (const Src& src : code[k].srcs) used = used || src.reg == from;
      if (!used) continue;
      const int to = prog.newTemp();
      for (size_t k = 0; k < n; ++k)
        if (readsAgain(k))
          for (Src& src : code[k].srcs)
            if (src.reg == from) src.reg = to;
      if (readAgainLater(code[i])) {
        code.push_back(Instr{Op::Mov, to, 0xF, false, {Src{from}}});
        firstPhase.push_back(true);
        dependent.push_back(false);
        // Its alpha, where the second phase reads it, crosses the phases in the colour lanes of
        // another register and is put back before the second phase's arithmetic.
        bool alpha = false;
        for (size_t k = 0; k < n; ++k)
          if (readsAgain(k))
            for (const Src& src : code[k].srcs)
              for (int p = 0; p < 4; ++p)
                alpha = alpha || (src.reg == to && (code[k].readLanes() & (1u << p)) && src.swz[size_t(p)] == 3);
        if (!alpha) continue;
        const int carrier = prog.newTemp();
        Src w{from};
        w.swz.fill(3);
        code.push_back(Instr{Op::Mov, carrier, 0xF, false, {w}});
        firstPhase.push_back(true);
        dependent.push_back(false);
        Src b{carrier};
        b.swz.fill(2);
        code.push_back(Instr{Op::Mov, to, 0x8, false, {b}});
        firstPhase.push_back(false);
        dependent.push_back(false);
        alphaRestores.push_back(code.size() - 1);
        restored.push_back(to);
        continue;
      }
      Instr again = code[i];
      again.dst = to;
      code.push_back(again);
      firstPhase.push_back(false);
      dependent.push_back(false);
    }
  }

  // Slots of each phase, counted with the profile's costs.
  unsigned texSlots[2] = {0, 0};
  unsigned arithSlots[2] = {0, 0};
  for (size_t i = 0; i < code.size(); ++i) {
    const size_t phase = firstPhase[i] ? 0 : 1;
    const unsigned cost = profile.slots(code[i].op);
    if (isTextureOp(code[i].op))
      texSlots[phase] += cost;
    else
      arithSlots[phase] += cost;
  }
  for (size_t p = 0; p < 2; ++p) {
    if (texSlots[p] > profile.textureSlots)
      fail("X5500", "too many texture instructions in a ps_1_4 phase (" + std::to_string(texSlots[p]) + ", at most " +
                        std::to_string(profile.textureSlots) + ")");
    if (arithSlots[p] > profile.arithmeticSlots)
      fail("X5608", "Compiled shader code uses too many arithmetic instruction slots in a ps_1_4 phase (" +
                        std::to_string(arithSlots[p]) + "). Max. allowed by the target (ps_1_4) is " +
                        std::to_string(profile.arithmeticSlots) + ".");
  }
  if (twiceComputed >= 0)
    fail("X5500", "ps_1_4 reads texture stage " + std::to_string(twiceComputed) +
                      " at two computed coordinates (its register holds one read in a phase)");

  Code order;
  const auto isRestore = [&](size_t i) {
    return std::find(alphaRestores.begin(), alphaRestores.end(), i) != alphaRestores.end();
  };
  auto take = [&](bool phase1, bool tex) {
    for (size_t i = 0; i < code.size(); ++i)
      if (firstPhase[i] == phase1 && isTextureOp(code[i].op) == tex && !isRestore(i)) order.push_back(code[i]);
  };
  std::vector<int> firstPhaseRegs;
  if (twoPhases) {
    take(true, true);
    take(true, false);
    for (const Instr& in : order) {
      for (const Src& s : in.srcs)
        if (prog.file(s.reg) == RegFile::Input) fail("X5500", "ps_1_4 reads colour registers only in the second phase");
      if (prog.isTemp(in.dst)) firstPhaseRegs.push_back(in.dst);
    }
    order.push_back(Instr{Op::Phase, -1, 0, false, {}});
  }
  const size_t phaseTwo = order.size();
  // A second-phase read writes its stage's register, so it follows the second-phase instructions
  // whose operand is that stage's first-phase read (texld r1, r0 before texld r0, r2).
  std::vector<size_t> texTwo;
  for (size_t i = 0; i < code.size(); ++i)
    if (!firstPhase[i] && isTextureOp(code[i].op) && !isRestore(i)) texTwo.push_back(i);
  const auto readsStageOf = [&](size_t reader, size_t writer) {
    if (!isTextureRead(code[writer].op) || !prog.isTemp(code[reader].srcs[0].reg)) return false;
    for (size_t k = 0; k < code.size(); ++k)
      if (firstPhase[k] && isTextureRead(code[k].op) && code[k].dst == code[reader].srcs[0].reg &&
          stageOf(code[k]) == stageOf(code[writer]))
        return true;
    return false;
  };
  while (!texTwo.empty()) {
    size_t pick = 0;
    const auto waits = [&](size_t writer) {
      for (size_t other : texTwo)
        if (other != writer && readsStageOf(other, writer)) return true;
      return false;
    };
    while (pick < texTwo.size() && waits(texTwo[pick])) ++pick;
    if (pick == texTwo.size()) pick = 0;  // reads that wait on each other: the allocation refuses them
    order.push_back(code[texTwo[pick]]);
    texTwo.erase(texTwo.begin() + long(pick));
  }
  for (size_t i : alphaRestores) order.push_back(code[i]);
  take(false, false);
  // The alpha of first-phase results does not reach the second phase.
  for (size_t i = phaseTwo; i < order.size(); ++i) {
    const Instr& in = order[i];
    if (isTextureOp(in.op)) continue;
    for (const Src& s : in.srcs) {
      if (std::find(firstPhaseRegs.begin(), firstPhaseRegs.end(), s.reg) == firstPhaseRegs.end()) continue;
      for (int p = 0; p < 4; ++p)
        if ((in.readLanes() & (1u << p)) && s.swz[size_t(p)] == 3 &&
            std::find(restored.begin(), restored.end(), s.reg) == restored.end())
          fail("X5500", "ps_1_4 loses the alpha of first-phase results");
    }
  }
  return order;
}

}  // namespace

Code schedule(Program& program, Code code) {
  if (program.profile.phases > 1) return schedulePhases(program, std::move(code));
  if (program.profile.dependentReadDepth > 0) return checkDependentReadDepth(program, std::move(code));
  return code;
}

}  // namespace Hlsl
}  // namespace Driver3D
