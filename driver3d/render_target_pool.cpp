#include "driver3d/render_target_pool.h"

#include <algorithm>

#include "util/log.h"

namespace Driver3D {

namespace {

bool isPow2(uint32_t n) { return n && !(n & (n - 1)); }

// Size class of a power-of-two size: its number of trailing zero bits;
// kNumSizeClasses for any other size.
uint32_t sizeClass(uint32_t size) {
  if (!isPow2(size)) return CRenderTargetPool::kNumSizeClasses;
  return std::min<uint32_t>(uint32_t(__builtin_ctz(size)), CRenderTargetPool::kNumSizeClasses);
}

// Half of the smallest power of two not below n, or 1 when that power is
// below 4 (the pixel shader 1.4 substitute of a screen dimension).
uint32_t halfPow2Above(uint32_t n) {
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p < 4 ? 1 : p / 2;
}

}  // namespace

CRenderTargetPool::~CRenderTargetPool() { releaseAll(); }

void CRenderTargetPool::setDriver(IDriver* driver) {
  releaseAll();
  m_driver = driver;
}

void CRenderTargetPool::setScreenSize(int32_t width, int32_t height) {
  m_screenWidth = width;
  m_screenHeight = height;
  const uint32_t w = uint32_t(std::max(width, 1)), h = uint32_t(std::max(height, 1));
  for (TTypeLists& lists : m_lists)
    for (TEntry& entry : lists.screen)
      if (auto* target = dynamic_cast<CTexture2DRenderable*>(entry.target.get())) target->setSize(w, h);
}

template <class TCreate>
CTexture* CRenderTargetPool::allocFrom(TList& list, TCreate create) {
  for (TEntry& entry : list)
    if (!entry.inUse) {
      entry.inUse = true;
      return entry.target.get();
    }
  if (list.size() >= kMaxTargetsPerClass) return nullptr;
  IDriver* driver = m_driver.get();
  if (!driver) return nullptr;
  CTexture* target = create(*driver);
  if (!target) return nullptr;
  list.push_back(TEntry{target, true});
  return target;
}

CTexture* CRenderTargetPool::allocPow2RT2D(uint32_t bufferType, uint32_t size) {
  const uint32_t c = sizeClass(size);
  if (bufferType >= CTexture::kNumBufferTypes || c >= kNumSizeClasses) {
    Util::log("Bad render target request : type %u, size %u", bufferType, size);
    return nullptr;
  }
  return allocFrom(m_lists[bufferType].pow2[c], [&](IDriver& driver) -> CTexture* {
    return driver.createRenderTarget2D(bufferType, size, size, std::string());
  });
}

CTexture* CRenderTargetPool::allocPow2RTCubic(uint32_t bufferType, uint32_t size) {
  const uint32_t c = sizeClass(size);
  if (bufferType >= CTexture::kNumBufferTypes || c >= kNumSizeClasses) {
    Util::log("Bad cube render target request : type %u, size %u", bufferType, size);
    return nullptr;
  }
  return allocFrom(m_lists[bufferType].cube[c], [&](IDriver& driver) -> CTexture* {
    CTexture* target = driver.createRenderTargetCube(bufferType, size, std::string());
    if (target) target->setAddressUVW(kAddressClamp, kAddressClamp, kAddressClamp);
    return target;
  });
}

CTexture* CRenderTargetPool::allocScreenSizedRT(uint32_t bufferType) {
  if (bufferType >= CTexture::kNumBufferTypes) {
    Util::log("Bad screen sized render target request : type %u", bufferType);
    return nullptr;
  }
  const uint32_t w = uint32_t(std::max(m_screenWidth, 1)), h = uint32_t(std::max(m_screenHeight, 1));
  if (IDriver* driver = m_driver.get()) {
    const TDriverCaps& caps = driver->getCaps();
    if (caps.psMajor == 1 && caps.psMinor == 4)
      return allocPow2RT2D(bufferType, std::min(halfPow2Above(w), halfPow2Above(h)));
  }
  return allocFrom(m_lists[bufferType].screen, [&](IDriver& driver) -> CTexture* {
    return driver.createRenderTarget2D(bufferType, w, h, std::string());
  });
}

CRenderTargetPool::TFreeResult CRenderTargetPool::freeIn(TList& list, CTexture* texture) {
  for (TEntry& entry : list) {
    if (entry.target.get() != texture) continue;
    if (!entry.inUse) {
      Util::log("Tried to free a render target twice !!");
      return kNotFound;
    }
    entry.inUse = false;
    texture->setAddressUV(kAddressClamp, kAddressClamp);
    texture->setFilters(kFilterLinear, kFilterLinear, kFilterLinear);
    return kFreed;
  }
  return kNotFound;
}

bool CRenderTargetPool::free(CTexture* texture) {
  if (!texture) return false;
  const uint32_t bufferType = texture->getBufferType();
  if (bufferType >= CTexture::kNumBufferTypes) return false;
  TTypeLists& lists = m_lists[bufferType];
  if (auto* target2D = dynamic_cast<CTexture2DRenderable*>(texture)) {
    const uint32_t c = sizeClass(target2D->getWidth());
    if (target2D->getWidth() == target2D->getHeight() && c < kNumSizeClasses &&
        freeIn(lists.pow2[c], texture) == kFreed)
      return true;
  }
  if (freeIn(lists.screen, texture) == kFreed) return true;
  if (auto* cube = dynamic_cast<CTextureCubicRenderable*>(texture)) {
    const uint32_t c = sizeClass(cube->getSize());
    if (c < kNumSizeClasses) return freeIn(lists.cube[c], texture) == kFreed;
  }
  return false;
}

template <class TAlloc>
void CRenderTargetPool::reserve(uint32_t count, TAlloc alloc) {
  std::vector<CTexture*> taken;
  for (uint32_t i = 0; i < std::min(count, kMaxTargetsPerClass); ++i) {
    CTexture* target = alloc();
    if (!target) break;
    taken.push_back(target);
  }
  for (CTexture* target : taken) free(target);
}

void CRenderTargetPool::reservePow2RT2D(uint32_t bufferType, uint32_t size, uint32_t count) {
  reserve(count, [&] { return allocPow2RT2D(bufferType, size); });
}

void CRenderTargetPool::reservePow2RTCubic(uint32_t bufferType, uint32_t size, uint32_t count) {
  reserve(count, [&] { return allocPow2RTCubic(bufferType, size); });
}

void CRenderTargetPool::reserveScreenSizedRT(uint32_t bufferType, uint32_t count) {
  reserve(count, [&] { return allocScreenSizedRT(bufferType); });
}

void CRenderTargetPool::getAllTargets(std::vector<CTexture*>& targets) const {
  targets.clear();
  auto append = [&](const TList& list) {
    for (const TEntry& entry : list) targets.push_back(entry.target.get());
  };
  for (const TTypeLists& lists : m_lists) {
    append(lists.screen);
    for (uint32_t c = 0; c < kNumSizeClasses; ++c) {
      append(lists.pow2[c]);
      append(lists.cube[c]);
    }
  }
}

void CRenderTargetPool::releaseAll() {
  if (m_driver) {
    for (uint32_t type = 0; type < CTexture::kNumBufferTypes; ++type) {
      TTypeLists& lists = m_lists[type];
      const char* name = bufferTypeToString(type);
      if (!lists.screen.empty()) {
        Util::log("%d screen sized rt allocated for format : %s", int(lists.screen.size()), name);
        lists.screen.clear();
      }
      for (uint32_t c = 0; c < kNumSizeClasses; ++c) {
        if (!lists.pow2[c].empty()) {
          Util::log("%d pow2 rt2D of size %d allocated for format : %s", int(lists.pow2[c].size()), 1 << c, name);
          lists.pow2[c].clear();
        }
        if (!lists.cube[c].empty()) {
          Util::log("%d pow2 rt cubic of size %d allocated for format : %s", int(lists.cube[c].size()), 1 << c, name);
          lists.cube[c].clear();
        }
      }
    }
    m_driver.reset();
  }
  m_screenWidth = -1;
  m_screenHeight = -1;
}

// --- CPooledRenderTarget

void CPooledRenderTarget::release() {
  if (m_target)
    if (CRenderTargetPool* pool = m_pool.get()) pool->free(m_target);
  m_target = nullptr;
}

void CPooledRenderTarget::reset(CTexture* target) {
  release();
  m_target = target;
}

}  // namespace Driver3D
