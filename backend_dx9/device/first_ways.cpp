#include "backend_dx9/device/first_ways.h"

#include <cstdio>

#include "driver3d/device_made_line.h"
#include "driver3d/texture.h"

namespace Driver3D {

namespace {

// The words for each texture type (TTextureType).
const char* const kTypeNames[] = {"a 2D texture", "a volume texture", "a cube texture", "a 2D target", "a cube target"};
static_assert(sizeof(kTypeNames) / sizeof(kTypeNames[0]) == kTextureCubeRenderTarget + 1, "one name per texture type");

bool isTarget(uint32_t type) { return type == kTexture2DRenderTarget || type == kTextureCubeRenderTarget; }

// A device format that is four printable characters (a compressed format's code, "DXT5") as
// them, any other as its number.
std::string formatText(uint32_t format) {
  std::string code;
  for (int i = 0; i < 4; ++i) {
    const char c = char((format >> (8 * i)) & 0xFF);
    if (c < '0' || c > 'Z') return std::to_string(format);
    code += c;
  }
  return code;
}

std::string shaderName(const char* what, const std::string& text, uint64_t hash) {
  char tail[80];
  std::snprintf(tail, sizeof(tail), "' (%zu characters, #%0*llx)", text.size(), int(TFirstWayLimits::kHashDigits),
                static_cast<unsigned long long>(hash & ((1ull << (4 * TFirstWayLimits::kHashDigits)) - 1)));
  return std::string(what) + " '" + madeTextStart(text) + tail;
}

}  // namespace

uint64_t shaderTextHash(const std::string& text) {
  uint64_t h = 1469598103934665603ull;
  for (const char c : text) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return h;
}

std::string wayDrawnName(const TWayKey& key, const std::string& vertexText, const std::string& pixelText) {
  std::string name = shaderName("pixel shader", pixelText, key.pixelText);
  name += key.vertexText ? " after " + shaderName("vertex shader", vertexText, key.vertexText)
                         : std::string(" after fixed-function vertices");
  std::string images;
  for (uint32_t s = 0; s < TFirstWayLimits::kSamplers; ++s) {
    const TSamplerKind& kind = key.samplers[s];
    if (kind.type == TSamplerKind::kNoImage) continue;
    char text[120];
    const char* type = kind.type < sizeof(kTypeNames) / sizeof(kTypeNames[0]) ? kTypeNames[kind.type] : "an image";
    const std::string format = isTarget(kind.type) ? std::to_string(kind.format) : formatText(kind.format);
    std::snprintf(text, sizeof(text), "%s%s of %s %s (sampler %u)", images.empty() ? "" : ", ", type,
                  isTarget(kind.type) ? "buffer type" : "format", format.c_str(), unsigned(s));
    images += text;
  }
  return name + (images.empty() ? ", sampling nothing" : ", sampling " + images);
}

bool CFirstWays::takeDraw(const TWayKey& key, const CFirstDraws& draws) {
  if (!m_last || std::memcmp(&key, &m_lastKey, sizeof(key)) != 0) {
    auto found = m_ways.find(key);
    if (found == m_ways.end()) {
      if (m_ways.size() >= TFirstWayLimits::kMaxWays) return false;
      found = m_ways.emplace(key, CFirstDraws::ENoted::kNothing).first;
    }
    m_last = &found->second;
    m_lastKey = key;
  }
  return draws.takeDraw(*m_last);
}

}  // namespace Driver3D
