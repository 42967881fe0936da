// The distinct ways the driver has drawn since it opened: each combination of shaders, vertex
// layout, bound textures and the render states the device's shader compiler keys its programs
// on, with what it takes to draw that way again. A reset makes the device forget every program
// it compiled and every texture it took in; drawing each recorded way once more before the next
// frame pays for that then, as the start-up's pre-draws did the first time, rather than in the
// frame that first draws that way again. The records hold only observer pointers: what the
// program deletes drops out of them. Platform world only.
#pragma once

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "backend_dx9/device/plenorix_objects.h"
#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "driver3d/shader.h"
#include "driver3d/texture.h"
#include "util/obs_ptr.h"

namespace Driver3D {

// The bounds of the record.
struct TDrawnPipelineLimits {
  static constexpr size_t kMaxPipelines = 4096;        // ways recorded; later new ones are not
  static constexpr size_t kMaxCopies = 64;             // copies between targets recorded, likewise
  static constexpr uint32_t kSamplers = 16;            // samplers recorded (all the device has)
  static constexpr uint32_t kKeyStages = 8;            // fixed-function stages likewise
  static constexpr double kDeviceWaitSeconds = 120.0;  // the longest wait for the redraws to finish
};

// What tells one way of drawing from another: device objects as bound now (compared, never
// followed) and the states the compiled programs depend on. Plain bytes, compared whole.
struct TPipelineKey {
  const void* vertexShader;
  const void* pixelShader;
  const void* declaration;
  const void* textures[TDrawnPipelineLimits::kSamplers];     // bound, used by the draw or left bound
  uint8_t samplerCodes[TDrawnPipelineLimits::kSamplers][6];  // filters and addressing, as cached
  uint32_t fvf;
  uint32_t streams;
  uint32_t stageOps[TDrawnPipelineLimits::kKeyStages];  // colour op, alpha op << 16
  uint32_t blend;                                       // enabled, source, destination, operation
  uint32_t tests;   // alpha test and its function, depth test, write and function, stencil
  uint32_t writes;  // colour write mask, fog, fill mode
};

struct TPipelineKeyHash {
  size_t operator()(const TPipelineKey& key) const {
    // FNV-1a over the key's bytes.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&key);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(key); ++i) h = (h ^ p[i]) * 1099511628211ull;
    return size_t(h);
  }
};

struct TPipelineKeyEqual {
  bool operator()(const TPipelineKey& a, const TPipelineKey& b) const { return std::memcmp(&a, &b, sizeof(a)) == 0; }
};

// The sampler states a record sets again, in this order, as the device had them.
constexpr D3DSAMPLERSTATETYPE kRecordedSamplerStates[6] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                           D3DSAMP_ADDRESSU,  D3DSAMP_ADDRESSV,  D3DSAMP_ADDRESSW};

// A sampler as a draw had it: its texture (also one an earlier draw left bound) and states.
struct TSamplerRecord {
  Util::CObsPtr<CTexture> texture;
  DWORD states[6] = {};
  uint32_t codes[6] = {};  // the driver's cached codes of those states
  bool read = false;       // the states could be read back from the device
};

// One way of drawing and what draws it again: the program's block of render states (its shader
// and textures held apart, by observer), the samplers as the device had them, the vertex
// shader, the vertex buffers, the fog and the colour and depth targets drawn into. A record
// whose shader, texture or target was deleted since is drawn without it or, for a target or
// shader, not at all.
struct TDrawnPipeline {
  CRenderStates block;  // pixel shader and textures null: held below
  Util::CObsPtr<CPixelShader> pixelShader;
  bool hadPixelShader = false;
  Util::CObsPtr<CTexture> textures[CRenderStates::kNumTextures];
  TSamplerRecord samplers[TDrawnPipelineLimits::kSamplers];
  Util::CObsPtr<CVertexShader> vertexShader;
  bool hadVertexShader = false;
  Util::CObsPtr<CDX9VertexBuffer> streams[16];
  uint32_t streamCount = 0;
  TFogParams fog;
  Util::CObsPtr<CTexture> color, depth;
  bool hadColor = false, hadDepth = false;
  uint32_t face = 0;
};

