#include "sl/node.h"

#include <memory>
#include <vector>
#include <stdexcept>

#include "util/counted_ref_stream.h"

namespace SL {

namespace {

// Name and operands of each operation: how many inputs it renders and in
// which mode (-1: the node's own width).
struct TOpInfo {
  const char* name;
  int operands;
  int mode;
};
const TOpInfo g_ops[] = {
    {"mul", 2, -1},
    {"add", 2, -1},
    {"sub", 2, -1},
    {"dot", 2, kWidthFloat3},
    {"dot", 2, kWidthFloat4},
    {"lerp", 3, -1},
    {"mad", 3, -1},
    {"min", 2, -1},
    {"max", 2, -1},
    {"cmp", 3, -1},
    {"normalize", 1, kWidthFloat3},
    {"length", 1, kWidthFloat3},
    {"pow", 2, kWidthScalar},
};
static_assert(sizeof(g_ops) / sizeof(g_ops[0]) == kNumOps, "one row per operation");

const char* const g_scalePrefixes[] = {
    "", "2.f * ", "4.f * ", "8.f * ", "(1.f / 2.f) * ", "(1.f / 4.f) * ", "(1.f / 8.f) * "};

// The width conversions a node wraps its text in, by width.
const char* const g_widthConversions[] = {"toFloat4(", "toFloat3(", ""};

// Nodes whose stored fields are being read: meeting one again as an input
// means the stored tree refers to itself.
std::set<const CNode*> g_nodesBeingRead;

template <class T>
int indexOf(std::map<const T*, int>& map, const T* key) {
  return map[key];  // a missing key is entered with 0
}

// Removes a node from a set when the scope ends, also by an exception.
struct CScopedMark {
  CScopedMark(std::set<const CNode*>& set, const CNode* node) : set(set), node(node) { set.insert(node); }
  ~CScopedMark() { set.erase(node); }
  std::set<const CNode*>& set;
  const CNode* node;
};

}  // namespace

const char* opName(int op) { return op >= 0 && op < kNumOps ? g_ops[op].name : ""; }

const char* scalePrefix(int scale) { return scale > 0 && scale <= 6 ? g_scalePrefixes[scale] : ""; }

std::string uintToString(uint32_t value) { return std::to_string(value); }

// --- inputs

CNodeInput::CNodeInput(CNode* n, int s) : selector(s), node(n) {
  if (selector == kSelectNode) {
    if (!n)
      selector = kSelectXYZ;
    else
      selector = n->width == kWidthFloat4 ? kSelectAll4 : n->width == kWidthFloat3 ? kSelectXYZ : kSelectW;
  }
}

int CNodeInput::getWidth() const {
  return selector == kSelectAll4 ? kWidthFloat4 : selector == kSelectXYZ ? kWidthFloat3 : kWidthScalar;
}

std::string CNodeInput::emitHLSL(CEmitContext& context, int mode) const {
  const std::string t = node ? node->emitHLSL(context) : std::string();
  const bool scalar = node && node->width == kWidthScalar;
  std::string text;
  switch (selector) {
    case kSelectAll4:
      text = mode == kWidthScalar ? t + ".w" : "toFloat4(" + t + ")";
      break;
    case kSelectXYZ:
      text = "toFloat3(" + t + ")";
      break;
    case kSelectX:
    case kSelectY:
    case kSelectZ:
      text = scalar ? t : t + (selector == kSelectX ? ".x" : selector == kSelectY ? ".y" : ".z");
      break;
    case kSelectW:
      text = scalar ? t : node && node->width == kWidthFloat4 ? t + ".w" : std::string();
      break;
    default:
      break;
  }
  if (mode == kWidthFloat3) text = "toFloat3(" + text + ")";
  return text;
}

// --- emission

std::string CNode::fetchExpression(CEmitContext& context, const std::string& coordinate) const {
  if (!texture) return "(, " + coordinate + ")";
  const uint32_t textureKind = texture->getTextureKind();
  const char* name;
  if (textureKind == Driver3D::kTextureCube || textureKind == Driver3D::kTextureCubeRenderTarget)
    name = "texCUBE";
  else if (textureKind == Driver3D::kTexture2D || textureKind == Driver3D::kTexture2DRenderTarget)
    name = (texCoordGen && texCoordGen->projective) || kind == kNodeTexFetchProj ? "tex2Dproj" : "tex2D";
  else
    name = "tex3D";
  return std::string(name) + "(Sampler" + uintToString(indexOf(context.textures, texture.get())) + ", " + coordinate +
         ")";
}

std::string CNode::kindExpression(CEmitContext& context) const {
  const auto operand = [&](size_t i, int mode) {
    return i < inputs.size() ? inputs[i].emitHLSL(context, mode) : std::string();
  };
  switch (kind) {
    case kNodeParam:
      if (params.empty() || !params[0]) return std::string();
      return "Param" + uintToString(indexOf(context.pixelParams, params[0].get()));
    case kNodeOp: {
      const bool known = op >= 0 && op < kNumOps;
      const size_t count = known ? std::min<size_t>(g_ops[op].operands, inputs.size()) : inputs.size();
      const int mode = known && g_ops[op].mode >= 0 ? g_ops[op].mode : width;
      std::string text = std::string(opName(op)) + "(";
      for (size_t i = 0; i < count; ++i) text += (i ? ", " : "") + operand(i, mode);
      return text + ")";
    }
    case kNodeTexFetch: {
      const std::string index = texCoordGen ? uintToString(indexOf(context.generators, texCoordGen.get())) : "";
      return fetchExpression(context, "input.TexCoord" + index);
    }
    case kNodeTexCoord: {
      if (!texCoordGen) return std::string();
      const std::string i = uintToString(indexOf(context.generators, texCoordGen.get()));
      if (!context.targetPS20) return "toFloat3(input.TexCoord" + i + ")";
      const std::string n = width == kWidthFloat3 ? "3" : "4";
      if (!texCoordGen->projective) return "toFloat" + n + "(input.TexCoord" + i + ")";
      return "(toFloat" + n + "(input.TexCoord" + i + ") / input.TexCoord" + i + ".z)";
    }
    case kNodeTexFetchAt:
      return fetchExpression(context, operand(0, kWidthFloat3));
    case kNodeTexFetchProj:
      return fetchExpression(context, operand(0, kWidthFloat4));
    case kNodeCombine: {
      if (inputs.size() == 4 && inputs[0].node && inputs[0].node == inputs[1].node &&
          inputs[0].node == inputs[2].node && inputs[0].selector == kSelectX && inputs[1].selector == kSelectY &&
          inputs[2].selector == kSelectZ && inputs[3].selector == kSelectW)
        return "toSeparateAlpha(" + CNodeInput(inputs[0].node.get(), kSelectXYZ).emitHLSL(context, kWidthFloat3) +
               ", " + operand(3, kWidthScalar) + ")";
      std::string text = "float4(";
      for (size_t i = 0; i < 4; ++i)
        text += (i ? ", " : "") + (i < inputs.size() && inputs[i].node ? operand(i, kWidthScalar) : std::string("0.f"));
      return text + ")";
    }
    case kNodeBracket:
      return "(" + operand(0, width) + ")";
    case kNodeVertexColor0:
      return "input.VertexColor0";
    case kNodeVertexColor1:
      return "input.VertexColor1";
    default:
      return std::string();
  }
}

std::string CNode::emitHLSL(CEmitContext& context) const {
  if (context.tooLarge) return std::string();
  if (context.emitting.count(this)) {
    context.cycle = true;
    return std::string();
  }
  std::string e;
  {
    CScopedMark mark(context.emitting, this);
    e = kindExpression(context);
  }
  if (biasX2) e = "biasX2(" + e + ")";
  if (negate) e = "-" + e;
  if (complement) e = "(1 - (" + e + "))";
  if (saturate) e = "saturate(" + e + ")";
  if (width >= 0 && width <= 2 && width != kWidthScalar) e = g_widthConversions[width] + e + ")";
  std::string text = "\n" + std::string(scalePrefix(scale)) + e + "\n";
  context.emittedChars += text.size();
  if (context.emittedChars > kMaxEmittedChars) {
    context.tooLarge = true;
    return std::string();
  }
  return text;
}

// --- cloning

CNode* CNode::clone(const std::map<const CNode*, CNode*>& map) const {
  std::set<const CNode*> active;
  return cloneGuarded(map, active);
}

CNode* CNode::cloneGuarded(const std::map<const CNode*, CNode*>& map, std::set<const CNode*>& active) const {
  auto found = map.find(this);
  if (found != map.end()) return found->second;
  if (active.count(this)) throw std::runtime_error("Shade tree refers to itself");
  if (active.size() >= kMaxTreeDepth) throw std::runtime_error(kTreeTooDeep);
  CScopedMark mark(active, this);
  // Unreferenced until the caller takes it; freed if an input's clone throws.
  std::unique_ptr<CNode> copy(new CNode);
  copy->kind = kind;
  copy->width = width;
  copy->op = op;
  copy->saturate = saturate;
  copy->biasX2 = biasX2;
  copy->texture = texture;
  if (texCoordGen) copy->texCoordGen = texCoordGen->clone();
  cloneParamList(params, copy->params);
  copy->inputs = inputs;
  for (CNodeInput& input : copy->inputs)
    if (input.node) input.node = input.node->cloneGuarded(map, active);
  return copy.release();
}

// --- textures

void CNode::collectTextures(std::set<CShaderTexture*>& textures) const {
  std::set<const CNode*> seen;
  collectTextures(textures, seen);
}

// Walked with a list of its own, not recursively: a tree deeper than any stack is still walked.
void CNode::collectTextures(std::set<CShaderTexture*>& textures, std::set<const CNode*>& seen) const {
  std::vector<const CNode*> pending{this};
  while (!pending.empty()) {
    const CNode* node = pending.back();
    pending.pop_back();
    if (!seen.insert(node).second) continue;
    if (node->texture) textures.insert(node->texture.get());
    for (const CNodeInput& input : node->inputs)
      if (input.node) pending.push_back(input.node.get());
  }
}

void CNode::compileTextures(Driver3D::IDriver* driver) const {
  std::set<CShaderTexture*> textures;
  collectTextures(textures);
  for (CShaderTexture* t : textures) t->compile(driver);
}

// --- stored form

void CNode::serial(Util::IMStream& stream) {
  stream.serial(kind);
  stream.serial(width);
  stream.serial(op);
  stream.serial(saturate);
  uint32_t count = uint32_t(inputs.size());
  stream.serialCount(count, 12);
  if (stream.isReading()) inputs.assign(count, CNodeInput());
  for (CNodeInput& input : inputs) {
    stream.serial(input.selector);
    serialNodePtr(stream, input.node);
  }
  Util::serialCountedPtr(stream, texture);
  stream.serial(biasX2);
  count = uint32_t(params.size());
  stream.serialCount(count, 8);
  if (stream.isReading()) params.assign(count, nullptr);
  for (CShaderParamPtr& p : params) Util::serialCountedPtr(stream, p);
  Util::serialCountedPtr(stream, texCoordGen);
  if (stream.isReading()) scale = 0, negate = complement = false;
}

void serialNodePtr(Util::IMStream& stream, CNodePtr& node) {
  CNode* raw = node.get();
  stream.serialTypedPtr(raw, [&node](Util::IMStream& s, CNode& n) {
    if (s.isReading()) node = &n;  // owned before its fields are read
    if (g_nodesBeingRead.size() >= kMaxTreeDepth) throw std::runtime_error(kTreeTooDeep);
    CScopedMark mark(g_nodesBeingRead, &n);
    n.serial(s);
  });
  if (!stream.isReading()) return;
  if (g_nodesBeingRead.count(raw)) throw std::runtime_error("Shade tree refers to itself");
  node = raw;
}

}  // namespace SL
