// The reference evaluator's rules on hand-built trees (integer division and remainders toward
// zero, real remainders with the dividend's sign, conversions truncated, bools as 0 or 1,
// products of vectors and matrices, comparisons per component), the programs it refuses, and the
// generator's seeds and forms.
#include "hlsl/tests/reference_eval.h"
#include "hlsl/tests/reference_generator.h"
#include "hlsl/tests/reference_print.h"
#include "hlsl/tests/reference_reduce.h"

#include <gtest/gtest.h>

#include <array>
#include <regex>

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
  };
  for (const Case& c : cases) {
    const Outcome o = valueAs(c.e, c.stored);
    ASSERT_TRUE(o.ok) << c.what << ": " << o.why;
    EXPECT_EQ(o.value[0], c.expected) << c.what;
  }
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
