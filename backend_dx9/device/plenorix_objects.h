// The device objects the driver hands out through the driver interface:
// vertex and index buffers, the two shared streamed buffers behind usage-3
// buffers, fonts and occlusion queries. Platform world only (d3d9.h).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <set>
#include <string>
#include <vector>

#include "backend_dx9/device/buffer_locks.h"
#include "driver3d/driver.h"
#include "util/obs_ptr.h"

namespace Driver3D {

class CPlenorix;

// The fixed-function vertex format code and the vertex declaration (end
// marker included) of a vertex format; offsets from computeVertexLayout.
DWORD fixedFunctionCode(TVertexFormat format);
std::vector<D3DVERTEXELEMENT9> vertexDeclaration(TVertexFormat format, const int32_t* offsets);

// A large device buffer filled front to back and discarded when full; the
// driver has one for vertices and one for 16-bit indices.
class CDX9StreamedBuffer {
 public:
  static const uint32_t kMinimumSize = 2000000;

  CDX9StreamedBuffer() = default;
  CDX9StreamedBuffer(const CDX9StreamedBuffer&) = delete;
  CDX9StreamedBuffer& operator=(const CDX9StreamedBuffer&) = delete;
  virtual ~CDX9StreamedBuffer() = default;
  // A default-pool, dynamic, write-only buffer of `bytes`; false on failure.
  virtual bool create(IDirect3DDevice9* device, uint32_t bytes) = 0;
  virtual void* lock(uint32_t offset, uint32_t bytes, DWORD flags) = 0;
  virtual void unlock() = 0;
  virtual void release() = 0;

  // Room for count elements of elementSize bytes; firstElement receives the
  // index of the first one. Null when no device buffer can be made or locked.
  void* append(uint32_t count, uint32_t elementSize, uint32_t& firstElement);
  // Releases the device buffer and makes one of max(bytes, minimum size),
  // mapped once.
  void recreate(uint32_t bytes);
  // Makes the device buffer when there is none (createStreamedBuffers).
  void ensureCreated();

  uint32_t minimumSize = kMinimumSize;
  uint32_t size = 0;    // bytes of the device buffer, 0 = none
  uint32_t offset = 0;  // write position in bytes
  bool locked = false;
  IDirect3DDevice9* device = nullptr;
};

// The parts of a streamed buffer that do not depend on the kind of device
// buffer it holds.
template <class TDeviceBuffer>
class CDX9StreamedBufferOf : public CDX9StreamedBuffer {
 public:
  ~CDX9StreamedBufferOf() override { releaseBuffer(); }
  void* lock(uint32_t at, uint32_t bytes, DWORD flags) override {
    void* p = nullptr;
    if (!buffer || FAILED(buffer->Lock(at, bytes, &p, flags))) return nullptr;
    return p;
  }
  void unlock() override {
    if (buffer && locked) buffer->Unlock();
    locked = false;
  }
  void release() override { releaseBuffer(); }
  TDeviceBuffer* buffer = nullptr;

 private:
  void releaseBuffer() {
    if (buffer) buffer->Release();
    buffer = nullptr;
    size = 0;
  }
};

class CDX9StreamedVertexBuffer : public CDX9StreamedBufferOf<IDirect3DVertexBuffer9> {
 public:
  bool create(IDirect3DDevice9* device, uint32_t bytes) override;
};

class CDX9StreamedIndexBuffer : public CDX9StreamedBufferOf<IDirect3DIndexBuffer9> {
 public:
  bool create(IDirect3DDevice9* device, uint32_t bytes) override;
};

// The device side of a program vertex buffer.
class CDX9VertexBuffer : public IVertexBuffer, public Util::CObsPtrTarget {
 public:
  // Throws "unable to allocate a vertex buffer" when the device refuses.
  CDX9VertexBuffer(CPlenorix& driver, TVertexFormat format, uint32_t count, uint32_t usage);
  ~CDX9VertexBuffer() override;

  TVertexFormat getVertexFormat() const override { return m_format; }
  uint32_t getNumTexCoordSets() const override;
  uint32_t getNumVertices() const override { return m_count; }
  uint32_t getVertexSize() const override { return m_vertexSize; }
  int32_t getElementOffset(uint32_t element) const override;
  void* lockDynamic(uint32_t count) override;
  void* lock(uint32_t mode) override;
  void unlock() override;
  bool isLocked() const override { return m_locked; }
  void* getLockedData() const override { return m_lockedData; }
  bool testAndClearLost(bool clear) override;

  // Device loss (usage 1): releases the buffer and the declaration.
  void onDeviceLost();
  // After a reset: re-creates a usage-1 buffer that has none.
  void onDeviceReset();
  // Close: releases the buffer and the declaration.
  void releaseDeviceObjects();