// The records, in the order first drawn, and the keys they were drawn with on the current
// device (the keys name device objects, which a loss replaces: they go with it).
class CDrawnPipelines {
 public:
  // The record of a key, null when none.
  TDrawnPipeline* find(const TPipelineKey& key) {
    auto found = m_keys.find(key);
    return found == m_keys.end() ? nullptr : &m_records[found->second];
  }
  // A new record for a key; null when the record is full.
  TDrawnPipeline* add(const TPipelineKey& key) {
    if (m_records.size() >= TDrawnPipelineLimits::kMaxPipelines) return nullptr;
    m_keys.emplace(key, m_records.size());
    m_records.emplace_back();
    return &m_records.back();
  }
  // The key a record is drawn with now (after a reset).
  void rekey(const TPipelineKey& key, size_t record) { m_keys.emplace(key, record); }
  void forgetKeys() { m_keys.clear(); }
  void clear() {
    m_keys.clear();
    m_records.clear();
  }
  size_t size() const { return m_records.size(); }
  TDrawnPipeline& operator[](size_t i) { return m_records[i]; }

 private:
  std::unordered_map<TPipelineKey, size_t, TPipelineKeyHash, TPipelineKeyEqual> m_keys;
  std::vector<TDrawnPipeline> m_records;
};

// The pixel size of a surface a copy joins: the back buffer's, a 2D target's, a cube target's
// face.
struct TSurfaceSize {
  uint32_t width = 0, height = 0;
};

// A rectangle of a surface of size `from` moved to the same place on a surface of size `to` (the
// back buffer and the screen-sized targets change size with the mode), each edge scaled and
// rounded to the nearest pixel.
inline TRect scaledRect(const TRect& r, const TSurfaceSize& from, const TSurfaceSize& to) {
  if (from.width == 0 || from.height == 0) return r;
  const auto scale = [](int32_t v, uint32_t now, uint32_t then) {
    return int32_t((int64_t(v) * now + then / 2) / then);
  };
  TRect out;
  out.x = scale(r.x, to.width, from.width);
  out.y = scale(r.y, to.height, from.height);
  out.width = scale(r.x + r.width, to.width, from.width) - out.x;
  out.height = scale(r.y + r.height, to.height, from.height) - out.y;
  return out;
}

// One copy between targets (a stretched rectangle, the back buffer when a texture is null): the
// device blits with a program of its own per pair of formats and scaling, which a reset drops
// like the others. Copies count as one when they join the same surfaces at the same scale. The
// surfaces' sizes when it was made place it again on surfaces a reset to another mode resized.
struct TDrawnCopy {
  Util::CObsPtr<CTexture> source, destination;
  bool hadSource = false, hadDestination = false;
  uint32_t sourceFace = 0, destinationFace = 0;
  TRect sourceRect, destinationRect;
  TSurfaceSize sourceSize, destinationSize;
};

// The copies, in the order first made.
class CDrawnCopies {
 public:
  // Records a copy unless one like it is recorded or the record is full.
  void note(CTexture* source, CTexture* destination, uint32_t sourceFace, uint32_t destinationFace,
            const TRect& sourceRect, const TRect& destinationRect, const TSurfaceSize& sourceSize,
            const TSurfaceSize& destinationSize) {
    const bool scaled = sourceRect.width != destinationRect.width || sourceRect.height != destinationRect.height;
    for (const TDrawnCopy& c : m_records) {
      const bool recordScaled =
          c.sourceRect.width != c.destinationRect.width || c.sourceRect.height != c.destinationRect.height;
      if (c.source.get() == source && c.destination.get() == destination && c.hadSource == (source != nullptr) &&
          c.hadDestination == (destination != nullptr) && c.sourceFace == sourceFace &&
          c.destinationFace == destinationFace && recordScaled == scaled)
        return;
    }
    if (m_records.size() >= TDrawnPipelineLimits::kMaxCopies) return;
    TDrawnCopy copy;
    copy.source = source;
    copy.destination = destination;
    copy.hadSource = source != nullptr;
    copy.hadDestination = destination != nullptr;
    copy.sourceFace = sourceFace;
    copy.destinationFace = destinationFace;
    copy.sourceRect = sourceRect;
    copy.destinationRect = destinationRect;
    copy.sourceSize = sourceSize;
    copy.destinationSize = destinationSize;
    m_records.push_back(copy);
  }
  void clear() { m_records.clear(); }
  size_t size() const { return m_records.size(); }
  const TDrawnCopy& operator[](size_t i) const { return m_records[i]; }

 private:
  std::vector<TDrawnCopy> m_records;
};

}  // namespace Driver3D
