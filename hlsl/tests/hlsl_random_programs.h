// Seeded random expression programs for differential tests of the HLSL compiler layer: each is
// `float4 f(float4 t0, float4 t1, float4 c0, int4 bi)` (with uniforms `float4 P0`, `float4 A[3]`
// and samplers S2D, SCube, SVol) built from the supported intrinsics, swizzles, locals with
// implicit truncation, component writes, comparisons, ternaries, literals, conversions to
// integers, array elements (at bi's components or, in vertex programs, at computed indices) and
// texture reads (pixel programs, dependent ones included), some returning early where a
// comparison holds, together with its value computed in C++ for the inputs below. Programs whose
// value is sensitive to rounding (a comparison, frac or integer conversion within 0.02 of its
// edge, a near-zero normalize or cube direction) or that leave [-8, 8] in any step are rejected
// and another is drawn, so that a comparison with drawn pixels is fair for every profile; the
// result is mapped into [0.05, 0.95] by a final scale and offset so that it survives an 8-bit
// colour target. ps_1_4 programs keep to its instruction set (no reciprocal, square root, exp,
// pow, frac; literals in [-1, 1]; no fourth texture-coordinate component).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace HlslTestPrograms {

enum class RandomProfile { Vs11, Ps20, Ps14 };

inline const char* profileName(RandomProfile p) {
  return p == RandomProfile::Vs11 ? "vs_1_1" : p == RandomProfile::Ps20 ? "ps_2_0" : "ps_1_4";
}

// The inputs the programs are evaluated for (texture coordinates 0 and 1, colour 0, P0).
inline const std::array<std::array<float, 4>, 4>& randomInputs() {
  static const std::array<std::array<float, 4>, 4> inputs{{{{0.2f, 0.4f, 0.6f, 0.8f}},
                                                           {{0.9f, 0.1f, 0.5f, 0.3f}},
                                                           {{0.25f, 0.5f, 0.75f, 1.f}},
                                                           {{0.7f, -0.3f, 0.15f, -0.6f}}}};
  return inputs;
}

// The uniform array A (indexed by components of `int4 bi`, BLENDINDICES in vertex programs) and
// the indices.
inline const std::array<std::array<float, 4>, 3>& randomArray() {
  static const std::array<std::array<float, 4>, 3> a{
      {{{0.35f, -0.45f, 0.55f, 0.65f}}, {{-0.15f, 0.25f, -0.75f, 0.05f}}, {{0.85f, 0.6f, -0.2f, -0.9f}}}};
  return a;
}
inline const std::array<int, 4>& randomIndices() {
  static const std::array<int, 4> bi{{2, 0, 1, 2}};
  return bi;
}

// The solid colours of the sampled textures (S2D, SCube, SVol): those of the Wine test's textures.
inline const std::array<std::array<float, 4>, 3>& randomTextures() {
  static const std::array<std::array<float, 4>, 3> t{
      {{{64 / 255.f, 128 / 255.f, 192 / 255.f, 1}}, {{1, 128 / 255.f, 0, 1}}, {{0, 64 / 255.f, 1, 1}}}};
  return t;
}

struct RandomProgram {
  std::string source;  // the uniforms, samplers and f()
  std::array<float, 4> value{};
};

class RandomProgramGenerator {
 public:
  RandomProgramGenerator(uint32_t seed, RandomProfile profile)
      : m_state(seed * 2654435761u + 12345u), m_profile(profile) {}

  RandomProgram generate() {
    for (;;) {
      RandomProgram p;
      if (attempt(p)) return p;
    }
  }

 private:
  struct Val {
    std::string text;
    unsigned n = 1;
    std::array<float, 4> v{};
    bool constant = false;  // made of literals only
  };
  struct Local {
    std::string name;
    unsigned n;
    std::array<float, 4> v;
  };

