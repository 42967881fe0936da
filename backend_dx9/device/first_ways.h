// The ways a pixel shader draws, as the device compiles its programs: one for each pair of
// vertex and pixel shader and kind of image on each sampler (2D, cube or volume and the pixel
// format; a render target by its buffer type). A way's first draw compiles that program, which
// stalls the frame as a texture's first draw does, whatever the objects the frame made: each
// way's first draw gets a first-drawn line (CFirstDraws), and a first draw too early to be
// judged (a draw before the show) gets another at its first draw once it can be. A line names
// the shaders by their texts and the kinds by their codes: the same words in every run of a
// show. Plain C++, tested natively.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include "backend_dx9/device/first_draws.h"

namespace Driver3D {

struct TFirstWayLimits {
  static constexpr uint32_t kSamplers = 16;  // samplers a way is told by (all the device has)
  static constexpr size_t kMaxWays = 4096;   // ways noted; later new ones get no line
  static constexpr size_t kHashDigits = 8;   // of a shader's text hash in a line
};

// The kind of image on a sampler: the texture type (driver3d/texture.h), or kNoImage; its pixel
// format (the device's) or, for a render target, its buffer type.
struct TSamplerKind {
  static constexpr uint32_t kNoImage = 0xFFFFFFFFu;
  uint32_t type = kNoImage;
  uint32_t format = 0;
};

// A way: the hashes of its shaders' texts (0: no vertex shader) and the kind on each sampler.
// Plain bytes without padding, compared whole.
struct TWayKey {
  uint64_t vertexText = 0;
  uint64_t pixelText = 0;
  TSamplerKind samplers[TFirstWayLimits::kSamplers];
};
static_assert(sizeof(TWayKey) == 16 + 8 * TFirstWayLimits::kSamplers, "a way's key has no padding");

// FNV-1a of a shader's text: what a way's key names the shader by.
uint64_t shaderTextHash(const std::string& text);

// What a way's line names: "pixel shader 'ps_2_0' (812 characters, #1a2b3c4d) after vertex
// shader 'vs_1_1' (412 characters, #5e6f7a8b), sampling a 2D target of buffer type 1 (sampler
// 0)"; the texts are the shaders' whose hashes the key holds.
std::string wayDrawnName(const TWayKey& key, const std::string& vertexText, const std::string& pixelText);

class CFirstWays {
 public:
  // Whether this draw, the way `key` names, is one the log of first draws takes now
  // (CFirstDraws::takeDraw, kept per way). The way of the draw before is not looked up again.
  bool takeDraw(const TWayKey& key, const CFirstDraws& draws);
  size_t size() const { return m_ways.size(); }

 private:
  struct TLess {
    bool operator()(const TWayKey& a, const TWayKey& b) const { return std::memcmp(&a, &b, sizeof(a)) < 0; }
  };
  std::map<TWayKey, CFirstDraws::ENoted, TLess> m_ways;
  CFirstDraws::ENoted* m_last = nullptr;  // the draw before's way
  TWayKey m_lastKey;
};

}  // namespace Driver3D
