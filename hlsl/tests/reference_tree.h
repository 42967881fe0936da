// The typed program tree shared by the reference generator, evaluator and printer: every node
// carries its exact HLSL type, so that the evaluator and the printer never infer one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace HlslReference {

// Element kinds, in the order of the usual arithmetic conversions (a mixed operation takes the
// later kind; bool takes part as int).
enum class Base : uint8_t { Bool, Int, Uint, Half, Float };

// A scalar (rows 0, cols 1), a vector (rows 0, cols 1-4; `vector1` for the one-component vector
// type, distinct from the scalar in its name only) or a matrix (rows and cols 1-4).
struct Type {
  Base base = Base::Float;
  uint8_t rows = 0;
  uint8_t cols = 1;
  bool vector1 = false;

  bool isScalar() const { return rows == 0 && cols == 1 && !vector1; }
  bool isMatrix() const { return rows > 0; }
  unsigned count() const { return rows ? unsigned(rows) * cols : cols; }
  bool isInteger() const { return base == Base::Int || base == Base::Uint; }
  bool isReal() const { return base == Base::Half || base == Base::Float; }
  Type with(Base b) const {
    Type t = *this;
    t.base = b;
    return t;
  }
  bool operator==(const Type& o) const {
    return base == o.base && rows == o.rows && cols == o.cols && vector1 == o.vector1;
  }
  bool operator!=(const Type& o) const { return !(*this == o); }
};

inline Type scalarOf(Base b) { return Type{b, 0, 1, false}; }
inline Type vectorOf(Base b, unsigned n) { return Type{b, 0, uint8_t(n), n == 1}; }
inline Type matrixOf(Base b, unsigned r, unsigned c) { return Type{b, uint8_t(r), uint8_t(c), false}; }

// Operators of expressions. Element, Row and Swizzle select components of their operand (`index`
// and `comps`); Member selects a structure member of a variable.
enum class Op : uint8_t {
  Const,      // `values`; a literal, or an element of K in the input form
  Input,      // U[index / 4] component index % 4, converted to `type`; from index 8 the pixel
              // inputs (semanticValues()), I0 (TEXCOORD1) then I1 (COLOR0); from index 16 the vertex
              // inputs (vertexValues()), V0 (NORMAL), V1 (TEXCOORD0), V2 (TEXCOORD1), V3 (COLOR0)
  Var,        // the local, parameter, constant or loop counter `name`
  Member,     // kids[0] (a structure variable) . member `index`
  Index,      // kids[0][kids[1]]: an element of an array variable (kids[0] a Var of the element type)
  Element,    // kids[0][index]: a vector's component
  Row,        // kids[0][index]: a matrix's row
  Swizzle,    // kids[0].comps (matrices: ._mRC by comps as row * 4 + col)
  Cast,       // (type) kids[0]
  Construct,  // type(kids...)
  Neg,
  Not,
  Add,
  Sub,
  Mul,
  Div,
  Mod,
  Lt,
  Le,
  Gt,
  Ge,
  Eq,
  Ne,
  And,
  Or,
  Select,     // kids[0] ? kids[1] : kids[2]
  Intrinsic,  // `name`(kids...): mul dot fmod abs min max floor frac lerp saturate, and round ceil
              // sign clamp atan atan2 sinh cosh tanh degrees radians ldexp isnan, modf frexp (whose
              // second operand is a variable they write)
  Call,       // the helper `name`(kids...)
  Texture,    // tex2D(T0, kids[0]): the float4 texel of textureTexel() at the float2 kids[0]; with
              // `name` tex2Dproj (at kids[0].xy / kids[0].w) or tex2Dbias (at kids[0].xy), a float4;
              // with `name` texCUBE, texCUBE(C0, kids[0]): the texel of cubeTexel() the float3
              // direction kids[0] points at
};

struct Expr {
  Op op = Op::Const;
  Type type;
  std::vector<Expr> kids;
  std::vector<float> values;   // Const: the components, row by row
  std::vector<uint8_t> comps;  // Swizzle
  unsigned index = 0;
  std::string name;
  int structure = -1;    // a whole structure value (Var, Member, Call): its structure; `type` unused
  bool literal = false;  // Const: written as a literal in every form (a plain form's flags and labels)
};

// Statements of a body. An assignment's target is an lvalue made of Var, Member, Element, Row and
// Swizzle (without repeats); `op` is Const for `=`, else the operator of the compound form.
// If: `if (value) body else orElse`. While and Do: `int name = 0; while (name < count) { ++name;
// body }` and its do form (the counter steps first, so `continue` cannot skip it), or with
// `stepsInBody` the body's own `++name` before any `continue`. Step: `++` (op
// Add) or `--` (Sub) of target, after it when `count` is 1. Return: `return value;` (a float4).
// CallOut: the void helper `name`(target, value) writing its out or inout first parameter.
// Switch: `switch (value) { body }`, its body of Case statements: `case count:` (or `default:` when
// `isDefault`) and the case's statements, which fall through into the next case unless the last of
// them is a Break (which leaves the switch, not a loop around it).
enum class StmtKind : uint8_t {
  Declare,
  Assign,
  Loop,
  If,
  While,
  Do,
  Step,
  Return,
  Break,
  Continue,
  CallOut,
  Switch,
  Case
};

