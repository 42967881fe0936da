// How the reference checks judge what a profile made of a program: drawn, refused for a true limit
// of the profile, or refused where it has room (a disagreement). A refusal is a limit only by a
// message of one table of true limits; for slots and temporaries, which also hang on how a program
// was compiled, only where the program's plain form (reference_plain.h) does not fit either. Any
// other refusal of a program the evaluator gives a value is a disagreement.
#pragma once

#include <array>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "hlsl/tests/reference_eval.h"
#include "hlsl/tests/reference_plain.h"
#include "hlsl/tests/reference_print.h"

namespace HlslReference {

enum class Profile { Vs11, Ps20, Ps14 };

struct ProfileInfo {
  Profile profile;
  const char* name;
};
inline const ProfileInfo (&profiles())[3] {
  static const ProfileInfo p[3] = {{Profile::Vs11, "vs_1_1"}, {Profile::Ps20, "ps_2_0"}, {Profile::Ps14, "ps_1_4"}};
  return p;
}

// The profiles' true limits, by the first line of the refusal: a refusal counts as a limit only
// with one of these messages, for the profiles it names. Slots and temporaries also hang on how
// the program was compiled, so they count only where the program's plain form does not fit either.
enum class LimitKind { Slots, Temporaries, Constants, Textures, Ps14 };
struct LimitMessage {
  LimitKind kind;
  unsigned profiles;  // bits of Profile
  const char* pattern;
};
constexpr unsigned kVs11 = 1, kPs20 = 2, kPs14 = 4, kEveryProfile = 7;
inline const std::vector<std::pair<LimitMessage, std::regex>>& limitMessages() {
  static const LimitMessage table[] = {
      {LimitKind::Slots, kEveryProfile,
       "^error X5608: Compiled shader code uses too many (arithmetic )?instruction slots"},
      {LimitKind::Slots, kEveryProfile, "^error X5608: program too long: more than [0-9]+ instructions once its loops"},
      {LimitKind::Temporaries, kEveryProfile, "^error X4510: maximum (vs_1_1|ps_2_0|ps_1_4) temp register index"},
      {LimitKind::Constants, kEveryProfile, "^error X4507: maximum (vs_1_1|ps_2_0|ps_1_4) constant register index"},
      {LimitKind::Constants, kPs14, "^error X4507: ps_1_4 constants must lie in \\[-1, 1\\]"},
      {LimitKind::Textures, kVs11,
       "^error X4532: cannot map expression to vs_1_1 instruction set \\(texture sampling\\)"},
      {LimitKind::Textures, kPs20, "^error X5500: Compiled shader code uses too many texture instruction slots"},
      {LimitKind::Textures, kPs20 | kPs14, "^error X5500: texture read dependency depth exceeds"},
      {LimitKind::Ps14, kPs14, "^error X4532: cannot map expression to ps_1_4 instruction set"},
      {LimitKind::Ps14, kPs14, "^error X4532: ps_1_4 cannot read"},
      {LimitKind::Ps14, kPs14, "^error X5500: (too many texture instructions in a ps_1_4 phase|ps_1_4 )"},
  };
  static const std::vector<std::pair<LimitMessage, std::regex>> compiled = [] {
    std::vector<std::pair<LimitMessage, std::regex>> r;
    for (const LimitMessage& m : table) r.push_back({m, std::regex(m.pattern)});
    return r;
  }();
  return compiled;
}

// The limit a refusal's first error names for the profile, or none.
inline const LimitMessage* limitOf(const std::string& firstError, const ProfileInfo& profile) {
  for (const auto& m : limitMessages())
    if ((m.first.profiles & (1u << unsigned(profile.profile))) && std::regex_search(firstError, m.second))
      return &m.first;
  return nullptr;
}

// What a profile made of a printed program: refused (`error`), or compiled and drawn (`value`).
struct Drawn {
  bool compiled = false;
  bool drawn = false;
  std::string error;
  std::array<float, 4> value{};
};

// Compiles a printed program for a profile and draws it.
using DrawFunction = std::function<Drawn(const Printed&, const ProfileInfo&)>;

inline const char* formName(int form) { return form ? "input" : "literal"; }

// The first error's text without its position: what a smaller program must still be refused with.
inline std::string firstError(const std::string& error) {
  const std::string line = error.substr(0, error.find('\n'));
  const size_t at = line.find("error ");
  return at == std::string::npos ? line : line.substr(at);
}

// A refusal's first error with its numbers as #, so that refusals of one kind count together.
inline std::string messageKey(const std::string& error) {
  static const std::regex number("\\b[0-9]+\\b");
  return std::regex_replace(firstError(error), number, "#");
}

// How a profile and constant form of a program ended: drawn, refused for a true limit of the
// profile, or refused where the profile has room (a disagreement).
enum class Verdict { Drawn, Limit, Refused };
struct Judged {
  Verdict verdict = Verdict::Refused;
  Drawn drawn;
  std::string judgement;  // a refusal's: why it is a limit, or why not
};

inline Judged judge(const DrawFunction& draw, const Program& program, const Outcome& outcome,
                    const ProfileInfo& profile, int form) {
  const ConstantForm cf = form ? ConstantForm::Input : ConstantForm::Literal;
  Judged j;
  j.drawn = draw(print(program, cf), profile);
  if (j.drawn.drawn) {
    j.verdict = Verdict::Drawn;
    return j;
  }
  if (j.drawn.compiled) {
    j.judgement = "disagreement: compiled, not drawn";
    return j;
  }
  const std::string error = firstError(j.drawn.error);
  // A quotient by 0 (or beyond the float range) on a path not taken folds to a constant no register
  // holds: the evaluator saw the path's value was not finite.
  const auto foldsUntakenNonFinite = [&](const std::string& e) {
    return outcome.untakenNotFinite && (e.find("folds to infinity") != std::string::npos ||
                                        e.find("division by zero has no value") != std::string::npos);
  };
  if (foldsUntakenNonFinite(error)) {
    j.verdict = Verdict::Limit;
    j.judgement = "limit: a non-finite value on a path not taken, folded";
    return j;
  }
  // An infinity computed from literals alone on the path taken: in the literal form the compiler
  // folds it to a constant no register holds, which the layer refuses (the input form computes it).
  if (cf == ConstantForm::Literal && outcome.constantInfinity && error.find("folds to infinity") != std::string::npos) {
    j.verdict = Verdict::Limit;
    j.judgement = "limit: an infinity computed from literals, folded";
    return j;
  }
  const LimitMessage* limit = limitOf(error, profile);
  if (!limit) {
    j.judgement = "disagreement: no limit";
    return j;
  }
  const bool size = limit->kind == LimitKind::Slots || limit->kind == LimitKind::Temporaries;
  if (!size || !hasPlainForm(program)) {
    j.verdict = Verdict::Limit;
    j.judgement = "limit";
    return j;
  }
  // Slots and temporaries: the program written the plain way must not fit either.
  const Drawn plain = draw(print(plainForm(program), cf), profile);
  if (plain.compiled) {
    j.judgement = "disagreement: its plain form fits";
    return j;
  }
  // The plain form computes every path: it folds the path not taken the program's flow skipped.
  if (foldsUntakenNonFinite(firstError(plain.error))) {
    j.verdict = Verdict::Limit;
    j.judgement = "limit: its plain form folds a non-finite value on a path not taken";
    return j;
  }
  if (!limitOf(firstError(plain.error), profile)) {
    j.judgement = "disagreement: its plain form is refused for no limit (" + messageKey(plain.error) + ")";
    return j;
  }
  j.verdict = Verdict::Limit;
  j.judgement = "limit: its plain form too";
  return j;
}

}  // namespace HlslReference
