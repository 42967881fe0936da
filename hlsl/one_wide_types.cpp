// One-wide vectors and matrices made valid SPIR-V (one_wide_types.h). Types keep their ids where
// they stay types (a matrix of one-component columns becomes a vector in its place); a type that
// becomes another one (or a copy of one) is dropped and its uses name that one. Constants and
// instruction results keep their ids, so only type ids move.
#include "hlsl/one_wide_types.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/GLSL.std.450.h>
#include <spirv/unified1/spirv.hpp>

#include <map>
#include <string>
#include <unordered_map>

namespace Driver3D {
namespace Hlsl {
namespace {

using Words = std::vector<uint32_t>;

struct TypeInfo {
  spv::Op op = spv::OpNop;
  uint32_t elem = 0;   // vector component, matrix column, array element, pointer target
  uint32_t count = 0;  // vector components, matrix columns
  std::vector<uint32_t> members;
};

class Narrowing {
 public:
  explicit Narrowing(const std::vector<uint32_t>& spirv) {
    if (spirv.size() < 5) return;
    bound_ = spirv[3];
    for (size_t pos = 5; pos < spirv.size();) {
      const uint32_t count = spirv[pos] >> 16;
      if (count == 0 || pos + count > spirv.size()) return;
      insts_.emplace_back(spirv.begin() + long(pos), spirv.begin() + long(pos + count));
      pos += count;
    }
    header_.assign(spirv.begin(), spirv.begin() + 5);
    for (const Words& in : insts_) scan(in);
  }

  // True when the module has a type to narrow.
  bool needed() const {
    if (header_.empty()) return false;
    for (const auto& t : types_)
      if ((t.second.op == spv::OpTypeVector || t.second.op == spv::OpTypeMatrix) && t.second.count == 1) return true;
    return false;
  }

  void run(TElementPerRegister& elementPerRegister) {
    std::vector<Words> out;
    out.reserve(insts_.size());
    for (Words& in : insts_) {
      const auto op = spv::Op(in[0] & 0xFFFF);
      if (op >= spv::OpTypeVoid && op <= spv::OpTypePipe) {
        if (narrowType(in)) out.push_back(std::move(in));
        continue;
      }
      if (op == spv::OpFunction) inFunctions_ = true;
      if (inFunctions_)
        rewriteInstruction(in, out);
      else
        rewriteGlobal(in, out);
    }
    readLayout(out, elementPerRegister);
    insts_.swap(out);
  }

  std::vector<uint32_t> words() const {
    std::vector<uint32_t> w = header_;
    w[3] = bound_;
    for (const Words& in : insts_) w.insert(w.end(), in.begin(), in.end());
    return w;
  }

 private:
  void scan(const Words& in) {
    const auto op = spv::Op(in[0] & 0xFFFF);
    const size_t n = in.size();
    if (op == spv::OpExtInstImport && n >= 3 && literalString(in, 2) == "GLSL.std.450") glsl_ = in[1];
    if (op >= spv::OpTypeVoid && op <= spv::OpTypePipe && n >= 2) {
      TypeInfo& t = types_[in[1]];
      t.op = op;
      if ((op == spv::OpTypeVector || op == spv::OpTypeMatrix) && n >= 4) {
        t.elem = in[2];
        t.count = in[3];
      } else if ((op == spv::OpTypeArray || op == spv::OpTypeRuntimeArray) && n >= 3) {
        t.elem = in[2];
      } else if (op == spv::OpTypePointer && n >= 4) {
        t.elem = in[3];
      } else if (op == spv::OpTypeStruct) {
        t.members.assign(in.begin() + 2, in.end());
      }
      return;
    }
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(op, &hasResult, &hasType);
    if (hasResult && hasType && n >= 3) {
      typeOf_[in[2]] = in[1];
      if (op == spv::OpConstant && n == 4) constants_[in[2]] = in[3];
    }
  }

