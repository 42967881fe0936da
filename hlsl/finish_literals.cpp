// Pass 8, literal compaction and limit checks: only the literal components still read are kept
// (components nobody reads hold 0). Where the read components of the literal registers fit in
// fewer registers, they are packed again: the components an operand reads together keep their
// places, a component read alone moves to any free place (or to one holding its value), and the
// components of a register that one instruction reads stay in one register, so that no
// instruction reads more constant registers than before. The registers are numbered after the
// uniforms; then the program is checked against the profile's register, operation and slot limits.
#include "hlsl/translate_passes.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <cstring>

namespace Driver3D {
namespace Hlsl {

namespace {

unsigned lanesIn(unsigned mask) { return unsigned(std::bitset<4>(mask).count()); }

// The literal register an operand reads (its table index), or -1.
int literalIndex(const Program& prog, const Src& s) {
  return s.reg >= 0 && prog.file(s.reg) == RegFile::Literal ? prog.regs[size_t(s.reg)].index : -1;
}

// The components of literal register `index` that `in`'s operand `s` reads, as a mask.
unsigned componentsRead(const Instr& in, const Src& s) {
  unsigned m = 0;
  for (int p = 0; p < 4; ++p)
    if (in.readLanes() & (1u << p)) m |= 1u << s.swz[size_t(p)];
  return m;
}

// Packs the read components of the literal registers (`read`: a mask per register) into fewer
// registers when they fit; rewrites the operands and the table. False when no register is saved.
bool packReadComponents(Program& prog, Code& code, const std::vector<unsigned>& read) {
  const size_t count = prog.literals.size();
  // Components read together by one operand keep their places (pinned); the components one
  // instruction reads of a register form one group, which goes into one register.
  std::vector<unsigned> pinned(count, 0);
  std::vector<std::array<int, 4>> group(count);
  for (auto& g : group) g = {{0, 1, 2, 3}};
  auto root = [&](size_t r, int c) {
    while (group[r][size_t(c)] != c) c = group[r][size_t(c)];
    return c;
  };
  for (const Instr& in : code) {
    std::vector<std::pair<int, unsigned>> byRegister;  // literal register, components read
    for (const Src& s : in.srcs) {
      const int r = literalIndex(prog, s);
      if (r < 0) continue;
      const unsigned m = componentsRead(in, s);
      if (lanesIn(m) > 1 && !prog.profile.anySwizzle) pinned[size_t(r)] |= m;
      byRegister.push_back({r, m});
    }
    for (const auto& [r, m] : byRegister)
      for (const auto& [r2, m2] : byRegister) {
        if (r != r2) continue;
        const unsigned both = m | m2;
        int first = -1;
        for (int c = 0; c < 4; ++c)
          if (both & (1u << c)) {
            const int rc = root(size_t(r), c);
            if (first < 0)
              first = rc;
            else if (rc != first)
              group[size_t(r)][size_t(rc)] = first;
          }
      }
  }
  struct Group {
    size_t reg;
    unsigned fixed, free;
  };
  std::vector<Group> groups;
  size_t registersRead = 0;
  for (size_t r = 0; r < count; ++r) {
    if (!read[r]) continue;
    ++registersRead;
    for (int c = 0; c < 4; ++c) {
      if (!(read[r] & (1u << c)) || root(r, c) != c) continue;
      unsigned m = 0;
      for (int k = 0; k < 4; ++k)
        if ((read[r] & (1u << k)) && root(r, k) == c) m |= 1u << k;
      groups.push_back({r, m & pinned[r], m & ~pinned[r]});
    }
  }
  // First fit, the groups with pinned components first, larger before smaller.
  std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
    if (lanesIn(a.fixed) != lanesIn(b.fixed)) return lanesIn(a.fixed) > lanesIn(b.fixed);
    return lanesIn(a.fixed | a.free) > lanesIn(b.fixed | b.free);
  });
  std::vector<std::array<float, 4>> bins;
  std::vector<unsigned> taken;
  std::vector<std::array<std::pair<int, int>, 4>> place(count);  // (bin, component) of each read one
  for (const Group& g : groups) {
    const float* value = prog.literals[g.reg].data();
    // A component read alone goes where its value already is.
    if (!g.fixed && lanesIn(g.free) == 1) {
      const int c = __builtin_ctz(g.free);
      bool found = false;
      for (size_t b = 0; b < bins.size() && !found; ++b)
        for (int k = 0; k < 4 && !found; ++k)
          if ((taken[b] & (1u << k)) && std::memcmp(&bins[b][size_t(k)], &value[c], 4) == 0) {
            place[g.reg][size_t(c)] = {int(b), k};
            found = true;
          }
      if (found) continue;
    }
    size_t b = 0;
    while (b < bins.size() && ((taken[b] & g.fixed) || lanesIn(taken[b] | g.fixed) + lanesIn(g.free) > 4)) ++b;
    if (b == bins.size()) {
      bins.push_back({{0, 0, 0, 0}});
      taken.push_back(0);
    }
    for (int c = 0; c < 4; ++c) {
      if (!((g.fixed | g.free) & (1u << c))) continue;
      int k = c;
      if (g.free & (1u << c)) {
        k = 0;
        while (taken[b] & (1u << k) || (g.fixed & (1u << k))) ++k;
      }
      taken[b] |= 1u << k;
      bins[b][size_t(k)] = value[c];
      place[g.reg][size_t(c)] = {int(b), k};
    }
  }
  if (bins.size() >= registersRead) return false;
  std::vector<int> binReg(bins.size(), -1);
  for (Instr& in : code)
    for (Src& s : in.srcs) {
      const int r = literalIndex(prog, s);
      if (r < 0) continue;
      const unsigned m = componentsRead(in, s);
      const int b = place[size_t(r)][size_t(__builtin_ctz(m))].first;
      if (binReg[size_t(b)] < 0) {
        prog.regs.push_back(Reg{RegFile::Literal, b, false, {}, {}});
        binReg[size_t(b)] = int(prog.regs.size() - 1);
      }
      s.reg = binReg[size_t(b)];
      if (lanesIn(m) == 1) {
        s.swz.fill(uint8_t(place[size_t(r)][size_t(__builtin_ctz(m))].second));
      } else if (prog.profile.anySwizzle) {
        // Each read lane takes its component's new place; an unread one repeats the read lane
        // before it (the leading ones the first), as the selector writes them.
        int last = -1;
        for (int p = 0; p < 4; ++p)
          if (in.readLanes() & (1u << p)) {
            last = place[size_t(r)][s.swz[size_t(p)]].second;
            s.swz[size_t(p)] = uint8_t(last);
          } else if (last >= 0) {
            s.swz[size_t(p)] = uint8_t(last);
          }
        const int firstRead = __builtin_ctz(in.readLanes());
        for (int p = 0; p < firstRead; ++p) s.swz[size_t(p)] = s.swz[size_t(firstRead)];
      }
    }
  // The registers no longer read keep no index among the new ones.
  for (size_t i = 0; i < prog.regs.size(); ++i)
    if (prog.regs[i].file == RegFile::Literal && std::find(binReg.begin(), binReg.end(), int(i)) == binReg.end())
      prog.regs[i].index = -1;
  prog.literals = bins;
  return true;
}

}  // namespace

