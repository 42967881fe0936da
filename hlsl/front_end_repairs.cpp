/*
 * Walks the SPIR-V word stream to rewrite one kind of invalid store and to find two shapes of type
 * that the caller refuses. ModuleFacts first reads the whole module into lookup tables; the store
 * rewrite and the sampler search then pass over the instructions again and ask it about types. The
 * nesting measure needs no tables and finds its depths in a single pass. Every pass starts after
 * the five header words, steps by the word count in an instruction's first word, and stops
 * interpreting at a count that is zero or runs past the end.
 */
#include "hlsl/front_end_repairs.h"

#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <unordered_map>

namespace Driver3D {
namespace Hlsl {
namespace {

// The module's type declarations (by id), the type of every result, and integer constants.
struct ModuleFacts {
  // Word 0 holds the length and opcode, word 1 the id, and the operands start at word 2. The words
  // are copied, so no pointer into the module is kept.
  std::unordered_map<uint32_t, std::vector<uint32_t>> types;  // id -> the declaration's words
  std::unordered_map<uint32_t, uint32_t> resultType;
  // The first literal word of each OpConstant, whatever its type; read only as array lengths.
  std::unordered_map<uint32_t, uint32_t> constants;

  explicit ModuleFacts(const std::vector<uint32_t>& spirv) {
    // The high half of an instruction's first word is its length and the low half its opcode:
    // 0x0004002B is a four-word OpConstant.
    for (size_t pos = 5; pos < spirv.size();) {
      const uint32_t count = spirv[pos] >> 16;
      if (count == 0 || pos + count > spirv.size()) break;
      const auto op = spv::Op(spirv[pos] & 0xFFFF);
      const uint32_t* w = &spirv[pos];
      bool hasResult = false, hasType = false;
      spv::HasResultAndType(op, &hasResult, &hasType);
      if (op >= spv::OpTypeVoid && op <= spv::OpTypeForwardPointer && hasResult && count > 1)
        types[w[1]].assign(w, w + count);
      if (hasResult && hasType && count > 2) resultType[w[2]] = w[1];
      if (op == spv::OpConstant && count > 3) constants[w[2]] = w[3];
      pos += count;
    }
  }