  // The string literal from word `first` on (bytes in word order, up to the first zero).
  static std::string literalString(const Words& in, size_t first) {
    std::string s;
    for (size_t k = first; k < in.size(); ++k)
      for (unsigned byte = 0; byte < 4; ++byte) {
        const char c = char((in[k] >> (8 * byte)) & 0xFF);
        if (c == 0) return s;
        s += c;
      }
    return s;
  }

  const TypeInfo* info(uint32_t type) const {
    const auto it = types_.find(type);
    return it == types_.end() ? nullptr : &it->second;
  }
  bool is(uint32_t type, spv::Op op) const {
    const TypeInfo* t = info(type);
    return t && t->op == op;
  }
  bool oneVector(uint32_t type) const { return is(type, spv::OpTypeVector) && info(type)->count == 1; }
  // A matrix of one column or of one-component columns (HLSL: one row or one column).
  bool oneWideMatrix(uint32_t type) const {
    return is(type, spv::OpTypeMatrix) && (info(type)->count == 1 || oneVector(info(type)->elem));
  }
  unsigned columns(uint32_t matrix) const { return info(matrix)->count; }
  unsigned rows(uint32_t matrix) const {
    const uint32_t column = info(matrix)->elem;
    return is(column, spv::OpTypeVector) ? info(column)->count : 1;
  }
  uint32_t scalarOf(uint32_t type) const {
    while (is(type, spv::OpTypeVector) || is(type, spv::OpTypeMatrix)) type = info(type)->elem;
    return resolve(type);
  }
  uint32_t typeOf(uint32_t id) const {
    const auto it = typeOf_.find(id);
    return it == typeOf_.end() ? 0 : it->second;
  }
  uint32_t resolve(uint32_t type) const {
    for (auto it = alias_.find(type); it != alias_.end(); it = alias_.find(type)) type = it->second;
    return type;
  }
  uint32_t fresh() { return bound_++; }

  static void emit(std::vector<Words>& out, spv::Op op, std::initializer_list<uint32_t> operands,
                   const std::vector<uint32_t>& more = {}) {
    Words w(1, 0);
    w.insert(w.end(), operands);
    w.insert(w.end(), more.begin(), more.end());
    w[0] = uint32_t(w.size() << 16) | op;
    out.push_back(std::move(w));
  }

  // A type declaration: false when the type is dropped (its uses name another type).
  bool narrowType(Words& in) {
    auto op = spv::Op(in[0] & 0xFFFF);
    if (in.size() < 2) return true;
    const uint32_t id = in[1];
    if (op == spv::OpTypeVector && in.size() >= 4 && in[3] == 1) {
      alias_[id] = resolve(in[2]);
      return false;
    }
    if (op == spv::OpTypeMatrix && in.size() >= 4) {
      if (in[3] == 1) {
        alias_[id] = resolve(in[2]);
        return false;
      }
      if (oneVector(in[2])) {
        op = spv::OpTypeVector;
        in = {(4u << 16) | op, id, scalarOf(in[2]), in[3]};
      }
    }
    size_t from = in.size(), to = in.size();  // the operands that name types
    switch (op) {
      case spv::OpTypeVector:
      case spv::OpTypeMatrix:
      case spv::OpTypeArray:
      case spv::OpTypeRuntimeArray:
      case spv::OpTypeImage:
      case spv::OpTypeSampledImage:
        from = 2, to = 3;
        break;
      case spv::OpTypeStruct:
      case spv::OpTypeFunction:
        from = 2;
        break;
      case spv::OpTypePointer:
        from = 3, to = 4;
        break;
      default:
        break;
    }
    for (size_t k = from; k < to && k < in.size(); ++k) in[k] = resolve(in[k]);
    // Two declarations of one vector, matrix, pointer or function type are not allowed.
    if (op == spv::OpTypeVector || op == spv::OpTypeMatrix || op == spv::OpTypePointer || op == spv::OpTypeFunction) {
      Words key(in.begin() + 2, in.end());
      key.push_back(op);
      const auto seen = declared_.emplace(key, id);
      if (!seen.second) {
        alias_[id] = seen.first->second;
        return false;
      }
    }
    return true;
  }

