// The pool of temporary render targets. Drawing steps take a target for a
// while and give it back; the pool creates a device target only when every
// matching one is in use. Targets are classed by buffer type and by shape:
// screen-sized 2D targets, square power-of-two 2D targets and power-of-two
// cube targets (sizes 1 to 2048). The pool holds one counted reference to
// each target it made; users get plain pointers that stay valid until the
// pool is released or destroyed.
#pragma once

#include <cstdint>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/texture.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Driver3D {

class CRenderTargetPool : public Util::CObsPtrTarget {
 public:
  static constexpr uint32_t kNumSizeClasses = 12;  // 1, 2, 4, ..., 2048
  static constexpr uint32_t kMaxTargetsPerClass = 16;

  CRenderTargetPool() = default;
  CRenderTargetPool(const CRenderTargetPool&) = delete;
  CRenderTargetPool& operator=(const CRenderTargetPool&) = delete;
  ~CRenderTargetPool() override;

  // releaseAll, then the pool makes its targets through driver.
  void setDriver(IDriver* driver);
  // Stores the size unchanged and resizes every screen-sized target (in use or
  // not) to (max(width, 1), max(height, 1)).
  void setScreenSize(int32_t width, int32_t height);
  int32_t getScreenWidth() const { return m_screenWidth; }
  int32_t getScreenHeight() const { return m_screenHeight; }

  // A free target of the class, made when none is free; null when the class
  // already holds 16 targets in use, when the driver cannot make one, when no
  // driver is alive, or for a size that is not a power of two from 1 to 2048.
  CTexture* allocPow2RT2D(uint32_t bufferType, uint32_t size);
  // Cube targets come with clamp addressing.
  CTexture* allocPow2RTCubic(uint32_t bufferType, uint32_t size);
  // A target of the screen's size; on pixel shader 1.4 hardware a square
  // power-of-two target of about half the screen instead.
  CTexture* allocScreenSizedRT(uint32_t bufferType);
  // Gives a target back, with clamp addressing and linear filtering restored.
  // False for a texture the pool does not hold, and (logged) for a target
  // that is not in use.
  bool free(CTexture* texture);

  // Makes sure count targets of the class exist and are free (count <= 16).
  void reservePow2RT2D(uint32_t bufferType, uint32_t size, uint32_t count);
  void reservePow2RTCubic(uint32_t bufferType, uint32_t size, uint32_t count);
  void reserveScreenSizedRT(uint32_t bufferType, uint32_t count);

  // Clears targets and appends every target of the pool: per buffer type the
  // screen-sized ones, then per size class the 2D and the cube ones.
  void getAllTargets(std::vector<CTexture*>& targets) const;

  // While the driver lives: logs what each list holds, empties the lists and
  // forgets the driver. Always forgets the screen size.
  void releaseAll();

 private:
  struct TEntry {
    Util::CSmartPtr<CTexture> target;
    bool inUse;
  };
  typedef std::vector<TEntry> TList;
  struct TTypeLists {
    TList screen;
    TList pow2[kNumSizeClasses];
    TList cube[kNumSizeClasses];
  };
  enum TFreeResult { kNotFound, kFreed };

  template <class TCreate>
  CTexture* allocFrom(TList& list, TCreate create);
  TFreeResult freeIn(TList& list, CTexture* texture);
  template <class TAlloc>
  void reserve(uint32_t count, TAlloc alloc);

  int32_t m_screenWidth = -1;
  int32_t m_screenHeight = -1;
  Util::CObsPtr<IDriver> m_driver;
  TTypeLists m_lists[CTexture::kNumBufferTypes];
};

// Holds one pooled target and gives it back to the pool when reset or
// destroyed. Must not outlive its pool (a pool already gone is ignored).
class CPooledRenderTarget {
 public:
  CPooledRenderTarget() = default;
  CPooledRenderTarget(CRenderTargetPool* pool, CTexture* target) : m_target(target), m_pool(pool) {}
  CPooledRenderTarget(const CPooledRenderTarget&) = delete;
  CPooledRenderTarget& operator=(const CPooledRenderTarget&) = delete;
  ~CPooledRenderTarget() { release(); }

  // Gives the target back; the holder becomes empty.
  void release();
  // Gives the current target back and holds target instead.
  void reset(CTexture* target);
  CTexture* get() const { return m_target; }

 private:
  CTexture* m_target = nullptr;
  Util::CObsPtr<CRenderTargetPool> m_pool;
};

}  // namespace Driver3D