  const std::vector<uint32_t>* type(uint32_t id) const {
    auto it = types.find(id);
    return it == types.end() ? nullptr : &it->second;
  }
  // The members of a struct, or the element repeated for an array (empty for anything else).
  std::vector<uint32_t> parts(uint32_t id) const {
    const std::vector<uint32_t>* t = type(id);
    if (!t) return {};
    const auto op = spv::Op((*t)[0] & 0xFFFF);
    if (op == spv::OpTypeStruct) return std::vector<uint32_t>(t->begin() + 2, t->end());
    if (op == spv::OpTypeArray && t->size() > 3) {
      auto length = constants.find((*t)[3]);
      // A length not given by a plain OpConstant is unknown here, so the array counts as having no
      // parts.
      if (length == constants.end()) return {};
      return std::vector<uint32_t>(length->second, (*t)[2]);
    }
    return {};
  }
  // A constant block holds a bool as a 32-bit integer: `a` an integer scalar or vector, `b` the
  // bool scalar or vector of its size.
  bool boolTwin(uint32_t a, uint32_t b) const {
    const std::vector<uint32_t>* ta = type(a);
    const std::vector<uint32_t>* tb = type(b);
    if (!ta || !tb) return false;
    const auto opA = spv::Op((*ta)[0] & 0xFFFF), opB = spv::Op((*tb)[0] & 0xFFFF);
    // Word 2 is the component type and word 3 the component count: an int3 matches a bool3 but not
    // a bool2.
    if (opA == spv::OpTypeVector && opB == spv::OpTypeVector)
      return ta->size() > 3 && tb->size() > 3 && (*ta)[3] == (*tb)[3] && boolTwin((*ta)[2], (*tb)[2]);
    return opA == spv::OpTypeInt && opB == spv::OpTypeBool;
  }
  // Two struct or array types with the same members, each the same type or a twin.
  bool twins(uint32_t a, uint32_t b) const {
    // The order matters: `a` is the type copied from and `b` the type copied to, as only integer
    // to bool counts as a twin.
    if (a == b || boolTwin(a, b)) return true;
    const std::vector<uint32_t>* ta = type(a);
    const std::vector<uint32_t>* tb = type(b);
    if (!ta || !tb || ((*ta)[0] & 0xFFFF) != ((*tb)[0] & 0xFFFF)) return false;
    const auto op = spv::Op((*ta)[0] & 0xFFFF);
    if (op == spv::OpTypeArray) {
      // Lengths are compared by value, since twin arrays may name different constant ids for the
      // same length.
      auto la = constants.find((*ta)[3]);
      auto lb = constants.find((*tb)[3]);
      return la != constants.end() && lb != constants.end() && la->second == lb->second && twins((*ta)[2], (*tb)[2]);
    }
    if (op != spv::OpTypeStruct || ta->size() != tb->size()) return false;
    for (size_t m = 2; m < ta->size(); ++m)
      if (!twins((*ta)[m], (*tb)[m])) return false;
    return true;
  }
};

// Parts (members and elements, at every level) copied in all: more is refused rather than built.
const size_t kMaxCopiedParts = 1u << 16;

}  // namespace

bool copyTwinStoresByMember(std::vector<uint32_t>& spirv) {
  if (spirv.size() < 5) return true;
  const ModuleFacts facts(spirv);
  // Shared by all stores of the module, not renewed for each one.
  size_t budget = kMaxCopiedParts;
  bool exceeded = false;
  // Header word 3 is above every id in use, so new ids are taken from it and the raised value is
  // written back at the end.
  uint32_t bound = spirv[3];
  std::vector<uint32_t> out(spirv.begin(), spirv.begin() + 5);
  out.reserve(spirv.size());
  // Zero constants of integer types the conversions compare with, declared in front of the first
  // function once every conversion is built.
  std::map<uint32_t, uint32_t> zeros;  // type -> its OpConstantNull
  size_t firstFunction = 0;            // where the first function begins in `out`
  // `value` (of type `from`) as a value of its twin `to`, built on `out` member by member.
  std::function<uint32_t(uint32_t, uint32_t, uint32_t)> convert = [&](uint32_t value, uint32_t from, uint32_t to) {
    if (from == to) return value;
    if (facts.boolTwin(from, to)) {
      // One null serves every comparison of the same type. A vector type gets a null vector of its
      // own, because OpINotEqual needs operands of equal width.
      auto zero = zeros.find(from);
      if (zero == zeros.end()) zero = zeros.emplace(from, bound++).first;
      const uint32_t result = bound++;
      out.insert(out.end(), {(5u << 16) | spv::OpINotEqual, to, result, value, zero->second});
      return result;
    }
    const std::vector<uint32_t> fromParts = facts.parts(from);
    // Has as many entries as `fromParts`, because only types that passed `twins` get here.
    const std::vector<uint32_t> toParts = facts.parts(to);
    std::vector<uint32_t> converted;
    for (uint32_t i = 0; i < fromParts.size(); ++i) {
      // Each part costs one, and so do the parts inside it: a struct of an int and a three-element
      // array whose type differs costs 2 + 3 = 5. The value returned once the budget is gone is a
      // placeholder, as the whole output is then dropped.
      if (budget == 0) {
        exceeded = true;
        return value;
      }
      --budget;
      const uint32_t part = bound++;
      // Emitted before the recursion, because the code for nested parts extracts from this id.
      out.insert(out.end(), {(5u << 16) | spv::OpCompositeExtract, fromParts[i], part, value, i});
      converted.push_back(convert(part, fromParts[i], toParts[i]));
    }
    const uint32_t result = bound++;
    // Three words (header, type, result) plus one per member: two members make a five-word
    // instruction.
    out.push_back(uint32_t(3 + converted.size()) << 16 | spv::OpCompositeConstruct);
    out.push_back(to);
    out.push_back(result);
    out.insert(out.end(), converted.begin(), converted.end());
    return result;
  };
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) {
      out.insert(out.end(), spirv.begin() + long(pos), spirv.end());
      break;
    }
    const uint32_t* w = &spirv[pos];
    // Taken as a position in `out`, not in `spirv`. Copies are only added after this point, so it
    // stays right until the nulls go in.
    if ((w[0] & 0xFFFF) == spv::OpFunction && firstFunction == 0) firstFunction = out.size();
    if ((w[0] & 0xFFFF) == spv::OpStore && count >= 3) {
      auto pointerType = facts.resultType.find(w[1]);
      auto valueType = facts.resultType.find(w[2]);
      const std::vector<uint32_t>* pointer =
          pointerType == facts.resultType.end() ? nullptr : facts.type(pointerType->second);
      // Word 3 of a pointer type is the type it points to. Stores whose types already agree, or
      // differ in some other way, pass through unchanged.
      if (pointer && valueType != facts.resultType.end() && pointer->size() > 3 && (*pointer)[3] != valueType->second &&
          facts.twins(valueType->second, (*pointer)[3])) {
        const uint32_t copy = convert(w[2], valueType->second, (*pointer)[3]);
        out.insert(out.end(), w, w + count);
        // The store was just appended, so its word 2, the value operand, lies `count - 2` words
        // from the end.
        out[out.size() - count + 2] = copy;
        pos += count;
        continue;
      }
    }
    out.insert(out.end(), w, w + count);
    pos += count;
  }
  // `spirv` has not been touched so far, which is what leaves the caller's module intact on
  // refusal.
  if (exceeded) return false;
  std::vector<uint32_t> nulls;
  for (const auto& z : zeros) nulls.insert(nulls.end(), {(3u << 16) | spv::OpConstantNull, z.first, z.second});
  // Constants must stand outside functions and before their uses; at this point the integer types
  // they name are already declared.
  if (!nulls.empty() && firstFunction > 0) out.insert(out.begin() + long(firstFunction), nulls.begin(), nulls.end());
  out[3] = bound;
  spirv.swap(out);
  return true;
}