Code finishLiterals(Program& prog, Code code) {
  const ProfileTable& profile = prog.profile;
  const std::string name = profile.name;
  const size_t count = prog.literals.size();
  std::vector<bool> used(count, false);
  std::vector<unsigned> read(count, 0);  // components read, as a mask
  for (const Instr& in : code) {
    if (!profile.allows(in.op))
      fail("X4532", "cannot map expression to " + name + " instruction set (" + opName(in.op) + ")");
    for (const Src& s : in.srcs)
      if (prog.file(s.reg) == RegFile::Literal) {
        const size_t r = size_t(prog.regs[size_t(s.reg)].index);
        used[r] = true;
        for (int p = 0; p < 4; ++p)
          if (in.readLanes() & (1u << p)) read[r] |= 1u << s.swz[size_t(p)];
      }
  }
  for (size_t i = 0; i < count; ++i) {
    if (!used[i]) continue;
    for (unsigned c = 0; c < 4; ++c) {
      float& value = prog.literals[i][c];
      // Unread: nothing is written for it (which also keeps ps_1_4's in range).
      if (!(read[i] & (1u << c))) {
        value = 0.f;
        continue;
      }
      if (!std::isfinite(value))
        fail("X3000", "a constant folds to " + std::string(std::isnan(value) ? "NaN" : "infinity") +
                          ", which no constant register holds (an operation on constants leaves the float range)");
      if (profile.literalMagnitude > 0 && std::fabs(value) > profile.literalMagnitude)
        fail("X4507", name + " constants must lie in [-" + formatFloat(profile.literalMagnitude) + ", " +
                          formatFloat(profile.literalMagnitude) + "]: " + formatFloat(value));
    }
  }
  if (!packReadComponents(prog, code, read)) {
    // Literal registers keep their table index and take their new number.
    std::vector<int> map(count, -1);
    std::vector<std::array<float, 4>> kept;
    for (size_t i = 0; i < count; ++i)
      if (used[i]) {
        map[i] = int(kept.size());
        kept.push_back(prog.literals[i]);
      }
    prog.literals = kept;
    for (Reg& r : prog.regs)
      if (r.file == RegFile::Literal) r.index = map[size_t(r.index)];
  }
  const unsigned next = unsigned(prog.literals.size());
  prog.literalUsed.assign(next, 4);
  prog.literalShared.assign(next, false);

  if (prog.uniformRegisters + next > profile.constantRegisters)
    fail("X4507", "maximum " + name + " constant register index (" + std::to_string(profile.constantRegisters) +
                      ") exceeded - Try reducing number of constants referenced");
  if (prog.temporaries > profile.temporaries)
    fail("X4510", "maximum " + name + " temp register index (" + std::to_string(profile.temporaries) +
                      ") exceeded: the program needs " + std::to_string(prog.temporaries) + " temporaries");
  if (profile.phases > 1) return code;  // slots were counted per phase by the scheduler
  unsigned arith, tex;
  countSlots(prog, code, arith, tex);
  if (profile.pixel() && tex > profile.textureSlots)
    fail("X5500", "Compiled shader code uses too many texture instruction slots (" + std::to_string(tex) +
                      "). Max. allowed by the target (" + name + ") is " + std::to_string(profile.textureSlots) + ".");
  if (arith > profile.arithmeticSlots)
    fail("X5608", std::string("Compiled shader code uses too many ") + (profile.pixel() ? "arithmetic " : "") +
                      "instruction slots (" + std::to_string(arith) + "). Max. allowed by the target (" + name +
                      ") is " + std::to_string(profile.arithmeticSlots) + ".");
  return code;
}

}  // namespace Hlsl
}  // namespace Driver3D