  // Outside functions: a constant of a one-component vector or of a one-column matrix becomes a
  // copy of its only constituent, under its own id.
  void rewriteGlobal(Words& in, std::vector<Words>& out) {
    const auto op = spv::Op(in[0] & 0xFFFF);
    if ((op == spv::OpConstantComposite || op == spv::OpSpecConstantComposite) && in.size() == 4 &&
        (oneVector(in[1]) || (is(in[1], spv::OpTypeMatrix) && columns(in[1]) == 1))) {
      const auto def = rewritten_.find(in[3]);
      if (def != rewritten_.end()) {
        Words copy = out[def->second];
        copy[2] = in[2];
        rewritten_[in[2]] = out.size();
        out.push_back(std::move(copy));
        return;
      }
    }
    retype(in);
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(op, &hasResult, &hasType);
    if (hasResult && hasType && in.size() >= 3) rewritten_[in[2]] = out.size();
    out.push_back(std::move(in));
  }

  void retype(Words& in) const {
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(spv::Op(in[0] & 0xFFFF), &hasResult, &hasType);
    if (hasType && in.size() >= 2) in[1] = resolve(in[1]);
    if ((in[0] & 0xFFFF) == spv::OpFunction && in.size() >= 5) in[4] = resolve(in[4]);
  }

  // The indices of `indices` that remain once the one-wide levels of `type` are gone (`ids`:
  // access-chain indices, else literals).
  std::vector<uint32_t> keptIndices(uint32_t type, const uint32_t* indices, size_t n, bool ids) const {
    std::vector<uint32_t> kept;
    for (size_t k = 0; k < n; ++k) {
      const TypeInfo* t = info(type);
      if (!t) {
        kept.insert(kept.end(), indices + k, indices + n);
        break;
      }
      if (t->op == spv::OpTypeVector || t->op == spv::OpTypeMatrix) {
        if (t->count != 1) kept.push_back(indices[k]);
        type = t->elem;
      } else if (t->op == spv::OpTypeArray || t->op == spv::OpTypeRuntimeArray) {
        kept.push_back(indices[k]);
        type = t->elem;
      } else if (t->op == spv::OpTypeStruct) {
        kept.push_back(indices[k]);
        const auto c = constants_.find(indices[k]);
        const uint32_t member = ids ? (c == constants_.end() ? uint32_t(-1) : c->second) : indices[k];
        if (member >= t->members.size()) {
          kept.insert(kept.end(), indices + k + 1, indices + n);
          break;
        }
        type = t->members[member];
      } else {
        kept.insert(kept.end(), indices + k, indices + n);
        break;
      }
    }
    return kept;
  }

  // A × v, A of original type `a`, into `result` of type `type`.
  void matrixTimesVector(std::vector<Words>& out, uint32_t type, uint32_t result, uint32_t a, uint32_t aId,
                         uint32_t vId) const {
    if (!oneWideMatrix(a))
      emit(out, spv::OpMatrixTimesVector, {type, result, aId, vId});
    else if (columns(a) == 1 && rows(a) == 1)
      emit(out, spv::OpFMul, {type, result, aId, vId});
    else if (columns(a) == 1)  // one column times one component
      emit(out, spv::OpVectorTimesScalar, {type, result, aId, vId});
    else  // one row times a column
      emit(out, spv::OpDot, {type, result, aId, vId});
  }

  // v × A, A of original type `a`.
  void vectorTimesMatrix(std::vector<Words>& out, uint32_t type, uint32_t result, uint32_t vId, uint32_t a,
                         uint32_t aId) const {
    if (!oneWideMatrix(a))
      emit(out, spv::OpVectorTimesMatrix, {type, result, vId, aId});
    else if (columns(a) == 1 && rows(a) == 1)
      emit(out, spv::OpFMul, {type, result, vId, aId});
    else if (columns(a) == 1)  // a row times one column
      emit(out, spv::OpDot, {type, result, vId, aId});
    else  // one component times one row
      emit(out, spv::OpVectorTimesScalar, {type, result, aId, vId});
  }

