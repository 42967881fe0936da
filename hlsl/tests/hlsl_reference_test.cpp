// The reference evaluator's rules on hand-built trees (integer division and remainders toward
// zero, real remainders with the dividend's sign, conversions truncated, bools as 0 or 1,
// products of vectors and matrices, comparisons per component), the programs it refuses, and the
// generator's seeds and forms.
#include "hlsl/tests/reference_eval.h"
#include "hlsl/tests/reference_generator.h"
#include "hlsl/tests/reference_judge.h"
#include "hlsl/tests/reference_plain.h"
#include "hlsl/tests/reference_print.h"
#include "hlsl/tests/reference_reduce.h"

#include "hlsl/hlsl_compiler.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <regex>
#include <set>

using namespace HlslReference;

namespace {

Expr constant(Type t, std::vector<float> v) {
  Expr e;
  e.op = Op::Const;
  e.type = t;
  e.values = std::move(v);
  return e;
}
Expr scalar(Base b, float v) { return constant(scalarOf(b), {v}); }

Expr node(Op op, Type t, std::vector<Expr> kids, const char* name = "") {
  Expr e;
  e.op = op;
  e.type = t;
  e.kids = std::move(kids);
  e.name = name;
  return e;
}

// The program's input `index` (inputValues(), then the pixel and vertex inputs).
Expr input(unsigned index, Type t) {
  Expr e;
  e.op = Op::Input;
  e.index = index;
  e.type = t;
  return e;
}

// The value of `e` stored into a local of `type`, read back as float4 of its first components.
Outcome valueAs(const Expr& e, Type type) {
  Program p;
  Stmt d;
  d.kind = StmtKind::Declare;
  d.name = "v";
  d.type = type;
  d.value = e;
  p.body.push_back(d);
  p.result = node(Op::Construct, vectorOf(Base::Float, 4), {});
  for (unsigned i = 0; i < 4; ++i) {
    Expr v;
    v.op = Op::Var;
    v.name = "v";
    v.type = type;
    Expr c = type.isScalar() ? v : node(Op::Element, scalarOf(type.base), {v});
    c.index = i % type.count();
    p.result.kids.push_back(c);
  }
  return evaluate(p);
}
Outcome value(const Expr& e) { return valueAs(e, e.type); }

TEST(HlslReference, ScalarRules) {
  const Type i = scalarOf(Base::Int), u = scalarOf(Base::Uint), f = scalarOf(Base::Float);
  struct Case {
    const char* what;
    Expr e;
    Type stored;
    float expected;
  };
  const Case cases[] = {
      {"7 / 2", node(Op::Div, i, {scalar(Base::Int, 7), scalar(Base::Int, 2)}), i, 3},
      {"-7 / 2", node(Op::Div, i, {scalar(Base::Int, -7), scalar(Base::Int, 2)}), i, -3},
      {"-7 % 3", node(Op::Mod, i, {scalar(Base::Int, -7), scalar(Base::Int, 3)}), i, -1},
      {"7 % -3", node(Op::Mod, i, {scalar(Base::Int, 7), scalar(Base::Int, -3)}), i, 1},
      {"7u / 2u", node(Op::Div, u, {scalar(Base::Uint, 7), scalar(Base::Uint, 2)}), u, 3},
      {"(float)7 / 2", node(Op::Div, f, {node(Op::Cast, f, {scalar(Base::Int, 7)}), scalar(Base::Int, 2)}), f, 3.5f},
      {"-7.5 % 2", node(Op::Mod, f, {scalar(Base::Float, -7.5f), scalar(Base::Float, 2)}), f, -1.5f},
      {"fmod(7.5, -2)", node(Op::Intrinsic, f, {scalar(Base::Float, 7.5f), scalar(Base::Float, -2)}, "fmod"), f, 1.5f},
      {"(int)-2.75", node(Op::Cast, i, {scalar(Base::Float, -2.75f)}), i, -2},
      {"int v = 2.75", scalar(Base::Float, 2.75f), i, 2},
      {"true + 1.5", node(Op::Add, f, {scalar(Base::Bool, 1), scalar(Base::Float, 1.5f)}), f, 2.5f},
      {"bool v = -0.5", scalar(Base::Float, -0.5f), scalarOf(Base::Bool), 1},
      {"frac(-1.25)", node(Op::Intrinsic, f, {scalar(Base::Float, -1.25f)}, "frac"), f, 0.75f},
      {"floor(-1.25)", node(Op::Intrinsic, f, {scalar(Base::Float, -1.25f)}, "floor"), f, -2},
      {"lerp(1, 3, 0.25)",
       node(Op::Intrinsic, f, {scalar(Base::Float, 1), scalar(Base::Float, 3), scalar(Base::Float, 0.25f)}, "lerp"), f,
       1.5f},
      {"saturate(1.5)", node(Op::Intrinsic, f, {scalar(Base::Float, 1.5f)}, "saturate"), f, 1},
      // half computes as float32: 1 + 2^-12 keeps its last bit.
      {"(half)1 + (half)2^-12",
       node(Op::Add, scalarOf(Base::Half), {scalar(Base::Half, 1), scalar(Base::Half, 1.f / 4096)}),
       scalarOf(Base::Half), 1 + 1.f / 4096},
      {"ceil(-1.25)", node(Op::Intrinsic, f, {scalar(Base::Float, -1.25f)}, "ceil"), f, -1},
      {"sign(-0.5)", node(Op::Intrinsic, i, {scalar(Base::Float, -0.5f)}, "sign"), i, -1},
      {"clamp(3, -1, 2)",
       node(Op::Intrinsic, i, {scalar(Base::Int, 3), scalar(Base::Int, -1), scalar(Base::Int, 2)}, "clamp"), i, 2},
      {"ldexp(0.75, 2)", node(Op::Intrinsic, f, {scalar(Base::Float, 0.75f), scalar(Base::Float, 2)}, "ldexp"), f, 3},
      // A float2 and a float3 combine as float2s.
      {"float2(1, 2) + float3(3, 4, 5)",
       node(Op::Add, vectorOf(Base::Float, 2),
            {constant(vectorOf(Base::Float, 2), {1, 2}), constant(vectorOf(Base::Float, 3), {3, 4, 5})}),
       vectorOf(Base::Float, 2), 4},
  };
  for (const Case& c : cases) {
    const Outcome o = valueAs(c.e, c.stored);
    ASSERT_TRUE(o.ok) << c.what << ": " << o.why;
    EXPECT_EQ(o.value[0], c.expected) << c.what;
  }
}

Expr var(const char* name, Type t) {
  Expr e;
  e.op = Op::Var;
  e.type = t;
  e.name = name;
  return e;
}
Stmt assign(Expr target, Op op, Expr value) {
  Stmt s;
  s.kind = StmtKind::Assign;
  s.target = std::move(target);
  s.op = op;
  s.value = std::move(value);
  return s;
}
Stmt control(StmtKind kind, Expr condition, std::vector<Stmt> body, std::vector<Stmt> orElse = {}) {
  Stmt s;
  s.kind = kind;
  s.value = std::move(condition);
  s.body = std::move(body);
  s.orElse = std::move(orElse);
  return s;
}

// Statements: `float v = 0;` then `body`; the value is v (or what a return gave).
Outcome run(std::vector<Stmt> body, std::vector<Helper> helpers = {}) {
  Program p;
  Stmt d;
  d.kind = StmtKind::Declare;
  d.name = "v";
  d.type = scalarOf(Base::Float);
  d.value = scalar(Base::Float, 0);
  p.body.push_back(d);
  p.body.insert(p.body.end(), body.begin(), body.end());
  p.helpers = std::move(helpers);
  p.result = node(Op::Construct, vectorOf(Base::Float, 4), {});
  for (int k = 0; k < 4; ++k) p.result.kids.push_back(var("v", scalarOf(Base::Float)));
  return evaluate(p);
}

TEST(HlslReference, StatementRules) {
  const Type f = scalarOf(Base::Float), i = scalarOf(Base::Int), b = scalarOf(Base::Bool);
  const Expr v = var("v", f), j = var("j", i);
  auto loop = [&](StmtKind kind, unsigned count, std::vector<Stmt> body) {
    Stmt s = control(kind, {}, std::move(body));
    s.name = "j";
    s.count = count;
    return s;
  };
  auto when = [&](Op compare, float n, Stmt then) {
    return control(StmtKind::If, node(compare, b, {j, scalar(Base::Int, n)}), {std::move(then)});
  };
  Stmt leave, skip, early, step;
  leave.kind = StmtKind::Break;
  skip.kind = StmtKind::Continue;
  early.kind = StmtKind::Return;
  early.value = node(Op::Construct, vectorOf(Base::Float, 4), {v, v, v, scalar(Base::Float, 9)});
  step.kind = StmtKind::Step;
  step.target = v;
  step.op = Op::Sub;
  const Stmt addJ = assign(v, Op::Add, j);
  Helper out{"h", f, {{"p0", f}, {"p1", f}}, node(Op::Mul, f, {var("p1", f), scalar(Base::Float, 2)}), HelperKind::Out};
  Helper inout = out;
  inout.kind = HelperKind::InOut;
  inout.op = Op::Add;
  Stmt callOut;
  callOut.kind = StmtKind::CallOut;
  callOut.name = "h";
  callOut.target = v;
  callOut.value = scalar(Base::Float, 1.5f);
  // switch (selector) over cases of (label, added to v, left by break); label -1 is default.
  auto switchOf = [&](float selector, std::vector<std::array<int, 3>> cases) {
    Stmt s = control(StmtKind::Switch, scalar(Base::Int, selector), {});
    for (const auto& c : cases) {
      Stmt k = control(StmtKind::Case, {}, {assign(v, Op::Add, scalar(Base::Float, float(c[1])))});
      k.isDefault = c[0] < 0;
      k.count = unsigned(std::max(c[0], 0));
      if (c[2]) k.body.push_back(leave);
      s.body.push_back(k);
    }
    return s;
  };
  Stmt stepJ;
  stepJ.kind = StmtKind::Step;
  stepJ.target = j;
  stepJ.op = Op::Add;
  Stmt selfStepped = loop(StmtKind::While, 3, {addJ, stepJ, addJ});
  selfStepped.stepsInBody = true;
  Stmt selfSteppedDo = loop(StmtKind::Do, 2, {stepJ, when(Op::Eq, 1, skip), addJ});
  selfSteppedDo.stepsInBody = true;
  struct Case {
    const char* what;
    Outcome o;
    std::array<float, 4> expected;
  };
  const Case cases[] = {
      {"for j < 3: v += j", run({loop(StmtKind::Loop, 3, {addJ})}), {3, 3, 3, 3}},
      {"while j < 3: ++j, v += j", run({loop(StmtKind::While, 3, {addJ})}), {6, 6, 6, 6}},
      {"do ++j, v += j while j < 2", run({loop(StmtKind::Do, 2, {addJ})}), {3, 3, 3, 3}},
      {"for j < 4: continue at 1, v += j", run({loop(StmtKind::Loop, 4, {when(Op::Eq, 1, skip), addJ})}), {5, 5, 5, 5}},
      {"do: break at 2 after v += j", run({loop(StmtKind::Do, 4, {addJ, when(Op::Eq, 2, leave)})}), {3, 3, 3, 3}},
      {"while: continue skips no step", run({loop(StmtKind::While, 3, {when(Op::Lt, 3, skip), addJ})}), {3, 3, 3, 3}},
      {"for: return at 2 after v += j", run({loop(StmtKind::Loop, 4, {addJ, when(Op::Eq, 2, early)})}), {3, 3, 3, 9}},
      {"if/else on 1 < 0",
       run({control(StmtKind::If, node(Op::Lt, b, {scalar(Base::Int, 1), scalar(Base::Int, 0)}),
                    {assign(v, Op::Const, scalar(Base::Float, 1))}, {assign(v, Op::Const, scalar(Base::Float, 2))})}),
       {2, 2, 2, 2}},
      {"--v", run({step}), {-1, -1, -1, -1}},
      {"out: p0 = p1 * 2", run({assign(v, Op::Const, scalar(Base::Float, 5)), callOut}, {out}), {3, 3, 3, 3}},
      {"inout: p0 += p1 * 2", run({assign(v, Op::Const, scalar(Base::Float, 5)), callOut}, {inout}), {8, 8, 8, 8}},
      {"switch (2): case 1 +1, case 2 +2 falls into case 3 +4 break, default +8",
       run({switchOf(2, {{1, 1, 0}, {2, 2, 0}, {3, 4, 1}, {-1, 8, 0}})}),
       {6, 6, 6, 6}},
      {"switch (7): default +8 falls into case 1 +1 break, case 2 +2",
       run({switchOf(7, {{-1, 8, 0}, {1, 1, 1}, {2, 2, 1}})}),
       {9, 9, 9, 9}},
      {"switch (7) without default", run({switchOf(7, {{1, 1, 1}, {2, 2, 0}})}), {0, 0, 0, 0}},
      {"for j < 3: switch (1) { case 1: +1 break } leaves the switch only",
       run({loop(StmtKind::Loop, 3, {switchOf(1, {{1, 1, 1}})})}),
       {3, 3, 3, 3}},
      {"for j < 3: v += j; break", run({loop(StmtKind::Loop, 3, {addJ, leave})}), {0, 0, 0, 0}},
      {"while j < 3: v += j, ++j, v += j", run({selfStepped}), {9, 9, 9, 9}},
      {"do ++j, continue at 1, v += j while j < 2", run({selfSteppedDo}), {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(c.o.ok) << c.what << ": " << c.o.why;
    EXPECT_EQ(c.expected, c.o.value) << c.what;
    EXPECT_FALSE(c.o.untakenNotFinite) << c.what;
  }
  // A quotient by 0 on a path the run does not take (an arm, what follows a return) has a value,
  // and is marked: vs_1_1 computes that path too and must keep it out; a refusal there is none.
  const Expr zero = scalar(Base::Float, 0), never = node(Op::Lt, b, {scalar(Base::Int, 1), scalar(Base::Int, 0)});
  const Expr always = node(Op::Lt, b, {scalar(Base::Int, 0), scalar(Base::Int, 1)});
  // An infinity there other than a quotient by 0 (an overflow) leaves no vs_1_1 value: the
  // compiler guards only the quotient.
  const Expr huge = scalar(Base::Float, 1e30f), oneLess = node(Op::Sub, i, {scalar(Base::Int, 1), j});
  const struct {
    const char* what;
    Outcome o;
    bool untakenNotFinite;
    bool untakenInfinity;
  } paths[] = {
      {"if (1 < 0) v /= 0", run({control(StmtKind::If, never, {assign(v, Op::Div, zero)})}), true, false},
      {"if (0 < 1) return; v /= 0", run({control(StmtKind::If, always, {early}), assign(v, Op::Div, zero)}), true,
       false},
      {"if (1 < 0) v = 1 / 0.125",
       run({control(StmtKind::If, never,
                    {assign(v, Op::Const, node(Op::Div, f, {scalar(Base::Float, 1), scalar(Base::Float, 0.125f)}))})}),
       false, false},
      {"for j < 2: if (j == 5) v /= j - j",
       run({loop(StmtKind::Loop, 2, {when(Op::Eq, 5, assign(v, Op::Div, node(Op::Sub, i, {j, j})))})}), true, false},
      {"if (1 < 0) v = 1e30 * 1e30",
       run({control(StmtKind::If, never, {assign(v, Op::Const, node(Op::Mul, f, {huge, huge}))})}), true, true},
      // The steps after a loop's run-time exit are computed with what the steps before left; an
      // exit outside any arm is taken on every way.
      {"for j < 2: if (0 < 1) return; v /= 1 - j",
       run({loop(StmtKind::Loop, 2, {control(StmtKind::If, always, {early}), assign(v, Op::Div, oneLess)})}), true,
       false},
      {"for j < 2: if (0 < 1) break; v /= 1 - j",
       run({loop(StmtKind::Loop, 2, {control(StmtKind::If, always, {leave}), assign(v, Op::Div, oneLess)})}), true,
       false},
      {"for j < 2: v /= 1 - j; break", run({loop(StmtKind::Loop, 2, {assign(v, Op::Div, oneLess), leave})}), false,
       false},
  };
  for (const auto& c : paths) {
    ASSERT_TRUE(c.o.ok) << c.what << ": " << c.o.why;
    EXPECT_EQ(c.untakenNotFinite, c.o.untakenNotFinite) << c.what;
    EXPECT_EQ(c.untakenInfinity, c.o.untakenInfinity) << c.what;
  }
  // A path not taken that is no program (a reduction's candidate) leaves later programs refused as
  // before.
  Stmt unknown = assign(var("w", f), Op::Const, zero);
  EXPECT_FALSE(run({control(StmtKind::If, never, {unknown})}).ok);
  const Outcome negative = value(node(Op::Cast, scalarOf(Base::Uint), {scalar(Base::Float, -1)}));
  EXPECT_EQ("negative uint", negative.why);
}

// Refusals judged on a planted compiler: a limit only by the table's message for the profile, and
// slots or temporaries only where the plain form does not fit either; any other refusal is a
// disagreement.
TEST(HlslReference, RefusalJudgements) {
  const Type f = scalarOf(Base::Float), i = scalarOf(Base::Int), b = scalarOf(Base::Bool);
  Stmt leave;
  leave.kind = StmtKind::Break;
  // for (j < 2) { if (j == 1) break; v += 1; } and v = 1.
  Stmt loop = control(StmtKind::Loop, {},
                      {control(StmtKind::If, node(Op::Eq, b, {var("j", i), scalar(Base::Int, 1)}), {leave}),
                       assign(var("v", f), Op::Add, scalar(Base::Float, 1))});
  loop.name = "j";
  loop.count = 2;
  const std::vector<Stmt> exits = {loop}, plain = {assign(var("v", f), Op::Const, scalar(Base::Float, 1))};
  const char* const slots =
      "memory(3,1): error X5608: Compiled shader code uses too many instruction slots (140). "
      "Max. allowed by the target (vs_1_1) is 128.";
  const char* const temporaries =
      "memory(3,1): error X4510: maximum vs_1_1 temp register index (12) exceeded: the program needs 13 temporaries";
  const struct {
    const char* what;
    const char* error;
    bool exits;
    const char* plainError;  // the plain form's refusal, or null: it compiles
    Profile profile;
    bool untakenNotFinite;
    Verdict verdict;
    const char* judgement;
  } cases[] = {
      {"slots of a blown-up break", slots, true, nullptr, Profile::Vs11, false, Verdict::Refused,
       "disagreement: its plain form fits"},
      {"slots, the plain form's too", slots, true, temporaries, Profile::Vs11, false, Verdict::Limit,
       "limit: its plain form too"},
      {"slots, the plain form refused for no limit", slots, true, "error X3000: internal error: x", Profile::Vs11,
       false, Verdict::Refused,
       "disagreement: its plain form is refused for no limit (error X3000: internal error: x)"},
      {"slots of a program without exits", slots, false, nullptr, Profile::Vs11, false, Verdict::Limit, "limit"},
      {"temporaries of a blown-up break", temporaries, true, nullptr, Profile::Vs11, false, Verdict::Refused,
       "disagreement: its plain form fits"},
      {"a loop that does not end",
       "memory(3,1): error X3511: unable to unroll loop, loop does not appear to terminate in a timely manner (1024 "
       "iterations)",
       true, nullptr, Profile::Ps20, false, Verdict::Refused, "disagreement: no limit"},
      {"an internal error", "memory(3,1): error X3000: internal error: SPIR-V value %12 is not supported", false,
       nullptr, Profile::Ps20, false, Verdict::Refused, "disagreement: no limit"},
      {"ps_1_4's literal range on ps_1_4", "memory(3,1): error X4507: ps_1_4 constants must lie in [-1, 1]: 2", false,
       nullptr, Profile::Ps14, false, Verdict::Limit, "limit"},
      {"ps_1_4's literal range on ps_2_0", "memory(3,1): error X4507: ps_1_4 constants must lie in [-1, 1]: 2", false,
       nullptr, Profile::Ps20, false, Verdict::Refused, "disagreement: no limit"},
      {"ps_1_4's division", "memory(3,1): error X4532: cannot map expression to ps_1_4 instruction set (division)",
       false, nullptr, Profile::Ps14, false, Verdict::Limit, "limit"},
      {"a folded quotient by 0 on a path not taken",
       "memory(3,1): error X3000: a constant folds to infinity or NaN, which no constant register holds", false,
       nullptr, Profile::Ps20, true, Verdict::Limit, "limit: a non-finite value on a path not taken, folded"},
      {"a folded quotient beyond the float range on a path not taken",
       "memory(3,1): error X3000: a constant folds to infinity, which no constant register holds (an operation on "
       "constants leaves the float range)",
       false, nullptr, Profile::Ps20, true, Verdict::Limit, "limit: a non-finite value on a path not taken, folded"},
      {"slots, the plain form folding a quotient by 0 on a path not taken", slots, true,
       "error X3000: an integer division by zero has no value, which no constant register holds", Profile::Vs11, true,
       Verdict::Limit, "limit: its plain form folds a non-finite value on a path not taken"},
      {"slots, the plain form folding a quotient by 0 the evaluator does not see", slots, true,
       "error X3000: an integer division by zero has no value, which no constant register holds", Profile::Vs11, false,
       Verdict::Refused,
       "disagreement: its plain form is refused for no limit (error X3000: an integer division by zero has no value, "
       "which no constant register holds)"},
      {"a folded infinity the evaluator does not see",
       "memory(3,1): error X3000: a constant folds to infinity or NaN, which no constant register holds", false,
       nullptr, Profile::Ps20, false, Verdict::Refused, "disagreement: no limit"},
  };
  // float v = 0; `body`; returns v in every component.
  const auto programOf = [&](const std::vector<Stmt>& body) {
    Program p;
    Stmt d;
    d.kind = StmtKind::Declare;
    d.name = "v";
    d.type = f;
    d.value = scalar(Base::Float, 0);
    p.body = {d};
    p.body.insert(p.body.end(), body.begin(), body.end());
    p.result = node(Op::Construct, vectorOf(Base::Float, 4), {var("v", f), var("v", f), var("v", f), var("v", f)});
    return p;
  };
  for (const auto& c : cases) {
    const Program p = programOf(c.exits ? exits : plain);
    Outcome o = evaluate(p);
    ASSERT_TRUE(o.ok) << c.what;
    o.untakenNotFinite = c.untakenNotFinite;
    // The planted compiler refuses the program; its plain form (no `break`) as plainError says.
    const DrawFunction draw = [&](const Printed& printed, const ProfileInfo&) {
      Drawn r;
      const bool original = !c.exits || printed.source.find("break;") != std::string::npos;
      r.error = original ? c.error : c.plainError ? c.plainError : "";
      r.compiled = r.drawn = r.error.empty();
      return r;
    };
    for (int form = 0; form < 2; ++form) {
      const Judged j = judge(draw, p, o, profiles()[size_t(c.profile)], form);
      EXPECT_EQ(c.verdict, j.verdict) << c.what;
      EXPECT_EQ(c.judgement, j.judgement) << c.what;
    }
  }
  // An infinity computed from literals on the path taken: the literal form's fold refused is the
  // layer's rule; the input form must draw, and without the evaluator's note neither is a limit.
  {
    const Program p = programOf(plain);
    const DrawFunction folds = [](const Printed&, const ProfileInfo&) {
      Drawn r;
      r.error = "memory(3,1): error X3000: a constant folds to infinity or NaN, which no constant register holds";
      return r;
    };
    for (const bool noted : {true, false}) {
      Outcome o = evaluate(p);
      ASSERT_TRUE(o.ok);
      o.constantInfinity = noted;
      const Judged literal = judge(folds, p, o, profiles()[size_t(Profile::Ps20)], 0);
      const Judged inputs = judge(folds, p, o, profiles()[size_t(Profile::Ps20)], 1);
      EXPECT_EQ(noted ? Verdict::Limit : Verdict::Refused, literal.verdict) << noted;
      EXPECT_EQ(noted ? "limit: an infinity computed from literals, folded" : "disagreement: no limit",
                literal.judgement);
      EXPECT_EQ(Verdict::Refused, inputs.verdict) << noted;
    }
  }
  EXPECT_EQ(
      "error X5608: Compiled shader code uses too many instruction slots (#). Max. allowed by the target "
      "(vs_1_1) is #.",
      messageKey(slots));
}

TEST(HlslReference, VectorsAndMatrices) {
  const Type f2 = vectorOf(Base::Float, 2), m22 = matrixOf(Base::Float, 2, 2);
  const Expr v = constant(f2, {1, 2}), m = constant(m22, {1, 2, 3, 4});
  // A vector is a row on the left of a matrix and a column on its right.
  Outcome o = value(node(Op::Intrinsic, f2, {v, m}, "mul"));
  EXPECT_EQ((std::array<float, 4>{7, 10, 7, 10}), o.value);
  o = value(node(Op::Intrinsic, f2, {m, v}, "mul"));
  EXPECT_EQ((std::array<float, 4>{5, 11, 5, 11}), o.value);
  // Comparisons per component give bools; a scalar condition selects whole values.
  const Type b2 = vectorOf(Base::Bool, 2);
  o = value(node(Op::Lt, b2, {constant(f2, {1, 3}), constant(f2, {2, 2})}));
  EXPECT_EQ((std::array<float, 4>{1, 0, 1, 0}), o.value);
  o = value(node(Op::Select, f2, {constant(b2, {0, 1}), v, scalar(Base::Float, 5)}));
  EXPECT_EQ((std::array<float, 4>{5, 2, 5, 2}), o.value);
  // A float matrix stored into an int matrix: each element truncated (read here element by element).
  o = valueAs(constant(m22, {2.5f, -2.5f, 0.75f, 7}), matrixOf(Base::Int, 2, 2));
  EXPECT_EQ((std::array<float, 4>{2, -2, 0, 7}), o.value);
}

TEST(HlslReference, ProgramsWithoutAValue) {
  const Type i = scalarOf(Base::Int), u = scalarOf(Base::Uint), f = scalarOf(Base::Float);
  struct Case {
    const char* what;
    Expr e;
    const char* why;
  };
  // 1/3 is inexact on the device (a reciprocal), so 1/3 * 3 may lie either side of 1.
  const Expr third =
      node(Op::Mul, f, {node(Op::Div, f, {scalar(Base::Float, 1), scalar(Base::Float, 3)}), scalar(Base::Float, 3)});
  const Case cases[] = {
      {"1 / 0", node(Op::Div, i, {scalar(Base::Int, 1), scalar(Base::Int, 0)}), "integer division by zero"},
      {"1.0 / 0.125", node(Op::Div, f, {scalar(Base::Float, 1), scalar(Base::Float, 0.125f)}), "small divisor"},
      {"0u - 1u", node(Op::Sub, u, {scalar(Base::Uint, 0), scalar(Base::Uint, 1)}), "negative uint"},
      {"10 * 2", node(Op::Mul, f, {scalar(Base::Float, 10), scalar(Base::Float, 2)}), "range"},
      {"(int)(1.0 / 3 * 3)", node(Op::Cast, i, {third}), "edge"},
      {"1.0 / 3 * 3 < 1", node(Op::Lt, scalarOf(Base::Bool), {third, scalar(Base::Float, 1)}), "edge"},
  };
  for (const Case& c : cases) {
    const Outcome o = value(c.e);
    EXPECT_FALSE(o.ok) << c.what;
    EXPECT_EQ(c.why, o.why) << c.what;
  }
  // An exact value at an edge is no matter of rounding.
  EXPECT_TRUE(value(node(Op::Cast, i, {node(Op::Mul, f, {scalar(Base::Float, 0.5f), scalar(Base::Float, 4)})})).ok);
}

Expr member(Expr base, unsigned index, const char* name, Type t, int structure = -1) {
  Expr e = node(Op::Member, t, {std::move(base)}, name);
  e.index = index;
  e.structure = structure;
  return e;
}
Expr whole(const char* name, int structure) {
  Expr e = var(name, Type{});
  e.structure = structure;
  return e;
}

// Program of `body` whose value is the float4 `result`.
Outcome valueOf(Program p, std::vector<Stmt> body, std::vector<Expr> result) {
  p.body = std::move(body);
  p.result = node(Op::Construct, vectorOf(Base::Float, 4), std::move(result));
  return evaluate(p);
}

// Nested structures copied whole, given to and returned by helpers; uniform arrays; texels of the
// texture at texel centres, wrapped, and refused at a texel's edge.
TEST(HlslReference, StructuresArraysAndTexels) {
  const Type f = scalarOf(Base::Float), f2 = vectorOf(Base::Float, 2), f4 = vectorOf(Base::Float, 4);
  Program p;
  p.structures = {{"S0", {{"a", f}, {"b", f}}}, {"S1", {{"c", f}, {"d", Type{}, 0}}}};
  // S0 h(S0 p0, float p1) { S0 r; r.a = p0.b * p1; r.b = p0.a; return r; }
  Helper h{"h", Type{}, {{"p0", Type{}}, {"p1", f}}, {}};
  h.paramStructures = {0, -1};
  h.resultStructure = 0;
  h.members = {node(Op::Mul, f, {member(whole("p0", 0), 1, "b", f), var("p1", f)}), member(whole("p0", 0), 0, "a", f)};
  p.helpers = {h};
  Stmt d1, d0;
  d1.kind = d0.kind = StmtKind::Declare;
  d1.name = "s1";
  d1.structure = 1;
  d0.name = "s0";
  d0.structure = 0;
  const Expr s1d = member(whole("s1", 1), 1, "d", Type{}, 0);
  Expr call = node(Op::Call, Type{}, {s1d, scalar(Base::Float, 3)}, "h");
  call.structure = 0;
  const std::vector<Stmt> body = {d1,
                                  d0,
                                  assign(member(whole("s1", 1), 0, "c", f), Op::Const, scalar(Base::Float, 5)),
                                  assign(member(s1d, 0, "a", f), Op::Const, scalar(Base::Float, 1)),
                                  assign(member(s1d, 1, "b", f), Op::Const, scalar(Base::Float, 2)),
                                  assign(whole("s0", 0), Op::Const, s1d),
                                  assign(s1d, Op::Const, call)};
  Outcome o = valueOf(p, body,
                      {member(s1d, 0, "a", f), member(s1d, 1, "b", f), member(whole("s1", 1), 0, "c", f),
                       member(whole("s0", 0), 1, "b", f)});
  ASSERT_TRUE(o.ok) << o.why;
  EXPECT_EQ((std::array<float, 4>{6, 1, 5, 2}), o.value);
  // A structure where a value is read, or a value given for a structure, is no program.
  std::vector<Stmt> mixed = body;
  mixed.back() = assign(s1d, Op::Const, scalar(Base::Float, 1));
  EXPECT_FALSE(valueOf(p, mixed, {scalar(Base::Float, 0)}).ok);

  // float4 A[2] read at index 1.
  Program a;
  Expr list = node(Op::Construct, f4, {constant(f4, {1, 2, 3, 4}), constant(f4, {-1, 0.5f, 0.25f, 0})});
  a.uniforms.push_back({"A", list, 2});
  a.rowMajor.push_back(false);
  o = valueOf(a, {}, {node(Op::Index, f4, {var("A", f4), scalar(Base::Int, 1)})});
  ASSERT_TRUE(o.ok) << o.why;
  EXPECT_EQ((std::array<float, 4>{-1, 0.5f, 0.25f, 0}), o.value);

  // Texels at a centre (texel 1, 3) and wrapped from beyond [0, 1] (texel 1, 0).
  auto texel = [&](float u, float v) { return valueOf({}, {}, {node(Op::Texture, f4, {constant(f2, {u, v})})}); };
  struct Read {
    float u, v;
    unsigned x, y;
  };
  for (const Read& r : {Read{0.375f, 0.875f, 1, 3}, Read{-0.625f, 1.125f, 1, 0}}) {
    o = texel(r.u, r.v);
    ASSERT_TRUE(o.ok) << o.why;
    for (unsigned c = 0; c < 4; ++c) EXPECT_EQ(textureTexel(r.x, r.y, c), o.value[c]) << r.u << " " << r.v;
  }
  EXPECT_EQ("texel edge", texel(0.5f, 0.125f).why);
  EXPECT_EQ("texture coordinate range", texel(0.125f, 9.125f).why);
}

// Cube texels: the face of the major axis and the texel of each face's coordinates, worked by hand
// from Direct3D 9's face table (+x: -z, -y; -x: z, -y; +y: x, z; -y: x, -z; +z: x, -y; -z: -x, -y);
// directions at a texel's or face's edge, near 0 or too long have no value.
TEST(HlslReference, CubeTexels) {
  const Type f3 = vectorOf(Base::Float, 3), f4 = vectorOf(Base::Float, 4);
  auto read = [&](std::array<float, 3> d) {
    Expr t = node(Op::Texture, f4, {constant(f3, {d[0], d[1], d[2]})}, "texCUBE");
    return valueOf({}, {}, {t});
  };
  const struct {
    std::array<float, 3> direction;
    unsigned face, x, y;  // face 6: no value
    const char* why;
  } cases[] = {
      {{2, -0.5f, 1.5f}, 0, 0, 2, ""},             // +x: u (-1.5 / 2 + 1) / 2, v (0.5 / 2 + 1) / 2
      {{-1, 0.25f, 0.75f}, 1, 3, 1, ""},           // -x
      {{0.125f, 0.5f, -0.375f}, 2, 2, 0, ""},      // +y
      {{-0.375f, -1, 0.625f}, 3, 1, 0, ""},        // -y
      {{0.625f, 0.125f, 1}, 4, 3, 1, ""},          // +z
      {{0.375f, -0.875f, -1}, 5, 1, 3, ""},        // -z
      {{1, 1, 0.25f}, 6, 0, 0, "cube face edge"},  // a tie of the major axis
      {{1, 0.984375f, 0.25f}, 6, 0, 0, "cube face edge"},
      {{1, 0.5f, 0.25f}, 6, 0, 0, "texel edge"},  // v = 0.25
      {{0.0625f, 0, 0.03125f}, 6, 0, 0, "cube direction near 0"},
      {{9, 1, 1}, 6, 0, 0, "texture coordinate range"},
  };
  for (const auto& c : cases) {
    const Outcome o = read(c.direction);
    const std::string what =
        std::to_string(c.direction[0]) + " " + std::to_string(c.direction[1]) + " " + std::to_string(c.direction[2]);
    if (c.face == 6) {
      EXPECT_EQ(c.why, o.why) << what;
      continue;
    }
    ASSERT_TRUE(o.ok) << what << ": " << o.why;
    for (unsigned k = 0; k < 4; ++k) EXPECT_EQ(cubeTexel(c.face, c.x, c.y, k), o.value[k]) << what;
  }
  // No two texels of the cube alike.
  std::set<std::array<float, 4>> texels;
  for (unsigned face = 0; face < 6; ++face)
    for (unsigned y = 0; y < kCubeSize; ++y)
      for (unsigned x = 0; x < kCubeSize; ++x)
        texels.insert(
            {cubeTexel(face, x, y, 0), cubeTexel(face, x, y, 1), cubeTexel(face, x, y, 2), cubeTexel(face, x, y, 3)});
  EXPECT_EQ(6 * kCubeSize * kCubeSize, texels.size());
}

// Vertex inputs are read as streamed (exact: a comparison at one's value and a conversion of one
// have a value); pixel inputs are interpolated (within rounding: they have none).
TEST(HlslReference, VertexInputs) {
  const Type f = scalarOf(Base::Float), i = scalarOf(Base::Int), b = scalarOf(Base::Bool);
  // V1.y (TEXCOORD0.y) as int, V3.w (COLOR0.w), V0.x (NORMAL.x) == 0.625, V2.z (TEXCOORD1.z) * 2.
  const Outcome o = valueOf({}, {},
                            {input(kVertexFirst + 5, i), input(kVertexFirst + 15, f),
                             node(Op::Eq, b, {input(kVertexFirst, f), scalar(Base::Float, 0.625f)}),
                             node(Op::Mul, f, {input(kVertexFirst + 10, f), scalar(Base::Float, 2)})});
  ASSERT_TRUE(o.ok) << o.why;
  EXPECT_EQ((std::array<float, 4>{-3, 1, 1, 6}), o.value);
  const Expr pixel = node(Op::Eq, b, {input(kSemanticFirst, f), scalar(Base::Float, 0.5f)});
  EXPECT_EQ("edge", valueOf({}, {}, {pixel}).why);
  Program p;
  p.vertexInputs = true;
  p.result = node(Op::Construct, vectorOf(Base::Float, 4), {input(kVertexFirst + 6, f)});
  const std::string text = print(p, ConstantForm::Literal).source;
  EXPECT_NE(std::string::npos, text.find("static float4 V3;")) << text;
  EXPECT_NE(std::string::npos, text.find("V1.z")) << text;
}

// Wide values: exact ones beyond [-16, 16] within ps_2_0's precision, tiny exact divisors; an
// inexact value beyond the range, one of too many bits and log of 0 have no value.
TEST(HlslReference, WideValues) {
  const Type f = scalarOf(Base::Float);
  auto wide = [&](const Expr& e, bool on) {
    Program p;
    p.wide = on;
    return valueOf(p, {}, {e, e, e, e});
  };
  auto op = [&](Op o, float x, float y) { return node(o, f, {scalar(Base::Float, x), scalar(Base::Float, y)}); };
  const Expr big = node(Op::Sub, f, {op(Op::Mul, 4096.5f, 2), scalar(Base::Float, 8190)});            // 3
  const Expr tiny = node(Op::Mul, f, {op(Op::Div, 3, 1.f / 4096), scalar(Base::Float, 1.f / 1024)});  // 12
  const Expr bits = node(Op::Sub, f, {op(Op::Add, 4096.5f, 1.f / 512), scalar(Base::Float, 4096)});
  const Expr exp3 = node(Op::Intrinsic, f, {scalar(Base::Float, 3)}, "exp");
  const Expr log0 = node(Op::Intrinsic, f, {scalar(Base::Float, 0)}, "log");
  EXPECT_EQ(3, wide(big, true).value[0]);
  EXPECT_EQ("range", wide(big, false).why);
  EXPECT_EQ(12, wide(tiny, true).value[0]);
  EXPECT_EQ("small divisor", wide(tiny, false).why);
  EXPECT_EQ("beyond the precision", wide(bits, true).why);
  EXPECT_EQ("range", wide(exp3, true).why);
  EXPECT_EQ("log domain", wide(log0, true).why);
  const Outcome e = wide(node(Op::Intrinsic, f, {scalar(Base::Float, 2)}, "exp2"), true);
  ASSERT_TRUE(e.ok) << e.why;
  EXPECT_NEAR(4, e.value[0], 1e-6);
}

// Values at float32's limits: tiny and huge exact values, infinities read only by isinf and
// isfinite; faceforward and pow.
TEST(HlslReference, LimitValues) {
  const Type f = scalarOf(Base::Float), b = scalarOf(Base::Bool), f2 = vectorOf(Base::Float, 2),
             f3 = vectorOf(Base::Float, 3);
  auto at = [&](const Expr& e) {
    Program p;
    p.limits = true;
    const Expr x = e.type.isScalar() ? e : node(Op::Element, scalarOf(e.type.base), {e});
    Expr y = x;
    y.index = 1;
    return valueOf(p, {}, {x, y, x, x});
  };
  auto exp = [&](float x) { return node(Op::Intrinsic, f, {scalar(Base::Float, x)}, "exp"); };
  const Expr tiny = scalar(Base::Float, std::ldexp(1.f, -100)), huge = scalar(Base::Float, std::ldexp(3.f, 100));
  auto hyper = [&](const char* name, const Expr& x) { return node(Op::Intrinsic, f, {x}, name); };
  const Expr two = scalar(Base::Float, 2);
  auto face = [&](float i) {
    return node(Op::Intrinsic, f2, {constant(f2, {1, 2}), constant(f2, {i, 0}), constant(f2, {1, 1})}, "faceforward");
  };
  const struct {
    const char* what;
    Expr e;
    float expected;  // NaN: no value
    const char* why;
  } cases[] = {
      {"isinf(exp(100))", node(Op::Intrinsic, b, {exp(100)}, "isinf"), 1, ""},
      {"isfinite(-exp(100))", node(Op::Intrinsic, b, {node(Op::Neg, f, {exp(100)})}, "isfinite"), 0, ""},
      {"isinf(exp(100) - exp(100))", node(Op::Intrinsic, b, {node(Op::Sub, f, {exp(100), exp(100)})}, "isinf"),
       std::nanf(""), "NaN"},
      {"exp(100) read as a value", exp(100), std::nanf(""), "infinite"},
      {"2^-100 == 0", node(Op::Eq, b, {tiny, scalar(Base::Float, 0)}), 0, ""},
      {"2^-100 * 3 * 2^100", node(Op::Mul, f, {tiny, huge}), 3, ""},
      {"2^-100 * 2^-100", node(Op::Mul, f, {tiny, tiny}), std::nanf(""), "below float32's normal range"},
      {"isinf(3 * 2^100 * 3 * 2^100)", node(Op::Intrinsic, b, {node(Op::Mul, f, {huge, huge})}, "isinf"), 1, ""},
      {"(int)(3 * 2^100)", node(Op::Cast, scalarOf(Base::Int), {huge}), std::nanf(""), "beyond the integer range"},
      {"faceforward((1, 2), (-1, 0), (1, 1))", face(-1), 1, ""},
      {"faceforward((1, 2), (1, 0), (1, 1))", face(1), -1, ""},
      {"faceforward((1, 2), (0, 0), (1, 1))", face(0), std::nanf(""), "faceforward of a dot product of 0"},
      // 0.25 - 0.25 + 2^-100 is 2^-100 in this order and 0 in another.
      {"faceforward((1, 2, 3), (0.25, -0.25, 2^-100), (1, 1, 1))",
       node(Op::Intrinsic, f3,
            {constant(f3, {1, 2, 3}), constant(f3, {0.25f, -0.25f, std::ldexp(1.f, -100)}), constant(f3, {1, 1, 1})},
            "faceforward"),
       std::nanf(""), "faceforward of a dot product of 0"},
      // A double loses 1.125 beside 3 * 2^100 as float32 does, so it took the sum for exact: a
      // merge of the constants ((c - c) - x) draws -1.125 where the order written gives 0.
      {"(3 * 2^100 - 1.125) - 3 * 2^100",
       node(Op::Sub, f, {node(Op::Sub, f, {huge, scalar(Base::Float, 1.125f)}), huge}), std::nanf(""), "range"},
      {"lerp(3 * 2^100, 1, 1)", node(Op::Intrinsic, f, {huge, scalar(Base::Float, 1), scalar(Base::Float, 1)}, "lerp"),
       std::nanf(""), "range"},
      {"(3 * 2^100 + 2^100) * 2^-100",
       node(Op::Mul, f, {node(Op::Add, f, {huge, scalar(Base::Float, std::ldexp(1.f, 100))}), tiny}), 4, ""},
      // A sum whose terms cancelled, and an addend lost beside one of them: Mesa merges constant
      // addends ((c - c) + 1.75 is computed as (c + 1.75) - c, 0; so is c % 0.25 + 1.75), where
      // the order written gives 1.75. One that no order loses keeps its value.
      {"(3 * 2^100 - 3 * 2^100) + 1.75", node(Op::Add, f, {node(Op::Sub, f, {huge, huge}), scalar(Base::Float, 1.75f)}),
       std::nanf(""), "an addend lost in another order"},
      {"3 * 2^100 % 0.25 + 1.75",
       node(Op::Add, f, {node(Op::Mod, f, {huge, scalar(Base::Float, 0.25f)}), scalar(Base::Float, 1.75f)}),
       std::nanf(""), "an addend lost in another order"},
      {"((3 * 2^100 - 3 * 2^100) + 2^100) * 2^-100",
       node(Op::Mul, f,
            {node(Op::Add, f, {node(Op::Sub, f, {huge, huge}), scalar(Base::Float, std::ldexp(1.f, 100))}), tiny}),
       1, ""},
      // sinh and tanh near 0 are differences of terms near 1/2 and 1: precise to those, not to
      // their value, so a large factor magnifies their error; elsewhere they keep their value.
      {"sinh(2^-100) * 3 * 2^100", node(Op::Mul, f, {hyper("sinh", tiny), huge}), std::nanf(""),
       "a cancelled value magnified"},
      {"3 * 2^100 * tanh(2^-100)", node(Op::Mul, f, {huge, hyper("tanh", tiny)}), std::nanf(""),
       "a cancelled value magnified"},
      {"sinh(2^-100) * 2 * 3 * 2^100", node(Op::Mul, f, {node(Op::Mul, f, {hyper("sinh", tiny), two}), huge}),
       std::nanf(""), "a cancelled value magnified"},
      {"sinh(0.25) * 4", node(Op::Mul, f, {hyper("sinh", scalar(Base::Float, 0.25f)), scalar(Base::Float, 4)}),
       float(4 * std::sinh(0.25)), ""},
      {"sinh(2) * 2", node(Op::Mul, f, {hyper("sinh", two), two}), float(2 * std::sinh(2.0)), ""},
      {"pow(4, 0.5)", node(Op::Intrinsic, f, {scalar(Base::Float, 4), scalar(Base::Float, 0.5f)}, "pow"), 2, ""},
      {"pow(-1, 2)", node(Op::Intrinsic, f, {scalar(Base::Float, -1), scalar(Base::Float, 2)}, "pow"), std::nanf(""),
       "pow of a base not above 0"},
  };
  for (const auto& c : cases) {
    const Outcome o = at(c.e);
    if (std::isnan(c.expected)) {
      EXPECT_EQ(c.why, o.why) << c.what;
      continue;
    }
    ASSERT_TRUE(o.ok) << c.what << ": " << o.why;
    EXPECT_NEAR(c.expected, o.value[0], 1e-6) << c.what;
  }
  // An infinity computed from literals alone is noted: the literal form's compiler folds it to a
  // constant, which no register holds. One computed from an input is not (U[0] = (0.75, -0.5)).
  auto ldexp = [&](const Expr& x, float e) { return node(Op::Intrinsic, f, {x, scalar(Base::Float, e)}, "ldexp"); };
  const Expr ux = input(0, f), uy = input(1, f);
  const struct {
    const char* what;
    Expr e;
    float expected;
    bool constantInfinity;
  } infinities[] = {
      {"isinf(exp(100))", node(Op::Intrinsic, b, {exp(100)}, "isinf"), 1, true},
      {"isinf(U.x * exp(100))", node(Op::Intrinsic, b, {node(Op::Mul, f, {ux, exp(100)})}, "isinf"), 1, true},
      {"isnan(ldexp(U.y, 380))", node(Op::Intrinsic, b, {ldexp(uy, 380)}, "isnan"), 0, true},
      {"isinf(ldexp(U.y, 127))", node(Op::Intrinsic, b, {ldexp(uy, 127)}, "isinf"), 0, false},
      {"isinf(U.x * 3 * 2^100 * 3 * 2^100)",
       node(Op::Intrinsic, b, {node(Op::Mul, f, {node(Op::Mul, f, {ux, huge}), huge})}, "isinf"), 1, false},
      {"isinf(exp(U.x * 200))",
       node(Op::Intrinsic, b, {node(Op::Intrinsic, f, {node(Op::Mul, f, {ux, scalar(Base::Float, 200)})}, "exp")},
            "isinf"),
       1, false},
  };
  // vs_1_1 selects by m * t + (f - m * f): an infinity in f, or in t where f is selected, is NaN.
  const Expr yes = node(Op::Lt, b, {scalar(Base::Int, 0), scalar(Base::Int, 1)}), no = node(Op::Not, b, {yes});
  auto choose = [&](const Expr& c, const Expr& t, const Expr& f) { return node(Op::Select, f.type, {c, t, f}); };
  const Expr zero = scalar(Base::Float, 0);
  const struct {
    const char* what;
    Expr e;
    float expected;
    bool untakenInfinity;
  } selections[] = {
      {"isnan(false ? exp(100) : 0)", node(Op::Intrinsic, b, {choose(no, exp(100), zero)}, "isnan"), 0, true},
      {"isinf(true ? 0 : exp(100))", node(Op::Intrinsic, b, {choose(yes, zero, exp(100))}, "isinf"), 0, true},
      {"isinf(false ? 0 : exp(100))", node(Op::Intrinsic, b, {choose(no, zero, exp(100))}, "isinf"), 1, true},
      {"isinf(true ? exp(100) : 0)", node(Op::Intrinsic, b, {choose(yes, exp(100), zero)}, "isinf"), 1, false},
  };
  for (const auto& c : selections) {
    const Outcome o = at(c.e);
    ASSERT_TRUE(o.ok) << c.what << ": " << o.why;
    EXPECT_EQ(c.expected, o.value[0]) << c.what;
    EXPECT_EQ(c.untakenInfinity, o.untakenInfinity) << c.what;
  }
  for (const auto& c : infinities) {
    const Outcome o = at(c.e);
    ASSERT_TRUE(o.ok) << c.what << ": " << o.why;
    EXPECT_EQ(c.expected, o.value[0]) << c.what;
    EXPECT_EQ(c.constantInfinity, o.constantInfinity) << c.what;
  }
  // Without the flag a tiny value is a value like any other and exp(100) has none.
  Program p;
  EXPECT_EQ("range", valueOf(p, {}, {exp(100), exp(100), exp(100), exp(100)}).why);
}

// A program's plain form (flags for its exits, chains of ifs for its switches) computes what it
// does, and holds no exit or switch.
TEST(HlslReference, PlainFormsComputeTheSame) {
  const uint64_t base = kAllForms | kControl | kBreakContinue;
  unsigned rewritten = 0;
  for (uint64_t forms : {base, base | kSwitch | kUnconditionalBreak | kCounterSteps | kMixedConditions})
    for (uint32_t seed = 1; seed <= 80; ++seed) {
      const Generated g = generate(seed, forms);
      ASSERT_TRUE(g.outcome.ok) << seed;
      const Program plain = plainForm(g.program);
      EXPECT_FALSE(hasPlainForm(plain)) << seed;
      const std::string text = print(plain, ConstantForm::Literal).source;
      for (const char* word : {"break;", "continue;", "switch ("})
        EXPECT_EQ(std::string::npos, text.find(word)) << text;
      if (!hasPlainForm(g.program)) continue;
      ++rewritten;
      // Its own flags and labels are literals in the input form too: without a switch (whose
      // fall-through the chain writes twice) K holds what the program's holds, where it holds it.
      const Printed original = print(g.program, ConstantForm::Input);
      if (original.source.find("switch (") == std::string::npos) {
        EXPECT_EQ(original.k, print(plain, ConstantForm::Input).k) << seed << "\n" << original.source;
      }
      const Outcome o = evaluate(plain);
      ASSERT_TRUE(o.ok) << seed << " " << o.why << "\n" << text;
      EXPECT_EQ(g.outcome.value, o.value) << seed << "\n" << print(g.program, ConstantForm::Literal).source << text;
    }
  EXPECT_GT(rewritten, 40u);
}

TEST(HlslReference, SeedsAndForms) {
  const std::regex oneWide("(float|half|int|uint|bool)(1|[1-4]x1|1x[1-4])\\b");
  for (uint32_t seed = 1; seed < 40; ++seed) {
    const Generated a = generate(seed, kAllForms), b = generate(seed, kAllForms);
    ASSERT_TRUE(a.outcome.ok) << seed;
    EXPECT_EQ(print(a.program, ConstantForm::Literal).source, print(b.program, ConstantForm::Literal).source);
    EXPECT_EQ(a.outcome.value, b.outcome.value);
    // Without integers, bools and statements the text names no such type.
    const std::string plain = print(generate(seed, kMatrices | kDivision).program, ConstantForm::Input).source;
    for (const char* word : {"int", "bool", "for ("}) EXPECT_EQ(std::string::npos, plain.find(word)) << plain;
    // Without one-wide forms no type has a dimension of 1.
    const std::string wide = print(generate(seed, kAllForms & ~kOneWide).program, ConstantForm::Literal).source;
    EXPECT_FALSE(std::regex_search(wide, oneWide)) << wide;
  }
}

// Each later form writes what it names, over a few seeds.
TEST(HlslReference, LaterFormsWriteTheirForms) {
  struct Form {
    uint64_t flag;
    const char* text;
  };
  const unsigned control = kControl | kBreakContinue;
  for (const Form& form : {Form{kStructures, "S0 d;"},
                           Form{kUniformArrays, "float4 A0["},
                           Form{kTextures, "tex2D(T0, "},
                           Form{kWideValues, "exp"},
                           Form{kSwitch | control, "switch ("},
                           Form{kSwitch | control, "default:"},
                           Form{kUnconditionalBreak | kControl, "break;"},
                           Form{kCounterSteps | kControl, "j0++;"},
                           Form{kInitialiserLists, " = {"},
                           Form{kInitialiserLists, "S0 s0 = {"},
                           Form{kSemantics, "I0."},
                           Form{kLimitValues, "isinf("},
                           Form{kLimitValues, "pow("},
                           Form{kLimitValues, "faceforward("},
                           Form{kLimitValues, "e-"},
                           Form{kTextureForms | kTextures, "tex2Dproj("},
                           Form{kTextureForms | kTextures, "tex2Dbias("},
                           Form{kBoolComparisons, "bool"},
                           Form{kCubeTextures, "texCUBE(C0, "},
                           Form{kCubeTextures, "samplerCUBE C0;"},
                           Form{kVertexInputs, "V2."}}) {
    unsigned found = 0;
    for (uint32_t seed = 1; seed <= 100; ++seed) {
      const Generated g = generate(seed, kAllForms | form.flag);
      ASSERT_TRUE(g.outcome.ok) << seed << " " << g.outcome.why;
      found += print(g.program, ConstantForm::Literal).source.find(form.text) != std::string::npos;
    }
    EXPECT_GT(found, 3u) << form.text;
  }
}

// Flags added to the generator leave the programs of the first forms as they were, so that every
// seed range of the CI table draws the programs it was chosen for (the sum is of the texts the
// generator wrote before the later flags).
TEST(HlslReference, FirstFormsDrawTheSamePrograms) {
  uint64_t h = 1469598103934665603ull;  // FNV-1a
  for (unsigned forms : {unsigned(kAllForms), unsigned(kAllForms | kUnitConstants)})
    for (uint32_t seed = 1; seed <= 100; ++seed) {
      const Program p = generate(seed, forms).program;
      for (const std::string& t : {print(p, ConstantForm::Literal).source, print(p, ConstantForm::Input).source})
        for (unsigned char c : t) h = (h ^ c) * 1099511628211ull;
    }
  EXPECT_EQ(0xb850e343edec19f4ull, h);
  // Likewise every flag of the first 32 bits: the flags of the 64-bit forms draw nothing for them.
  // (Values at float32's limits draw other programs where a sum loses an addend beside a far
  // larger one, which a double took for exact: 19 of these 200; and 1 where a sum's terms cancel
  // beside an addend another order loses.)
  h = 1469598103934665603ull;
  for (uint64_t forms : {kEveryForm | kClosingForms, kEveryForm | kClosingForms | kUnitConstants})
    for (uint32_t seed = 1; seed <= 100; ++seed) {
      const Program p = generate(seed, forms).program;
      for (const std::string& t : {print(p, ConstantForm::Literal).source, print(p, ConstantForm::Input).source})
        for (unsigned char c : t) h = (h ^ c) * 1099511628211ull;
    }
  EXPECT_EQ(0xfcd567fa967195f9ull, h);
}

// A bare program parses as its tree: printed with only the brackets precedence needs and with every
// operator bracketed, it is compiled or refused alike, and compiles to the same assembly but where
// a source step reads brackets (a bracketed cast of a bool matrix is converted twice, two
// instructions more; the values drawn are compared by hlsl_reference_wine).
TEST(HlslReference, BareProgramsParseAsTheirTrees) {
  using namespace Driver3D::Hlsl;
  unsigned compared = 0, same = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Program p = generate(seed, kAllForms | kBare | kConversions | kStaticGlobals).program;
    ASSERT_TRUE(p.bare);
    const std::string bare = print(p, ConstantForm::Input).source;
    p.bare = false;
    const std::string bracketed = print(p, ConstantForm::Input).source;
    ASSERT_LT(bare.size(), bracketed.size()) << bare;
    TCompiledShader a, b;
    std::string ea, eb;
    const char* main = "float4 main() : COLOR0 { return f(); }\n";
    const bool oka = compile(bare + main, defaultMacros("ps_2_0"), "main", "ps_2_0", a, ea);
    const bool okb = compile(bracketed + main, defaultMacros("ps_2_0"), "main", "ps_2_0", b, eb);
    ASSERT_EQ(okb, oka) << bare << ea << eb;
    if (!oka) continue;  // beyond the profile's limits
    ++compared;
    same += a.assembly == b.assembly;
  }
  EXPECT_GT(compared, 20u);
  EXPECT_GE(same * 10, compared * 9) << same << " of " << compared;
}

// A reduction keeps what its test asks for and ends no larger than it began; a candidate that
// reads what another edit dropped has no value, so the test never prints it.
TEST(HlslReference, Reductions) {
  auto size = [](const Program& p) { return print(p, ConstantForm::Literal).source.size(); };
  unsigned reduced = 0;
  for (uint32_t seed = 1; seed < 30; ++seed) {
    const Program p = generate(seed, kAllForms).program;
    auto keeps = [](const Program& c) {
      return evaluate(c).ok && print(c, ConstantForm::Literal).source.find(" % ") != std::string::npos;
    };
    if (!keeps(p)) continue;
    const Program r = reduce(p, keeps, 300);
    EXPECT_TRUE(keeps(r)) << seed;
    EXPECT_LE(size(r), size(p)) << seed;
    reduced += size(r) < size(p);
  }
  EXPECT_GT(reduced, 0u);
}

}  // namespace