struct Stmt {
  StmtKind kind = StmtKind::Declare;
  std::string name;    // Declare: the local; Loop: the counter
  Type type;           // Declare (unless a structure)
  int structure = -1;  // Declare: a structure local (members set by later assignments)
  Op op = Op::Const;
  Expr target;         // Assign
  Expr value;          // Declare (optional for structures), Assign
  unsigned count = 0;  // Loop: `for (int name = 0; name < count; ++name)`; Declare: an array's length
                       // (its value a Construct of the elements)
  std::vector<Stmt> body;
  std::vector<Stmt> orElse;  // If
  bool isDefault = false;    // Case: `default:`
  bool stepsInBody = false;  // While, Do: the body steps the counter itself (a Step of it), not first
  bool list = false;         // Declare: initialised by a list `{...}` of its value's (a Construct) operands
};

struct Member {
  std::string name;
  Type type;
  int structure = -1;  // a nested structure member: its structure (earlier in the program's list)
};
struct Structure {
  std::string name;
  std::vector<Member> members;
};

// How a helper gives its value: returned, or written into its first parameter (`void`).
enum class HelperKind : uint8_t { Returns, Out, InOut };

struct Helper {
  std::string name;
  Type result;
  std::vector<std::pair<std::string, Type>> params;
  Expr value;  // the returned expression (reads the parameters as Var)
  HelperKind kind = HelperKind::Returns;
  Op op = Op::Const;                      // InOut: `p0 op= value`
  std::vector<int> paramStructures = {};  // of each parameter, its structure (-1 or absent: `params`' type)
  int resultStructure = -1;               // a structure result: `S r; r.leaf = members[i]; ...; return r;`
  std::vector<Expr> members = {};         // its leaf members' values, in the structure's leaf order
};

struct StaticConst {
  std::string name;
  Expr value;           // a Const (or a constructor of Consts)
  unsigned length = 0;  // an array's (value: a Construct of its elements)
};

// A program: global structures, static constants and globals, helpers, then the body of f(), whose
// result is `result` (a float4 of scalar reads of the locals) unless a Return gave one first.
struct Program {
  std::vector<Structure> structures;
  std::vector<StaticConst> constants;
  std::vector<StaticConst> statics;   // static (not const) globals the body may write
  std::vector<StaticConst> uniforms;  // float matrix uniforms (a Const each) and uniform arrays (a
                                      // Construct of Consts, `length` elements), set by the application
  std::vector<bool> rowMajor;         // of each uniform: declared row_major
  bool texture = false;               // declares the sampler T0 (textureTexel() texels, point sampled)
  bool wide = false;                  // values beyond [-16, 16] and tiny ones (see reference_eval.h)
  bool limits = false;                // values at float32's limits and infinities (see reference_eval.h)
  bool semantics = false;             // reads the pixel inputs I0 and I1 (pixel profiles only)
  bool cube = false;                  // declares the cube sampler C0 (cubeTexel() texels, point sampled)
  bool vertexInputs = false;          // reads the vertex inputs V0-V3 (vs_1_1 only)
  bool bare = false;                  // printed with only the brackets precedence needs
  std::vector<Helper> helpers;
  std::vector<Stmt> body;
  Expr result;
};

// The values the program reads as inputs: U[0] and U[1] (integers in U[1], for integer reads), all
// within [-1, 1], the range of a ps_1_4 device's constants.
inline const float (&inputValues())[8] {
  static const float u[8] = {0.75f, -0.5f, 0.25f, -0.875f, 1.f, -1.f, 0.f, 1.f};
  return u;
}

// The pixel inputs from index 8: I0, read from TEXCOORD1, then I1 from COLOR0 (within [0, 1], as
// colour registers hold), each component a multiple of 1/8 the vertex program writes.
constexpr unsigned kSemanticFirst = 8;
inline const float (&semanticValues())[8] {
  static const float v[8] = {0.5f, -0.25f, 0.75f, -1.f, 0.25f, 0.5f, 0.75f, 1.f};
  return v;
}

// The vertex inputs from index 16, streamed alike at every vertex: V0 from NORMAL, V1 from
// TEXCOORD0, V2 from TEXCOORD1, V3 from COLOR0. Exact (a vertex program reads them as streamed),
// multiples of 1/8 within [-4, 4], some of them integers for integer reads.
constexpr unsigned kVertexFirst = 16;
inline const float (&vertexValues())[16] {
  static const float v[16] = {0.625f,  -0.75f, 0.25f, -1.f, 2.f,   -3.f, 0.375f, 1.5f,
                              -0.125f, 0.875f, 3.f,   -2.f, 0.25f, 0.5f, 0.75f,  1.f};
  return v;
}

// The texture T0 the programs read: kTextureSize texels square, each component a multiple of 1/8 in
// [0, 1] (exact in every format and register), distinct enough that a wrong texel shows.
constexpr unsigned kTextureSize = 4;
inline float textureTexel(unsigned x, unsigned y, unsigned c) {
  return float((x * 3 + y * 5 + c * 7 + x * y) % 9) / 8.f;
}

// The cube texture C0 the programs read: six faces (in D3DCUBEMAP_FACES order: +x -x +y -y +z -z)
// of kCubeSize texels square, each component a multiple of 1/8 in [0, 1]; no two texels of the
// cube alike, so that a wrong face or texel shows.
constexpr unsigned kCubeSize = 4;
inline float cubeTexel(unsigned face, unsigned x, unsigned y, unsigned c) {
  const unsigned k = (face * kCubeSize + y) * kCubeSize + x;  // 0-95
  const unsigned digits[4] = {k % 9, (k / 9) % 9, (k / 81 + face + 2 * x) % 9, (face * 2 + y + 3 * x) % 9};
  return float(digits[c]) / 8.f;
}

}  // namespace HlslReference
