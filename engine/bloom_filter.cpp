// The render context's bloom: the current colour target, scaled down into a
// square target, blurred along x (with scale and minus the threshold as the
// taps' scale and bias) and along y, then composited back over the current
// target: colour 4 (strength/4 x blur - strength x tint/4), alpha mix.
#include <stdexcept>
#include <utility>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/util3d.h"
#include "engine/scene_render_context.h"
#include "util/format.h"

namespace Engine {

namespace {

// [0, 1]; NaN gives 0.
float clampUnit(float v) { return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f; }

bool isBloomSize(uint32_t size) {
  return size >= CSceneRenderContext::kMinBloomSize && size <= CSceneRenderContext::kMaxBloomSize &&
         (size & (size - 1)) == 0;
}

// The pixel size of the colour target (the back buffer for null).
Driver3D::TRect wholeSurface(Driver3D::IDriver& driver, Driver3D::CTexture* target) {
  Driver3D::TRect rect;
  if (auto* target2D = dynamic_cast<Driver3D::CTexture2DRenderable*>(target)) {
    rect.width = int32_t(target2D->getWidth());
    rect.height = int32_t(target2D->getHeight());
  } else {
    rect.width = int32_t(driver.getBackBufferWidth());
    rect.height = int32_t(driver.getBackBufferHeight());
  }
  return rect;
}

// The sampler codes of a texture, to be put back.
struct TSampling {
  // The codes a render target is made with (CTexture's initialisers).
  uint32_t minFilter = Driver3D::kFilterLinear, magFilter = Driver3D::kFilterLinear,
           mipFilter = Driver3D::kFilterLinear;
  uint32_t addressU = Driver3D::kAddressWrap, addressV = Driver3D::kAddressWrap, addressW = Driver3D::kAddressWrap;

  TSampling() = default;
  explicit TSampling(const Driver3D::CTexture& t)
      : minFilter(t.minFilter),
        magFilter(t.magFilter),
        mipFilter(t.mipFilter),
        addressU(t.addressU),
        addressV(t.addressV),
        addressW(t.addressW) {}
  void applyTo(Driver3D::CTexture& t) const {
    t.setFilters(minFilter, magFilter, mipFilter);
    t.setAddressUVW(addressU, addressV, addressW);
  }
};

// Puts every target of the pool back to the sampler codes it had when the
// keeper was made, and a target the pool made meanwhile to those it was made
// with: the pool's free clamps what it takes back.
class CPoolSamplingKeeper {
 public:
  explicit CPoolSamplingKeeper(const Driver3D::CRenderTargetPool& pool) : m_pool(pool) {
    std::vector<Driver3D::CTexture*> targets;
    pool.getAllTargets(targets);
    for (Driver3D::CTexture* target : targets) m_kept.emplace_back(target, TSampling(*target));
  }
  ~CPoolSamplingKeeper() {
    std::vector<Driver3D::CTexture*> targets;
    m_pool.getAllTargets(targets);
    for (Driver3D::CTexture* target : targets) {
      TSampling sampling;
      for (const auto& kept : m_kept)
        if (kept.first == target) sampling = kept.second;
      sampling.applyTo(*target);
    }
  }
  CPoolSamplingKeeper(const CPoolSamplingKeeper&) = delete;
  CPoolSamplingKeeper& operator=(const CPoolSamplingKeeper&) = delete;

 private:
  const Driver3D::CRenderTargetPool& m_pool;
  std::vector<std::pair<Driver3D::CTexture*, TSampling>> m_kept;
};

}  // namespace

void CSceneRenderContext::bloomFilter(const TBloomParams& params) {
  if (!isBloomSize(params.size))
    throw std::invalid_argument(
        Util::format("bloomFilter : size %u is not a power of two from 2 to 1024", unsigned(params.size)));
  const float threshold = clampUnit(params.threshold);
  const float tint = clampUnit(params.tint);
  if (params.scale == 0.0f || params.strength == 0.0f) return;
  if (!driver) throw std::runtime_error("bloomFilter : the render context has no driver");

  using Driver3D::CPooledRenderTarget;
  using Driver3D::CTexture;
  CPooledRenderTarget first(&renderTargetPool, renderTargetPool.allocPow2RT2D(CTexture::ColorBuffer, params.size));
  CPooledRenderTarget second(&renderTargetPool, renderTargetPool.allocPow2RT2D(CTexture::ColorBuffer, params.size));
  CPooledRenderTarget depth(&renderTargetPool,
                            renderTargetPool.allocPow2RT2D(CTexture::DepthStencilBuffer, params.size));
  checkRenderTarget(first.get());
  checkRenderTarget(second.get());
  checkRenderTarget(depth.get());

  Driver3D::CViewStateStack view(*driver, 1.0f, 1.0f, true);
  Driver3D::CRenderTargets saved;
  driver->getRenderTargets(saved);
  const Driver3D::TRect source = wholeSurface(*driver, saved.color[0].get());
  Driver3D::TRect destination;
  destination.width = destination.height = int32_t(params.size);
  driver->copyRenderTargetRects(saved.color[0].get(), first.get(), 1, &source, &destination, 0, 0);

  static const int32_t kTaps[5] = {-2, -1, 0, 1, 2};
  static const int32_t kNone[5] = {0, 0, 0, 0, 0};
  Driver3D::CUtil3D& util = driver->getUtil3D();
  util.filterFiveTaps(first.get(), second.get(), params.size, depth.get(), kTaps, kNone, params.scale, -threshold);
  util.filterFiveTaps(second.get(), first.get(), params.size, depth.get(), kNone, kTaps, 1.0f, 0.0f);

  driver->setRenderTargets(saved);
  driver->beginScene();
  first.get()->setFilters(Driver3D::kFilterLinear, Driver3D::kFilterLinear, Driver3D::kFilterPoint);
  bloomStates.textures[0] = first.get();
  bloomStates.enableBlending(!params.noBlend);
  driver->setRenderStates(bloomStates);
  driver->setPixelShaderConstant(0, params.strength * 0.25f, -params.strength * tint * 0.25f, params.mix, 0.0f);
  driver->setVertexShader(nullptr);
  driver->setOrtho(1.0f, 1.0f, true);
  driver->setWorldMatrix(Util::g_identityMatrix34);
  driver->setViewMatrix(Util::g_identityMatrix34);
  util.drawTexturedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
  driver->endScene();
  bloomStates.textures[0] = nullptr;
}

// A threshold of 1 leaves every pixel as it is: the blur's first pass reads
// saturate(tap - 1) = 0 for every tap, so the composite adds colour 0 with
// alpha 1 (the mix) over what is there. Both blur programs and the
// composite's are drawn with. The pool's targets keep the sampler codes they
// had (a target made here those it was made with), so that a show's first
// target of this size samples as any new target does.
void CSceneRenderContext::prepareBloom(uint32_t size) {
  if (!isBloomSize(size) || !driver) return;
  const CPoolSamplingKeeper keeper(renderTargetPool);
  TBloomParams params;
  params.size = size;
  params.threshold = 1.0f;
  params.scale = 1.0f;
  params.tint = 0.0f;
  params.strength = 1.0f;
  params.mix = 1.0f;
  params.noBlend = false;
  bloomFilter(params);
}

}  // namespace Engine