  // A × B column by column (result column j = A × column j of B), of original result type `rt`.
  void matrixTimesMatrix(std::vector<Words>& out, uint32_t rt, uint32_t result, uint32_t aId, uint32_t bId) {
    const uint32_t a = typeOf(aId), b = typeOf(bId);
    const unsigned resultRows = rows(a), resultColumns = columns(b);
    const uint32_t scalar = scalarOf(a);
    const uint32_t columnType = resultRows == 1 ? scalar : resultColumns == 1 ? resolve(rt) : resolve(info(rt)->elem);
    std::vector<uint32_t> cols;
    for (uint32_t j = 0; j < resultColumns; ++j) {
      uint32_t bj = bId;
      if (!oneWideMatrix(b)) {
        bj = fresh();
        emit(out, spv::OpCompositeExtract, {resolve(info(b)->elem), bj, bId, j});
      } else if (columns(b) > 1) {  // one row: its j-th component
        bj = fresh();
        emit(out, spv::OpCompositeExtract, {scalar, bj, bId, j});
      }
      const uint32_t cj = resultColumns == 1 ? result : fresh();
      matrixTimesVector(out, columnType, cj, a, aId, bj);
      cols.push_back(cj);
    }
    if (resultColumns > 1) emit(out, spv::OpCompositeConstruct, {resolve(rt), result}, cols);
  }

  // A shuffle with a one-component operand or result: its components one by one.
  void shuffle(std::vector<Words>& out, const Words& in) {
    const uint32_t rt = in[1], result = in[2], a = in[3], b = in[4];
    const uint32_t scalar = scalarOf(rt);
    const uint32_t sizeA = is(typeOf(a), spv::OpTypeVector) ? info(typeOf(a))->count : 1;
    const bool single = oneVector(rt);  // the result is the one component picked
    std::vector<uint32_t> parts;
    for (size_t k = 5; k < in.size() && !(single && k > 5); ++k) {
      uint32_t c = in[k] == 0xFFFFFFFFu ? 0 : in[k];
      uint32_t from = a;
      if (c >= sizeA) from = b, c -= sizeA;
      if (!is(typeOf(from), spv::OpTypeVector) || oneVector(typeOf(from))) {  // a scalar now
        if (single) emit(out, spv::OpCopyObject, {resolve(rt), result, from});
        parts.push_back(from);
        continue;
      }
      const uint32_t part = single ? result : fresh();
      emit(out, spv::OpCompositeExtract, {scalar, part, from, c});
      parts.push_back(part);
    }
    if (!single) emit(out, spv::OpCompositeConstruct, {resolve(rt), result}, parts);
  }