size_t typeNesting(const std::vector<uint32_t>& spirv) {
  // Types are declared before they are used: one pass sees every member's depth first.
  std::unordered_map<uint32_t, size_t> depth;
  size_t deepest = 0;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t* w = &spirv[pos];
    const auto op = spv::Op(w[0] & 0xFFFF);
    if ((op == spv::OpTypeStruct || op == spv::OpTypeArray || op == spv::OpTypeRuntimeArray) && count > 1) {
      size_t inner = 0;
      // An array's only nested type is word 2; word 3 is the id of its length, not a type.
      const uint32_t last = op == spv::OpTypeStruct ? count : 3;
      for (uint32_t m = 2; m < last && m < count; ++m) {
        auto d = depth.find(w[m]);
        if (d != depth.end()) inner = std::max(inner, d->second);
      }
      // A struct holding an array of structs of floats gives 1 for the inner struct, 2 for the
      // array and 3 for the outer struct.
      depth[w[1]] = inner + 1;
      deepest = std::max(deepest, inner + 1);
    }
    pos += count;
  }
  return deepest;
}

std::string structHoldingSamplerAndNumbers(const std::vector<uint32_t>& spirv) {
  const ModuleFacts facts(spirv);
  std::unordered_map<uint32_t, std::string> names;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) break;
    const uint32_t* w = &spirv[pos];
    if ((w[0] & 0xFFFF) == spv::OpName && count > 2) {
      const char* text = reinterpret_cast<const char*>(w + 2);
      // Names are padded with zeros to whole words; the bound keeps the read inside the
      // instruction even without a terminator.
      names[w[1]] = std::string(text, strnlen(text, (count - 2) * 4));
    }
    if ((w[0] & 0xFFFF) == spv::OpVariable && count > 3 && w[3] == spv::StorageClassUniformConstant) {
      const std::vector<uint32_t>* pointer = facts.type(w[1]);
      // 0 is never a valid id, so an unknown pointer type ends the loop below at once.
      uint32_t t = pointer && pointer->size() > 3 ? (*pointer)[3] : 0;
      // Strips every array level, so that an array of samplers is judged by its element.
      while (const std::vector<uint32_t>* tt = facts.type(t)) {
        const auto op = spv::Op((*tt)[0] & 0xFFFF);
        if (op != spv::OpTypeArray && op != spv::OpTypeRuntimeArray) break;
        t = (*tt)[2];
      }
      const std::vector<uint32_t>* pointee = facts.type(t);
      const auto op = pointee ? spv::Op((*pointee)[0] & 0xFFFF) : spv::OpNop;
      if (op != spv::OpTypeImage && op != spv::OpTypeSampler && op != spv::OpTypeSampledImage) {
        const std::string name = names[w[2]];
        // Keeps what precedes the first `.` or `[`: `s.scale[0]` gives `s`, and a name with
        // neither is kept whole.
        return name.substr(0, name.find_first_of(".["));
      }
    }
    pos += count;
  }
  return "";
}

}  // namespace Hlsl
}  // namespace Driver3D
