#include "hlsl/products_by_one.h"

#include <spirv-tools/libspirv.h>
#define SPV_ENABLE_UTILITY_CODE
#include <spirv/unified1/spirv.hpp>

#include <unordered_map>
#include <unordered_set>

namespace Driver3D {
namespace Hlsl {
namespace {

const uint32_t kOneBits = 0x3F800000u;  // 1.0f

bool isProduct(uint32_t op) {
  return op == spv::OpFMul || op == spv::OpVectorTimesScalar || op == spv::OpMatrixTimesScalar;
}

// The 32-bit float types, the constants that are 1.0 (scalars and composites of them), every
// result's type, and the products by one with the factor that replaces each.
struct Products {
  std::unordered_set<uint32_t> floats, ones;
  std::unordered_map<uint32_t, uint32_t> typeOf;
  std::unordered_map<uint32_t, uint32_t> replaced;  // product -> its other factor

  // Reads one instruction's words (the scan needs no operand kinds: these opcodes' layouts are fixed).
  void read(const uint32_t* w, uint32_t count) {
    const uint32_t op = w[0] & 0xFFFF;
    if (op == spv::OpTypeFloat && count == 3 && w[2] == 32) floats.insert(w[1]);
    if (op == spv::OpConstant && count == 4 && floats.count(w[1]) && w[3] == kOneBits) ones.insert(w[2]);
    if (op == spv::OpConstantComposite && count > 3) {
      bool all = true;
      for (uint32_t k = 3; k < count && all; ++k) all = ones.count(w[k]) != 0;
      if (all) ones.insert(w[2]);
    }
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(spv::Op(op), &hasResult, &hasType);
    if (hasResult && hasType && count > 2) typeOf[w[2]] = w[1];
    if (!isProduct(op) || count != 5) return;
    auto sameType = [&](uint32_t id) {
      auto t = typeOf.find(id);
      return t != typeOf.end() && t->second == w[1];
    };
    if (ones.count(w[4]) && (op != spv::OpFMul || sameType(w[3])))
      replaced[w[2]] = w[3];
    else if (op == spv::OpFMul && ones.count(w[3]) && sameType(w[4]))
      replaced[w[2]] = w[4];
  }

  // The value an id stands for once products by one are gone.
  uint32_t resolve(uint32_t id) const {
    for (auto r = replaced.find(id); r != replaced.end(); r = replaced.find(id)) id = r->second;
    return id;
  }
};

// Debug and decoration instructions that name their target in the first operand.
bool annotates(uint32_t op) {
  return op == spv::OpName || op == spv::OpDecorate || op == spv::OpDecorateId || op == spv::OpDecorateString ||
         op == spv::OpMemberName || op == spv::OpMemberDecorate || op == spv::OpMemberDecorateString;
}

struct Rewrite {
  const Products* products;
  std::vector<uint32_t> out;
};

spv_result_t rewrite(void* user, const spv_parsed_instruction_t* p) {
  Rewrite& r = *static_cast<Rewrite*>(user);
  const Products& products = *r.products;
  if (p->result_id != 0 && products.replaced.count(p->result_id)) return SPV_SUCCESS;
  if (annotates(p->opcode) && p->num_words > 1 && products.replaced.count(p->words[1])) return SPV_SUCCESS;
  const size_t at = r.out.size();
  r.out.insert(r.out.end(), p->words, p->words + p->num_words);
  for (uint16_t k = 0; k < p->num_operands; ++k)
    if (p->operands[k].type == SPV_OPERAND_TYPE_ID) {
      uint32_t& word = r.out[at + p->operands[k].offset];
      word = products.resolve(word);
    }
  return SPV_SUCCESS;
}

}  // namespace

void removeProductsByOne(std::vector<uint32_t>& spirv) {
  if (spirv.size() < 5) return;
  Products products;
  for (size_t pos = 5; pos < spirv.size();) {
    const uint32_t count = spirv[pos] >> 16;
    if (count == 0 || pos + count > spirv.size()) return;
    products.read(&spirv[pos], count);
    pos += count;
  }
  if (products.replaced.empty()) return;
  Rewrite r{&products, std::vector<uint32_t>(spirv.begin(), spirv.begin() + 5)};
  r.out.reserve(spirv.size());
  const spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  const spv_result_t parsed = spvBinaryParse(context, &r, spirv.data(), spirv.size(), nullptr, rewrite, nullptr);
  spvContextDestroy(context);
  if (parsed == SPV_SUCCESS) spirv.swap(r.out);
}

}  // namespace Hlsl
}  // namespace Driver3D