  void rewriteInstruction(Words& in, std::vector<Words>& out) {
    const auto op = spv::Op(in[0] & 0xFFFF);
    const size_t n = in.size();
    const uint32_t rt = n >= 2 ? in[1] : 0;
    retype(in);
    const uint32_t type = n >= 2 ? in[1] : 0;
    const uint32_t result = n >= 3 ? in[2] : 0;
    auto copy = [&](uint32_t from) { emit(out, spv::OpCopyObject, {type, result, from}); };
    switch (op) {
      case spv::OpCompositeExtract:
      case spv::OpCompositeInsert: {
        const size_t first = op == spv::OpCompositeExtract ? 4 : 5;
        if (n < first) break;
        const uint32_t composite = in[first - 1];
        const std::vector<uint32_t> kept = keptIndices(typeOf(composite), in.data() + first, n - first, false);
        if (kept.size() == n - first) break;
        if (kept.empty()) return copy(op == spv::OpCompositeExtract ? composite : in[3]);
        in.resize(first);
        in.insert(in.end(), kept.begin(), kept.end());
        in[0] = uint32_t(in.size() << 16) | op;
        break;
      }
      case spv::OpAccessChain:
      case spv::OpInBoundsAccessChain: {
        if (n < 4 || !is(typeOf(in[3]), spv::OpTypePointer)) break;
        const std::vector<uint32_t> kept = keptIndices(info(typeOf(in[3]))->elem, in.data() + 4, n - 4, true);
        in.resize(4);
        in.insert(in.end(), kept.begin(), kept.end());
        in[0] = uint32_t(in.size() << 16) | op;
        break;
      }
      case spv::OpVectorShuffle:
        if (n >= 6 && (oneVector(rt) || oneVector(typeOf(in[3])) || oneVector(typeOf(in[4])))) return shuffle(out, in);
        break;
      case spv::OpCompositeConstruct:
        if (n == 4 && (oneVector(rt) || (is(rt, spv::OpTypeMatrix) && columns(rt) == 1))) return copy(in[3]);
        // The front end fills a vector from one component (of a one-component vector) as from a
        // scalar: the component repeated.
        if (n == 4 && is(rt, spv::OpTypeVector) && info(rt)->count > 1 &&
            (oneVector(typeOf(in[3])) || !is(typeOf(in[3]), spv::OpTypeVector)))
          return emit(out, spv::OpCompositeConstruct, {type, result}, std::vector<uint32_t>(info(rt)->count, in[3]));
        break;
      case spv::OpVectorExtractDynamic:
        if (n >= 5 && oneVector(typeOf(in[3]))) return copy(in[3]);
        break;
      case spv::OpVectorInsertDynamic:
        if (n >= 6 && oneVector(typeOf(in[3]))) return copy(in[4]);
        break;
      case spv::OpAny:
      case spv::OpAll:
        if (n >= 4 && oneVector(typeOf(in[3]))) return copy(in[3]);
        break;
      // The front end may give the one-component vector first; a product whose result has one
      // component (typed as such a vector or as the scalar) is a product of scalars.
      case spv::OpVectorTimesScalar:
        if (n >= 5 && oneVector(typeOf(in[3]))) {
          if (oneVector(rt) || !is(rt, spv::OpTypeVector)) return emit(out, spv::OpFMul, {type, result, in[3], in[4]});
          return emit(out, spv::OpVectorTimesScalar, {type, result, in[4], in[3]});
        }
        break;
      case spv::OpDot:
        if (n >= 5 && oneVector(typeOf(in[3]))) in[0] = (in[0] & 0xFFFF0000u) | spv::OpFMul;
        break;
      case spv::OpMatrixTimesScalar:
        if (n >= 5 && oneWideMatrix(typeOf(in[3]))) {
          const bool single = columns(typeOf(in[3])) == 1 && rows(typeOf(in[3])) == 1;
          in[0] = (in[0] & 0xFFFF0000u) | (single ? spv::OpFMul : spv::OpVectorTimesScalar);
        }
        break;
      case spv::OpMatrixTimesVector:
        if (n >= 5 && oneWideMatrix(typeOf(in[3])))
          return matrixTimesVector(out, type, result, typeOf(in[3]), in[3], in[4]);
        break;
      case spv::OpVectorTimesMatrix:
        if (n >= 5 && oneWideMatrix(typeOf(in[4])))
          return vectorTimesMatrix(out, type, result, in[3], typeOf(in[4]), in[4]);
        break;
      case spv::OpMatrixTimesMatrix:
        if (n >= 5 && (oneWideMatrix(rt) || oneWideMatrix(typeOf(in[3])) || oneWideMatrix(typeOf(in[4]))))
          return matrixTimesMatrix(out, rt, result, in[3], in[4]);
        break;
      case spv::OpOuterProduct:
        if (n >= 5 && oneWideMatrix(rt)) {
          if (columns(rt) == 1 && rows(rt) == 1) return emit(out, spv::OpFMul, {type, result, in[3], in[4]});
          if (columns(rt) == 1) return emit(out, spv::OpVectorTimesScalar, {type, result, in[3], in[4]});
          return emit(out, spv::OpVectorTimesScalar, {type, result, in[4], in[3]});
        }
        break;
      case spv::OpTranspose:
        if (n >= 4 && oneWideMatrix(typeOf(in[3]))) return copy(in[3]);
        break;
      case spv::OpExtInst:
        if (n >= 6 && in[3] == glsl_ && in[4] == GLSLstd450Determinant && oneWideMatrix(typeOf(in[5])))
          return copy(in[5]);
        break;
      default:
        break;
    }
    out.push_back(std::move(in));
  }