  uint32_t next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 17;
    m_state ^= m_state << 5;
    return m_state;
  }
  unsigned pick(unsigned n) { return next() % n; }
  bool ps14() const { return m_profile == RandomProfile::Ps14; }

  // A literal as printed and as the compiler reads it.
  std::string number(float& f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", f);
    f = std::strtof(buf, nullptr);
    return buf;
  }
  float randomLiteral() { return (float(pick(2001)) - 1000.f) / 1000.f * (ps14() ? 1.f : 2.f); }

  void check(const Val& v) {
    for (unsigned i = 0; i < v.n; ++i)
      if (!(std::fabs(v.v[i]) <= 8.f)) m_bad = true;
  }
  void edge(float distance) {
    if (std::fabs(distance) < 0.02f) m_bad = true;
  }

  static const char* type(unsigned n) {
    static const char* const names[] = {"", "float", "float2", "float3", "float4"};
    return names[n];
  }

  // A literal, input, local, array element or (with depth left for its coordinate) texture read.
  Val leaf(unsigned n, int depth = 0) {
    const unsigned kind = pick(12);
    if (kind < 2) {  // literal
      Val r;
      r.n = n;
      r.constant = true;
      if (n == 1) {
        float f = randomLiteral();
        r.text = number(f);
        r.v[0] = f;
      } else {
        r.text = std::string(type(n)) + "(";
        for (unsigned i = 0; i < n; ++i) {
          float f = randomLiteral();
          r.text += (i ? ", " : "") + number(f);
          r.v[i] = f;
        }
        r.text += ")";
      }
      return r;
    }
    ++m_reads;
    if (kind < 4 && !m_locals.empty()) {  // a local, swizzled when narrower
      const Local& l = m_locals[pick(unsigned(m_locals.size()))];
      return swizzle(l.name, l.n, l.v, n, false);
    }
    if (kind < 5) {                                                         // an element of the uniform array
      if (m_profile == RandomProfile::Vs11 && depth > 0 && pick(2) == 0) {  // at a computed index (a0)
        const Val i = expr(1, depth - 1);
        const float x = (i.v[0] - std::floor(i.v[0])) * 3;
        edge(x - std::floor(x));
        edge(std::floor(x) + 1 - x);
        if (!std::isfinite(x)) m_bad = true;  // an index of no value: the program is not used
        const int k = std::isfinite(x) ? std::min(std::max(int(x), 0), 2) : 0;
        return swizzle("A[(int)(frac(" + i.text + ") * 3)]", 4, randomArray()[size_t(k)], n, false);
      }
      const unsigned c = pick(4);
      return swizzle(std::string("A[bi.") + "xyzw"[c] + "]", 4, randomArray()[size_t(randomIndices()[c])], n, false);
    }
    if (kind < (ps14() ? 8 : 6) && m_profile != RandomProfile::Vs11 && depth > 0) {  // a texture read
      const unsigned which = pick(3);
      const Val c = expr(which == 0 ? 2 : 3, depth - 1);
      if (which == 1) {  // the cube face of a near-zero direction is a matter of rounding
        float l = 0;
        for (unsigned i = 0; i < 3; ++i) l += c.v[i] * c.v[i];
        if (l < 0.04f) m_bad = true;
      }
      static const char* const reads[] = {"tex2D(S2D, ", "texCUBE(SCube, ", "tex3D(SVol, "};
      return swizzle(reads[which] + c.text + ")", 4, randomTextures()[which], n, false);
    }
    static const char* const names[] = {"t0", "t1", "c0", "P0"};
    const unsigned which = pick(4);
    // ps_1_4 cannot read the fourth component of a texture coordinate.
    return swizzle(names[which], 4, randomInputs()[which], n, ps14() && which < 2);
  }

  Val swizzle(const std::string& name, unsigned width, const std::array<float, 4>& v, unsigned n, bool noW) {
    Val r;
    r.n = n;
    if (n == width && pick(3) == 0) {
      r.text = name;
      r.v = v;
      if (!noW || width < 4) return r;
    }
    r.text = name + ".";
    const unsigned limit = noW ? std::min(width, 3u) : width;
    // ps_1_4 swizzles only by replicating one component: mostly take leading or replicated ones.
    const unsigned shape = ps14() ? pick(4) : 3, one = pick(limit);
    for (unsigned i = 0; i < n; ++i) {
      const unsigned c = shape == 0 ? one : shape == 1 && i < limit ? i : pick(limit);
      r.text += "xyzw"[c];
      r.v[i] = v[c];
    }
    return r;
  }

  // A value of width n, or now and then a scalar that the operation broadcasts.
  Val operand(unsigned n, int depth) { return n > 1 && pick(4) == 0 ? expr(1, depth) : expr(n, depth); }

  Val expr(unsigned n, int depth) {
    if (depth <= 0 || pick(ps14() ? 3 : 5) == 0) return leaf(n, depth);
    const unsigned reads = m_reads;
    Val r;
    r.n = n;
    const unsigned kind = pick(ps14() ? 9 : 17);
    auto each = [&](const Val& a, auto f) {
      for (unsigned i = 0; i < n; ++i) r.v[i] = f(a.v[a.n == 1 ? 0 : i]);
    };
    auto each2 = [&](const Val& a, const Val& b, auto f) {
      for (unsigned i = 0; i < n; ++i) r.v[i] = f(a.v[a.n == 1 ? 0 : i], b.v[b.n == 1 ? 0 : i]);
    };
    switch (kind) {
      case 0:
      case 1:
      case 2: {  // + - *
        Val a = expr(n, depth - 1), b = operand(n, depth - 1);
        if (pick(2) == 0) std::swap(a, b);
        const char op = "+-*"[kind];
        r.text = "(" + a.text + " " + op + " " + b.text + ")";
        each2(a, b, [&](float x, float y) { return op == '+' ? x + y : op == '-' ? x - y : x * y; });
        break;
      }
      case 3: {  // min / max
        const Val a = expr(n, depth - 1), b = operand(n, depth - 1);
        const bool isMin = pick(2) == 0;
        r.text = std::string(isMin ? "min(" : "max(") + a.text + ", " + b.text + ")";
        each2(a, b, [&](float x, float y) { return isMin ? std::min(x, y) : std::max(x, y); });
        break;
      }
      case 4: {  // abs, saturate, negation
        const Val a = expr(n, depth - 1);
        const unsigned f = pick(3);
        r.text = (f == 0 ? "abs(" : f == 1 ? "saturate(" : "-(") + a.text + ")";
        each(a, [&](float x) { return f == 0 ? std::fabs(x) : f == 1 ? std::min(std::max(x, 0.f), 1.f) : -x; });
        break;
      }
      case 5: {  // lerp
        const Val a = expr(n, depth - 1), b = expr(n, depth - 1), s = operand(n, depth - 1);
        r.text = "lerp(" + a.text + ", " + b.text + ", " + s.text + ")";
        for (unsigned i = 0; i < n; ++i) {
          const float x = a.v[i], y = b.v[i], t = s.v[s.n == 1 ? 0 : i];
          r.v[i] = x + (y - x) * t;
        }
        break;
      }
      case 6:  // dot
        if (n == 1) {
          const unsigned k = 2 + pick(ps14() ? 2 : 3);
          const Val a = expr(k, depth - 1), b = expr(k, depth - 1);
          r.text = "dot(" + a.text + ", " + b.text + ")";
          r.v[0] = 0;
          for (unsigned i = 0; i < k; ++i) r.v[0] += a.v[i] * b.v[i];
          break;
        }
        return expr(n, depth);
      case 7:
      case 8: {  // ternary with a scalar or per-component comparison
        const unsigned cn = pick(2) == 0 ? 1 : n;
        Val a, b;
        const unsigned cmp = pick(6);
        if (cmp >= 4) {  // == and != compare inputs that are equal or clearly apart
          a = leaf(cn);
          b = pick(2) == 0 ? a : leaf(cn);
        } else {
          a = expr(cn, depth - 1);
          b = operand(cn, depth - 1);
          // glslang folds an ordering comparison of constant vectors to the result of their
          // first components (a scalar condition): such programs test the front end only.
          if (cn > 1 && a.constant && b.constant) m_bad = true;
        }
        static const char* const ops[] = {"<", "<=", ">", ">=", "==", "!="};
        const Val t = expr(n, depth - 1), f = expr(n, depth - 1);
        r.text = "(" + a.text + " " + ops[cmp] + " " + b.text + " ? " + t.text + " : " + f.text + ")";
        for (unsigned i = 0; i < n; ++i) {
          const float x = a.v[cn == 1 ? 0 : i], y = b.v[b.n == 1 ? 0 : (cn == 1 ? 0 : i)];
          if (x != y)
            edge(x - y);
          else if (a.text != b.text)
            m_bad = true;  // equal by value only: rounding decides
          const bool c = cmp == 0   ? x < y
                         : cmp == 1 ? x <= y
                         : cmp == 2 ? x > y
                         : cmp == 3 ? x >= y
                         : cmp == 4 ? x == y
                                    : x != y;
          r.v[i] = c ? t.v[i] : f.v[i];
        }
        break;
      }
      case 9: {  // division
        const Val a = expr(n, depth - 1), b = operand(n, depth - 1);
        r.text = "(" + a.text + " / (abs(" + b.text + ") + 0.5))";
        each2(a, b, [&](float x, float y) { return x / (std::fabs(y) + 0.5f); });
        break;
      }
      case 10: {  // frac
        const Val a = expr(n, depth - 1);
        r.text = "frac(" + a.text + ")";
        each(a, [&](float x) {
          const float f = x - std::floor(x);
          edge(f);
          edge(1 - f);
          return f;
        });
        break;
      }
      case 11: {  // sqrt, exp
        const Val a = expr(n, depth - 1);
        if (pick(2) == 0) {
          r.text = "sqrt(abs(" + a.text + "))";
          each(a, [&](float x) { return std::sqrt(std::fabs(x)); });
        } else {
          r.text = "exp(" + a.text + ")";
          each(a, [&](float x) { return std::exp(x); });
        }
        break;
      }
      case 12: {  // pow
        const Val a = expr(n, depth - 1);
        float e = float(pick(30) + 1) / 10.f;
        r.text = "pow(abs(" + a.text + ") + 0.1, " + number(e) + ")";
        each(a, [&](float x) { return std::pow(std::fabs(x) + 0.1f, e); });
        break;
      }
      case 13: {  // normalize / length
        const unsigned k = n == 1 ? 2 + pick(3) : n;
        const Val a = expr(k, depth - 1);
        float l = 0;
        for (unsigned i = 0; i < k; ++i) l += a.v[i] * a.v[i];
        l = std::sqrt(l);
        if (l < 0.2f) m_bad = true;
        if (n == 1) {
          r.text = "length(" + a.text + ")";
          r.v[0] = l;
        } else {
          r.text = "normalize(" + a.text + ")";
          for (unsigned i = 0; i < n; ++i) r.v[i] = a.v[i] / l;
        }
        break;
      }
      case 14:  // cross
        if (n == 3) {
          const Val a = expr(3, depth - 1), b = expr(3, depth - 1);
          r.text = "cross(" + a.text + ", " + b.text + ")";
          r.v = {a.v[1] * b.v[2] - a.v[2] * b.v[1], a.v[2] * b.v[0] - a.v[0] * b.v[2],
                 a.v[0] * b.v[1] - a.v[1] * b.v[0], 0};
          break;
        }
        return expr(n, depth);
      case 15: {  // conversion to integers and back (rounds toward zero)
        const Val a = expr(n, depth - 1);
        const std::string ints = n == 1 ? "int" : "int" + std::to_string(n);
        r.text = std::string("(") + type(n) + ")(" + ints + ")(" + a.text + ")";
        each(a, [&](float x) {
          const float f = std::fabs(x) - std::floor(std::fabs(x));
          edge(f);
          edge(1 - f);
          return std::trunc(x);
        });
        break;
      }
      default: {  // a swizzle of a computed value
        const unsigned k = 2 + pick(3);
        const Val a = expr(k, depth - 1);
        r = swizzle("(" + a.text + ")", k, a.v, n, false);
        if (r.text == "(" + a.text + ")") r.text = a.text;
        break;
      }
    }
    r.constant = m_reads == reads;
    check(r);
    return r;
  }

  // `text` (of value `v`) mapped into [0.05, 0.95] by a scale and an offset, as written and as
  // computed.
  std::string mapped(const std::string& text, const Val& v, std::array<float, 4>& value) {
    std::string scale = "float4(";
    for (unsigned i = 0; i < 4; ++i) {
      float s = std::fabs(v.v[i]) > 0.45f ? 0.45f / std::fabs(v.v[i]) : 1.f;
      scale += (i ? ", " : "") + number(s);
      value[i] = v.v[i] * s + 0.5f;
    }
    return text + " * " + scale + ") + 0.5";
  }

  bool attempt(RandomProgram& p) {
    m_bad = false;
    m_locals.clear();
    const int depth = ps14() ? 2 : 3;
    std::string body;
    // Locals, some assigned from a wider value (implicit truncation).
    const unsigned locals = pick(ps14() ? 2 : 3);
    for (unsigned i = 0; i < locals; ++i) {
      const unsigned n = 1 + pick(4);
      const unsigned from = n + pick(5 - n);
      const Val v = expr(from, depth - 1);
      const std::string name = "v" + std::to_string(i);
      body += std::string(" ") + type(n) + " " + name + " = " + v.text + ";\n";
      m_locals.push_back({name, n, v.v});
    }
    const size_t localsEnd = body.size();
    Val r = expr(4, depth);
    body += " float4 r = " + r.text + ";\n";
    // Component writes.
    const unsigned writes = pick(ps14() ? 2 : 3);
    for (unsigned w = 0; w < writes; ++w) {
      const unsigned n = 1 + pick(3);
      std::string comps;
      std::vector<unsigned> idx;
      while (idx.size() < n) {
        const unsigned c = pick(4);
        if (std::find(idx.begin(), idx.end(), c) == idx.end()) idx.push_back(c);
      }
      for (unsigned c : idx) comps += "xyzw"[c];
      const Val v = expr(n, depth - 1);
      body += " r." + comps + " = " + v.text + ";\n";
      for (unsigned i = 0; i < n; ++i) r.v[idx[i]] = v.v[i];
    }
    body += " return " + mapped("r", r, p.value) + ";\n";
    // Some programs return early, after their locals, where a comparison holds.
    if (pick(3) == 0) {
      const Val a = expr(1, depth - 1), b = expr(1, depth - 1), e = expr(4, depth - 1);
      edge(a.v[0] - b.v[0]);
      std::array<float, 4> early{};
      const std::string value = mapped("(" + e.text + ")", e, early);
      const std::string test = " if ((" + a.text + ") < (" + b.text + ")) return " + value + ";\n";
      body.insert(localsEnd, test);
      if (a.v[0] < b.v[0]) p.value = early;
    }
    p.source =
        "float4 P0;\nfloat4 A[3];\nsampler2D S2D;\nsamplerCUBE SCube;\nsampler3D SVol;\n"
        "float4 f(float4 t0, float4 t1, float4 c0, int4 bi) {\n" +
        body + "}\n";
    return !m_bad;
  }

  uint32_t m_state;
  RandomProfile m_profile;
  bool m_bad = false;
  unsigned m_reads = 0;  // leaves read from inputs and locals so far
  std::vector<Local> m_locals;
};

// A pixel program returning f() of its interpolated inputs.
inline std::string randomPixelProgram(const RandomProgram& p) {
  return p.source +
         "float4 main(float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0) : COLOR0 { return f(t0, t1, "
         "c0, int4(2, 0, 1, 2)); }\n";
}

// A vertex program writing f() of its inputs to TEXCOORD0.
inline std::string randomVertexProgram(const RandomProgram& p) {
  return p.source +
         "struct VO { float4 Position : POSITION; float4 T0 : TEXCOORD0; };\n"
         "VO main(float4 p : POSITION, float4 t0 : TEXCOORD0, float4 t1 : TEXCOORD1, float4 c0 : COLOR0,"
         " int4 bi : BLENDINDICES)\n"
         "{ VO o; o.Position = p; o.T0 = f(t0, t1, c0, bi); return o; }\n";
}

}  // namespace HlslTestPrograms