  // What the draw path binds.
  IDirect3DVertexBuffer9* getDeviceBuffer() const;
  IDirect3DVertexDeclaration9* getDeclaration() const { return m_declaration; }
  DWORD getFVF() const { return m_fvf; }
  uint32_t getBaseVertex() const { return m_usage == IDriver::kUsageStreamed ? m_firstVertex : 0; }
  uint32_t getUsage() const { return m_usage; }
  uint32_t getId() const { return m_id; }

  // Identifiers of the live vertex buffers (leak report).
  static std::set<uint32_t>& liveIds();

 private:
  void createDeviceObjects();

  bool m_lost = true;
  bool m_locked = false;
  uint32_t m_count = 0;
  TVertexFormat m_format = 0;
  DWORD m_fvf = 0;
  int32_t m_offsets[kNumVertexElements] = {};
  uint32_t m_vertexSize = 0;
  IDirect3DVertexBuffer9* m_buffer = nullptr;
  uint32_t m_firstVertex = 0;
  IDirect3DVertexDeclaration9* m_declaration = nullptr;
  void* m_lockedData = nullptr;
  CLockScratch m_scratch;  // room of refused locks
  Util::CObsPtr<CPlenorix> m_driver;
  uint32_t m_usage = 0;
  uint32_t m_id = 0;
  uint32_t m_createdCount = 0;  // the count asked at creation (re-creation)
};

// The device side of a program index buffer (16-bit indices).
class CDX9IndexBuffer : public IIndexBuffer, public Util::CObsPtrTarget {
 public:
  // Throws "unable to allocate an index buffer" when the device refuses.
  CDX9IndexBuffer(CPlenorix& driver, uint32_t count, uint32_t usage);
  ~CDX9IndexBuffer() override;

  uint32_t getNumIndices() const override { return m_count; }
  uint16_t* lockDynamic(uint32_t count) override;
  uint16_t* lock(uint32_t mode) override;
  void unlock() override;
  bool testAndClearLost(bool clear) override;

  void onDeviceLost();
  void onDeviceReset();
  void releaseDeviceObjects();

  IDirect3DIndexBuffer9* getDeviceBuffer() const;
  uint32_t getBaseIndex() const { return m_usage == IDriver::kUsageStreamed ? m_firstIndex : 0; }
  uint32_t getUsage() const { return m_usage; }

  static uint32_t& liveCount();

 private:
  void createDeviceBuffer();

  bool m_locked = false;
  uint32_t m_count = 0;
  uint32_t m_usage = 0;
  IDirect3DIndexBuffer9* m_buffer = nullptr;
  uint32_t m_firstIndex = 0;
  CLockScratch m_scratch;  // room of refused locks
  Util::CObsPtr<CPlenorix> m_driver;
  bool m_lost = true;
  uint32_t m_createdCount = 0;
};

// A text font on a D3DX font.
class CDX9Font : public IFont {
 public:
  CDX9Font() { ++liveCount(); }
  ~CDX9Font() override;
  // False when D3DX cannot make the font.
  bool setup(CPlenorix& driver, const std::string& face, uint32_t height, uint32_t flags);
  void drawText(float x, float y, const std::string& text, uint32_t color) override;

  void onDeviceLost();
  void onDeviceReset();
  // Close: releases the D3DX object and leaves the driver's list.
  void detach();

  ID3DXFont* getFont() const { return m_font; }
  static uint32_t& liveCount();

 private:
  friend class CPlenorix;
  ID3DXFont* m_font = nullptr;
  Util::CObsPtr<CPlenorix> m_driver;
  std::list<CDX9Font*>::iterator m_node;
  bool m_listed = false;
};

// An occlusion query on a Direct3D occlusion query.
class CDX9OcclusionQuery : public IOcclusionQuery {
 public:
  CDX9OcclusionQuery(CPlenorix& driver, IDirect3DQuery9* query);
  ~CDX9OcclusionQuery() override;
  void begin() override;
  void end() override;
  uint32_t getStatus() override;
  uint32_t getPixelCount() override;

  // Device loss: lost flag, device query released.
  void onDeviceLost();
  // After a reset (or open): a new device query when it has none.
  void onDeviceReset(IDirect3DDevice9* device);
  void releaseQuery();
  bool hasQuery() const { return m_query != nullptr; }

  static uint32_t& liveCount();

 private:
  friend class CPlenorix;
  IDirect3DQuery9* m_query = nullptr;
  Util::CObsPtr<CPlenorix> m_driver;
  std::list<CDX9OcclusionQuery*>::iterator m_node;
  bool m_listed = false;
  uint32_t m_status = kNotReady;
  uint32_t m_pixelCount = 0;
  bool m_ended = false;
  bool m_lost = false;
};

}  // namespace Driver3D