  // Names and decorations of dropped types go; a struct member that was a one-wide matrix loses
  // its matrix layout decorations, and is listed when its elements each take a register.
  void readLayout(std::vector<Words>& out, TElementPerRegister& elementPerRegister) const {
    std::set<std::pair<uint32_t, uint32_t>> columnMajor;  // SPIR-V's RowMajor: HLSL's column-major
    for (const Words& in : out)
      if ((in[0] & 0xFFFF) == spv::OpMemberDecorate && in.size() >= 4 && in[3] == spv::DecorationRowMajor)
        columnMajor.insert({in[1], in[2]});
    std::set<std::pair<uint32_t, uint32_t>> narrowed;
    for (const auto& t : types_) {
      if (t.second.op != spv::OpTypeStruct) continue;
      for (uint32_t m = 0; m < t.second.members.size(); ++m) {
        uint32_t base = t.second.members[m];
        while (is(base, spv::OpTypeArray) || is(base, spv::OpTypeRuntimeArray)) base = info(base)->elem;
        if (!oneWideMatrix(base)) continue;
        narrowed.insert({t.first, m});
        // Column-major: a register per column (of one row); row-major: a register per row.
        const bool spread = columnMajor.count({t.first, m}) ? rows(base) > 1 : columns(base) > 1;
        if (spread) elementPerRegister.insert({t.first, m});
      }
    }
    std::vector<Words> kept;
    kept.reserve(out.size());
    for (Words& in : out) {
      const auto op = spv::Op(in[0] & 0xFFFF);
      const bool names =
          op == spv::OpName || op == spv::OpDecorate || op == spv::OpMemberName || op == spv::OpMemberDecorate;
      if (names && in.size() >= 2 && alias_.count(in[1])) continue;
      if (op == spv::OpMemberDecorate && in.size() >= 4 && narrowed.count({in[1], in[2]}) &&
          (in[3] == spv::DecorationRowMajor || in[3] == spv::DecorationColMajor ||
           in[3] == spv::DecorationMatrixStride))
        continue;
      kept.push_back(std::move(in));
    }
    out.swap(kept);
  }

  std::vector<uint32_t> header_;
  uint32_t bound_ = 0;
  std::vector<Words> insts_;
  std::unordered_map<uint32_t, TypeInfo> types_;      // original types
  std::unordered_map<uint32_t, uint32_t> typeOf_;     // result id -> original type
  std::unordered_map<uint32_t, uint32_t> constants_;  // 32-bit constants by id
  std::unordered_map<uint32_t, uint32_t> alias_;      // dropped type -> the type used instead
  std::map<Words, uint32_t> declared_;                // type operands and opcode -> type id
  std::unordered_map<uint32_t, size_t> rewritten_;    // constant id -> its instruction in the output
  uint32_t glsl_ = 0;
  bool inFunctions_ = false;
};

}  // namespace

void narrowOneWideTypes(std::vector<uint32_t>& spirv, TElementPerRegister& elementPerRegister) {
  // Most modules have no such type: a walk over the instruction heads finds that out.
  bool found = false;
  for (size_t pos = 5; pos < spirv.size() && !found;) {
    const uint32_t count = spirv[pos] >> 16, op = spirv[pos] & 0xFFFF;
    if (count == 0) return;
    found = (op == spv::OpTypeVector || op == spv::OpTypeMatrix) && count >= 4 && pos + 3 < spirv.size() &&
            spirv[pos + 3] == 1;
    pos += count;
  }
  if (!found) return;
  Narrowing narrowing(spirv);
  if (!narrowing.needed()) return;
  narrowing.run(elementPerRegister);
  spirv = narrowing.words();
}

}  // namespace Hlsl
}  // namespace Driver3D
