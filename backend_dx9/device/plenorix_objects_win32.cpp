// Vertex and index buffers, the shared streamed buffers, fonts and occlusion
// queries of the Direct3D 9 driver.
#include <algorithm>
#include <stdexcept>
#include <vector>

#include "backend_dx9/plenorix.h"
#include "driver3d/device_made_line.h"
#include "util/log.h"
#include "util/platform.h"

namespace Driver3D {

namespace {

// Usage -> (D3DUSAGE, pool) of a buffer with storage of its own (usage 3 has
// none).
struct TBufferKind {
  // Vertex and index buffers of one usage share a pool but may differ in their usage flags.
  DWORD vertexUsage, indexUsage;
  D3DPOOL pool;
};
// Indexed by usage, so the order is fixed. Only the second entry lives in the default pool, which
// Direct3D requires to be released before a reset; that is why onDeviceLost and onDeviceReset act
// on that usage alone.
const TBufferKind kBufferKinds[] = {
    {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM},
    {D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT},
    {D3DUSAGE_WRITEONLY, D3DUSAGE_WRITEONLY, D3DPOOL_MANAGED},
};
static_assert(sizeof(kBufferKinds) / sizeof(kBufferKinds[0]) == IDriver::kUsageStreamed,
              "one entry per usage with storage of its own");
// A usage above 2 gets the managed entry instead of reading past the table. Streamed buffers
// return before they ask for a kind.
const TBufferKind& bufferKind(uint32_t usage) { return kBufferKinds[std::min<uint32_t>(usage, 2)]; }

// The room a refused lock of `bytes` writes into (see CLockScratch); null, logged, when the lock
// is too large for any.
void* refusedLockRoom(CLockScratch& scratch, uint64_t bytes, const char* what) {
  void* room = scratch.take(bytes);
  if (!room)
    Util::log("%s: a refused lock of %llu bytes is too large for scratch room", what, (unsigned long long)bytes);
  return room;
}

// Adds the ticks since start to the driver's vertex- or index-lock time.
void addLockTime(CPlenorix* driver, int64_t start, bool vertex) {
  // Nothing is added without a driver or with statistics off.
  if (!driver || !driver->statisticsEnabled()) return;
  const int64_t ticks = CPlenorix::s_lockClock() - start;
  vertex ? driver->addVertexLockTime(ticks) : driver->addIndexLockTime(ticks);
}

// Declaration type by float count (1 to 4).
const BYTE kFloatTypes[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4};

// The fixed elements: declaration type and usage, fixed-function code.
struct TElementDecl {
  // The three bytes are copied unchanged into a D3DVERTEXELEMENT9 by vertexDeclaration.
  BYTE type, usage, usageIndex;
};
// Looked up by element number, so the rows must stay in the order of the fixed elements that
// precede kElementTexCoord0.
const TElementDecl kFixedElements[] = {
    {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},     {D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT, 0},
    {D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, 0}, {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, 0},
    {D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},       {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0},
    {D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1},
};
static_assert(sizeof(kFixedElements) / sizeof(kFixedElements[0]) == kElementTexCoord0, "one entry per fixed element");

}  // namespace

// The fixed-function code of a vertex format. Exactly one position code: a
// skinned format's position is the blend-weight code (or-ing it with the
// plain position code would name five weights).
DWORD fixedFunctionCode(TVertexFormat format) {
  DWORD fvf = 0;
  // Skinning is tested first, because such a format may carry the plain position bit too and must
  // still end with a single position code.
  if (format & (kFormatSkinPalette | kFormatSkinWeights))
    fvf |= D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4;
  else if (format & kFormatTransformedPosition)
    fvf |= D3DFVF_XYZRHW;
  else if (format & kFormatPosition)
    fvf |= D3DFVF_XYZ;
  if (format & kFormatNormal) fvf |= D3DFVF_NORMAL;
  if (format & kFormatColor0) fvf |= D3DFVF_DIFFUSE;
  if (format & kFormatColor1) fvf |= D3DFVF_SPECULAR;
  const uint32_t sets = std::min(getNumTexCoordSets(format), kMaxTexCoordSets);
  // Direct3D's codes do not follow the float count: 1, 2, 3 and 4 floats become 3, 0, 1 and 2.
  static const DWORD kSizeBits[] = {3, 0, 1, 2};  // size code -> D3DFVF_TEXCOORDSIZEn bits
  // Each set has two bits from bit 16 up: set 1 with 3 floats adds 1 << 18, while a set of 2
  // floats adds nothing.
  for (uint32_t i = 0; i < sets; ++i) fvf |= kSizeBits[getTexCoordSetSize(i, format) - 1] << (i * 2 + 16);
  fvf |= DWORD(sets) << D3DFVF_TEXCOUNT_SHIFT;
  return fvf;
}

// The vertex declaration of a format, elements in layout order (all stream 0).
std::vector<D3DVERTEXELEMENT9> vertexDeclaration(TVertexFormat format, const int32_t* offsets) {
  std::vector<D3DVERTEXELEMENT9> elements;
  for (uint32_t e = 0; e < kNumVertexElements; ++e) {
    // A negative offset marks an element that the format does not have.
    if (offsets[e] < 0) continue;
    D3DVERTEXELEMENT9 el = {0, WORD(offsets[e]), 0, D3DDECLMETHOD_DEFAULT, 0, 0};
    if (e < kElementTexCoord0) {
      el.Type = kFixedElements[e].type;
      el.Usage = kFixedElements[e].usage;
      el.UsageIndex = kFixedElements[e].usageIndex;
    } else {
      const uint32_t set = e - kElementTexCoord0;
      // The table starts at one float, hence the - 1: a set of 2 floats reads entry 1,
      // D3DDECLTYPE_FLOAT2.
      el.Type = kFloatTypes[getTexCoordSetSize(set, format) - 1];
      el.Usage = D3DDECLUSAGE_TEXCOORD;
      el.UsageIndex = BYTE(set);
    }
    elements.push_back(el);
  }
  // CreateVertexDeclaration receives no element count and reads up to this end marker.
  elements.push_back(D3DVERTEXELEMENT9(D3DDECL_END()));
  return elements;
}

// ---- streamed buffers

void* CDX9StreamedBuffer::append(uint32_t count, uint32_t elementSize, uint32_t& firstElement) {
  // Keeps the divisions below from dividing by zero when the element size is 0.
  const uint32_t s = std::max<uint32_t>(elementSize, 1);
  const uint64_t bytes = bufferBytes(count, s);
  // A refused request leaves the caller with first element 0, not the position of an earlier one.
  firstElement = 0;
  if (!fitsDeviceBuffer(bytes)) return nullptr;  // no device buffer holds it: refused
  if (size == 0) recreate(uint32_t(bytes));      // never lock a buffer that does not exist
  if (size == 0) return nullptr;
  // Rounded up to a whole element, because draws address the buffer by element index: offset 100
  // with 32-byte vertices becomes 128, which is element 4.
  const uint64_t aligned = (uint64_t(offset) + s - 1) / s * s;
  DWORD flags;
  if (aligned + bytes <= size) {
    offset = uint32_t(aligned);
    // Promises the device that data already written stays untouched, so it need not wait for draws
    // still reading it.
    flags = D3DLOCK_NOOVERWRITE;
  } else if (bytes > size) {
    // The request exceeds the whole buffer, so a larger one replaces it. recreate resets the
    // offset to 0, and the draw path notices the new device buffer and binds it.
    recreate(uint32_t(grownStreamedSize(size, bytes, minimumSize)));
    if (size == 0) return nullptr;
    flags = 0;
  } else {
    // The request fits the buffer but not the rest of it: in 2,000,000 bytes with the offset at
    // 1,900,000, a request for 200,000 starts again at 0. Discarding gives fresh memory while
    // earlier draws keep the old contents.
    offset = 0;
    flags = D3DLOCK_DISCARD;
  }
  void* p = lock(offset, uint32_t(bytes), flags);
  if (!p) return nullptr;
  firstElement = offset / s;
  // Set only after a successful lock, since unlock uses it to decide whether the device buffer has
  // a lock to end.
  locked = true;
  offset += uint32_t(bytes);
  return p;
}

// Size 0 is the sign of failure: it is set before the attempt and replaced only after create
// succeeds, and append tests it afterwards.
void CDX9StreamedBuffer::recreate(uint32_t bytes) {
  release();
  size = 0;
  offset = 0;
  const uint32_t want = std::max(bytes, minimumSize);
  if (!device || !create(device, want)) return;
  size = want;
  // The device's first map of a new dynamic buffer waits until it has carried
  // out every command sent so far, then makes the buffer's memory (under Wine
  // hundreds of milliseconds): paid here, where the buffer is made, rather
  // than by the first draw that streams through it.
  if (lock(0, size, D3DLOCK_DISCARD)) {
    // unlock does nothing unless this flag is set.
    locked = true;
    unlock();
  }
}

void CDX9StreamedBuffer::ensureCreated() {
  // An existing buffer is kept, along with its contents and write position.
  if (size == 0) recreate(minimumSize);
}

bool CDX9StreamedVertexBuffer::create(IDirect3DDevice9* dev, uint32_t bytes) {
  return SUCCEEDED(
      dev->CreateVertexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, 0, D3DPOOL_DEFAULT, &buffer, nullptr));
}
bool CDX9StreamedIndexBuffer::create(IDirect3DDevice9* dev, uint32_t bytes) {
  return SUCCEEDED(dev->CreateIndexBuffer(bytes, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT,
                                          &buffer, nullptr));
}

// ---- vertex buffers

std::set<uint32_t>& CDX9VertexBuffer::liveIds() {
  static std::set<uint32_t> ids;
  return ids;
}

// The layout comes first because creation needs the vertex size and offsets. If creation throws,
// no identifier is used up and none is left in the live set.
CDX9VertexBuffer::CDX9VertexBuffer(CPlenorix& driver, TVertexFormat format, uint32_t count, uint32_t usage)
    : m_format(format), m_driver(&driver), m_usage(usage), m_createdCount(count) {
  static uint32_t nextId = 0;
  m_vertexSize = computeVertexLayout(format, m_offsets);
  m_fvf = fixedFunctionCode(format);
  createDeviceObjects();
  m_id = nextId++;
  liveIds().insert(m_id);
}

void CDX9VertexBuffer::createDeviceObjects() {
  CPlenorix* driver = m_driver.get();
  IDirect3DDevice9* device = driver ? driver->getDevice() : nullptr;
  if (m_usage == IDriver::kUsageStreamed) {
    // Storage belongs to the driver's shared buffer; the count stays 0 until lockDynamic asks for
    // room.
    m_count = 0;
  } else {
    const TBufferKind& kind = bufferKind(m_usage);
    const uint64_t bytes = bufferBytes(m_createdCount, m_vertexSize);
    if (!fitsDeviceBuffer(bytes)) {
      Util::log("Vertex buffer: %u vertices of %u bytes are more than a device buffer holds", m_createdCount,
                m_vertexSize);
      throw std::runtime_error("unable to allocate a vertex buffer");
    }
    // A missing device is treated like a refusal by the device.
    if (!device ||
        FAILED(device->CreateVertexBuffer(UINT(bytes), kind.vertexUsage, 0, kind.pool, &m_buffer, nullptr))) {
      m_buffer = nullptr;
      throw std::runtime_error("unable to allocate a vertex buffer");
    }
    Util::log("%svertex buffer of %u vertices of %u bytes", kDeviceObjectMadeLine, m_createdCount, m_vertexSize);
    driver->notifyListeners(&IDriver::IDrvEventListener::onDriverVertexBufferCreated);
    // Set only once the buffer exists, so a failed re-creation does not reach it.
    m_count = m_createdCount;
  }
  // Streamed buffers need a declaration as well, so this runs for every usage. A failure here does
  // not throw; the pointer stays null.
  if (device && !m_declaration) {
    const std::vector<D3DVERTEXELEMENT9> elements = vertexDeclaration(m_format, m_offsets);
    if (FAILED(device->CreateVertexDeclaration(elements.data(), &m_declaration))) m_declaration = nullptr;
  }
}

// The driver is told while this object and its identifier still exist. With no driver left, only
// the object's own cleanup runs.
CDX9VertexBuffer::~CDX9VertexBuffer() {
  releaseDeviceObjects();
  m_lost = true;
  if (CPlenorix* driver = m_driver.get()) driver->onVertexBufferDestroyed(this);
  liveIds().erase(m_id);
  m_driver.reset();
}

uint32_t CDX9VertexBuffer::getNumTexCoordSets() const { return Driver3D::getNumTexCoordSets(m_format); }

int32_t CDX9VertexBuffer::getElementOffset(uint32_t element) const {
  // An element number out of range gets -1, the same kind of answer as an element that the format
  // lacks.
  return element < kNumVertexElements ? m_offsets[element] : -1;
}

// Streamed buffers all return the driver's one shared buffer, which can change between calls, so
// callers should ask again rather than keep the pointer.
IDirect3DVertexBuffer9* CDX9VertexBuffer::getDeviceBuffer() const {
  if (m_usage != IDriver::kUsageStreamed) return m_buffer;
  CPlenorix* driver = m_driver.get();
  CDX9StreamedVertexBuffer* streamed = driver ? driver->getStreamedVertexBuffer() : nullptr;
  return streamed ? streamed->buffer : nullptr;
}

void* CDX9VertexBuffer::lockDynamic(uint32_t count) {
  // The other usages lock their whole buffer and ignore count.
  if (m_usage != IDriver::kUsageStreamed) return lock(0);
  const int64_t start = CPlenorix::s_lockClock();
  CPlenorix* driver = m_driver.get();
  CDX9StreamedVertexBuffer* streamed = driver ? driver->getStreamedVertexBuffer() : nullptr;
  // append also sets m_firstVertex, which getBaseVertex later hands to the draws.
  void* p = streamed ? streamed->append(count, m_vertexSize, m_firstVertex) : nullptr;
  // The buffer's vertex count becomes that of the latest request, even when the request was
  // refused.
  m_count = count;
  m_locked = true;
  addLockTime(driver, start, true);
  if (!p) {
    Util::log("Vertex buffer %u: no room in the streamed buffer", m_id);
    // The caller still gets memory to write into, but what it writes there does not reach the
    // device buffer. Null comes back only when the request is too large for scratch room as well.
    p = refusedLockRoom(m_scratch, bufferBytes(count, m_vertexSize), "Vertex buffer");
  }
  m_lockedData = p;
  return p;
}

void* CDX9VertexBuffer::lock(uint32_t mode) {
  const int64_t start = CPlenorix::s_lockClock();
  void* p = nullptr;
  // Offset and size 0 lock the whole buffer. Mode 1 promises not to overwrite vertices in use;
  // other modes pass no flag. A streamed buffer has no m_buffer, so this call gives it scratch
  // room.
  if (!m_buffer || FAILED(m_buffer->Lock(0, 0, &p, mode == 1 ? D3DLOCK_NOOVERWRITE : 0)) || !p) {
    Util::log("Vertex buffer %u: lock refused", m_id);
    p = refusedLockRoom(m_scratch, bufferBytes(m_count, m_vertexSize), "Vertex buffer");
    m_lockedData = p;
    m_locked = true;
    return p;
  }
  addLockTime(m_driver.get(), start, true);
  m_lockedData = p;
  m_locked = true;
  return p;
}

void CDX9VertexBuffer::unlock() {
  // Comes before the test below, so scratch room is given back whether or not the buffer counts as
  // locked.
  m_scratch.release();
  if (!m_locked) return;
  if (m_usage == IDriver::kUsageStreamed) {
    CPlenorix* driver = m_driver.get();
    // The shared buffer keeps its own locked flag, so after a refused append this ends no device
    // lock.
    if (CDX9StreamedVertexBuffer* streamed = driver ? driver->getStreamedVertexBuffer() : nullptr) streamed->unlock();
  } else if (m_buffer) {
    m_buffer->Unlock();
  }
  m_locked = false;
}

// The flag starts out true, so a new buffer also reports its contents as lost until a caller
// clears it.
bool CDX9VertexBuffer::testAndClearLost(bool clear) {
  const bool lost = m_lost;
  if (clear) m_lost = false;
  return lost;
}

void CDX9VertexBuffer::onDeviceLost() {
  if (m_usage != IDriver::kUsageDynamicDefault) return;
  releaseDeviceObjects();
}

void CDX9VertexBuffer::onDeviceReset() {
  // Buffers of other usages, and those that still have a device buffer, are left alone.
  if (m_usage != IDriver::kUsageDynamicDefault || m_buffer) return;
  // Creation throws on failure; caught here, one failed buffer does not stop the caller's work
  // after the reset. It stays without a device buffer.
  try {
    createDeviceObjects();
  } catch (const std::exception& e) {
    Util::log("Vertex buffer %u not re-created after the reset: %s", m_id, e.what());
  }
}

// The declaration goes too: it holds the device, which close must free.
void CDX9VertexBuffer::releaseDeviceObjects() {
  // An open lock is ended before the buffer it belongs to is released.
  if (m_locked && m_buffer) m_buffer->Unlock();
  m_locked = false;
  if (m_buffer) m_buffer->Release();
  if (m_declaration) m_declaration->Release();
  m_buffer = nullptr;
  m_declaration = nullptr;
  // Tells the program, through testAndClearLost, that the contents must be written again.
  if (m_usage == IDriver::kUsageDynamicDefault) m_lost = true;
}

// ---- index buffers

uint32_t& CDX9IndexBuffer::liveCount() {
  static uint32_t count = 0;
  return count;
}

// The live count rises only after creation, so a constructor that throws leaves it unchanged.
CDX9IndexBuffer::CDX9IndexBuffer(CPlenorix& driver, uint32_t count, uint32_t usage)
    : m_usage(usage), m_driver(&driver), m_createdCount(count) {
  createDeviceBuffer();
  ++liveCount();
}

void CDX9IndexBuffer::createDeviceBuffer() {
  if (m_usage == IDriver::kUsageStreamed) {
    m_count = 0;
    return;
  }
  CPlenorix* driver = m_driver.get();
  IDirect3DDevice9* device = driver ? driver->getDevice() : nullptr;
  const TBufferKind& kind = bufferKind(m_usage);
  // Two bytes per index: 30,000 indices take 60,000 bytes.
  const uint64_t bytes = bufferBytes(m_createdCount, 2);
  if (!fitsDeviceBuffer(bytes)) {
    Util::log("Index buffer: %u indices are more than a device buffer holds", m_createdCount);
    throw std::runtime_error("unable to allocate an index buffer");
  }
  if (!device ||
      FAILED(device->CreateIndexBuffer(UINT(bytes), kind.indexUsage, D3DFMT_INDEX16, kind.pool, &m_buffer, nullptr))) {
    m_buffer = nullptr;
    throw std::runtime_error("unable to allocate an index buffer");
  }
  Util::log("%sindex buffer of %u indices", kDeviceObjectMadeLine, m_createdCount);
  // driver cannot be null here, because device was obtained through it.
  driver->notifyListeners(&IDriver::IDrvEventListener::onDriverIndexBufferCreated);
  m_count = m_createdCount;
}

// Mirrors the vertex buffer: device objects go first, then the driver is told, if there still is
// one.
CDX9IndexBuffer::~CDX9IndexBuffer() {
  releaseDeviceObjects();
  m_lost = true;
  if (CPlenorix* driver = m_driver.get()) driver->onIndexBufferDestroyed(this);
  --liveCount();
  m_driver.reset();
}

IDirect3DIndexBuffer9* CDX9IndexBuffer::getDeviceBuffer() const {
  if (m_usage != IDriver::kUsageStreamed) return m_buffer;
  CPlenorix* driver = m_driver.get();
  CDX9StreamedIndexBuffer* streamed = driver ? driver->getStreamedIndexBuffer() : nullptr;
  return streamed ? streamed->buffer : nullptr;
}

uint16_t* CDX9IndexBuffer::lockDynamic(uint32_t count) {
  if (m_usage != IDriver::kUsageStreamed) return lock(0);
  const int64_t start = CPlenorix::s_lockClock();
  CPlenorix* driver = m_driver.get();
  CDX9StreamedIndexBuffer* streamed = driver ? driver->getStreamedIndexBuffer() : nullptr;
  // With an element size of 2, m_firstIndex is the byte offset halved: offset 600 gives first
  // index 300, which drawIndexed adds to the start index.
  void* p = streamed ? streamed->append(count, 2, m_firstIndex) : nullptr;
  m_count = count;
  m_locked = true;
  addLockTime(driver, start, false);
  if (!p) {
    Util::log("Index buffer: no room in the streamed buffer");
    p = refusedLockRoom(m_scratch, bufferBytes(count, 2), "Index buffer");
  }
  return static_cast<uint16_t*>(p);
}

uint16_t* CDX9IndexBuffer::lock(uint32_t mode) {
  const int64_t start = CPlenorix::s_lockClock();
  void* p = nullptr;
  if (!m_buffer || FAILED(m_buffer->Lock(0, UINT(bufferBytes(m_count, 2)), &p, mode == 1 ? D3DLOCK_NOOVERWRITE : 0)) ||
      !p) {
    Util::log("Index buffer: lock refused");
    m_locked = true;
    // As for vertices, a refused lock yields scratch room whose contents do not reach the device;
    // unlock gives it back.
    return static_cast<uint16_t*>(refusedLockRoom(m_scratch, bufferBytes(m_count, 2), "Index buffer"));
  }
  addLockTime(m_driver.get(), start, false);
  m_locked = true;
  return static_cast<uint16_t*>(p);
}

void CDX9IndexBuffer::unlock() {
  m_scratch.release();
  if (!m_locked) return;
  if (m_usage == IDriver::kUsageStreamed) {
    CPlenorix* driver = m_driver.get();
    // Ends the lock on the shared buffer, and only if the last append really took one.
    if (CDX9StreamedIndexBuffer* streamed = driver ? driver->getStreamedIndexBuffer() : nullptr) streamed->unlock();
  } else if (m_buffer) {
    m_buffer->Unlock();
  }
  m_locked = false;
}

bool CDX9IndexBuffer::testAndClearLost(bool clear) {
  const bool lost = m_lost;
  if (clear) m_lost = false;
  return lost;
}

void CDX9IndexBuffer::onDeviceLost() {
  if (m_usage != IDriver::kUsageDynamicDefault) return;
  releaseDeviceObjects();
}

void CDX9IndexBuffer::onDeviceReset() {
  // The m_buffer test keeps a second call from creating another buffer over an existing one.
  if (m_usage != IDriver::kUsageDynamicDefault || m_buffer) return;
  try {
    createDeviceBuffer();
  } catch (const std::exception& e) {
    Util::log("Index buffer not re-created after the reset: %s", e.what());
  }
}

void CDX9IndexBuffer::releaseDeviceObjects() {
  if (m_locked && m_buffer) m_buffer->Unlock();
  m_locked = false;
  if (m_buffer) m_buffer->Release();
  m_buffer = nullptr;
  // Only the default-pool usage is flagged; a managed or system-memory buffer released at close
  // does not report a loss.
  if (m_usage == IDriver::kUsageDynamicDefault) m_lost = true;
}

// ---- fonts

uint32_t& CDX9Font::liveCount() {
  static uint32_t count = 0;
  return count;
}

bool CDX9Font::setup(CPlenorix& driver, const std::string& face, uint32_t height, uint32_t flags) {
  m_driver = &driver;
  IDirect3DDevice9* device = driver.getDevice();
  if (!device) return false;
  // Width and weight 0 leave those choices to the font mapper, and one mip level is made. Bit 0 of
  // flags selects italic; the other bits are not read.
  return SUCCEEDED(D3DXCreateFontA(device, INT(height), 0, 0, 1, (flags & 1) ? TRUE : FALSE, DEFAULT_CHARSET,
                                   OUT_DEFAULT_PRECIS, DEFAULT_QUALITY, 0, face.c_str(), &m_font)) &&
         m_font;
}

void CDX9Font::drawText(float x, float y, const std::string& text, uint32_t color) {
  CPlenorix* driver = m_driver.get();
  if (!m_font || !driver) return;
  RECT r;
  // Positions are fractions of the back buffer: x = 0.5 at a width of 1280 gives pixel 640. The
  // conversion drops any fraction of a pixel.
  r.left = LONG(x * float(driver->getBackBufferWidth()));
  r.top = LONG(y * float(driver->getBackBufferHeight()));
  r.right = 0;
  r.bottom = 0;
  // An empty rectangle with no clipping: the text starts at the corner.
  m_font->DrawTextA(nullptr, text.c_str(), -1, &r, DT_NOCLIP, color);
}

// D3DX requires this call before the device is reset and OnResetDevice after it; the font object
// itself is kept across both.
void CDX9Font::onDeviceLost() {
  if (m_font) m_font->OnLostDevice();
}

void CDX9Font::onDeviceReset() {
  if (m_font) m_font->OnResetDevice();
}

// The object itself lives on after this: with m_font null, drawText and the two device calls do
// nothing.
void CDX9Font::detach() {
  if (m_font) m_font->Release();
  m_font = nullptr;
  if (CPlenorix* driver = m_driver.get()) driver->onFontDestroyed(this);
}

CDX9Font::~CDX9Font() {
  // A font already detached has no m_font, so the driver is not told a second time.
  if (m_driver.get() && m_font) detach();
  --liveCount();
  m_driver.reset();
}

// ---- occlusion queries

uint32_t& CDX9OcclusionQuery::liveCount() {
  static uint32_t count = 0;
  return count;
}

// Takes over the caller's reference without adding one; releaseQuery gives it up.
CDX9OcclusionQuery::CDX9OcclusionQuery(CPlenorix& driver, IDirect3DQuery9* query) : m_query(query), m_driver(&driver) {
  ++liveCount();
}

CDX9OcclusionQuery::~CDX9OcclusionQuery() {
  releaseQuery();
  if (CPlenorix* driver = m_driver.get()) driver->onQueryDestroyed(this);
  --liveCount();
  m_driver.reset();
}

// Starts a new measurement and forgets the old status. Without a device query it returns early,
// leaving the earlier status and the lost flag as they were.
void CDX9OcclusionQuery::begin() {
  if (!m_query) return;
  m_query->Issue(D3DISSUE_BEGIN);
  if (CPlenorix* driver = m_driver.get()) driver->onQueryBegun(this);
  m_status = kNotReady;
  m_ended = false;
  m_lost = false;
}

void CDX9OcclusionQuery::end() {
  // A query lost since its begin has no end to issue, but it is ended.
  if (!m_query && !m_lost) return;
  if (m_query && !m_lost) m_query->Issue(D3DISSUE_END);
  if (CPlenorix* driver = m_driver.get()) driver->onQueryEnded(this);
  m_ended = true;
}

uint32_t CDX9OcclusionQuery::getStatus() {
  // A lost query that was ended reports no pixel rather than not ready, so a caller polling for
  // its result does not wait forever.
  if (!m_query || m_lost) return m_ended ? kNoPixel : kNotReady;
  // A query that was never ended has nothing to read (the device would
  // answer with whatever its buffer holds).
  if (m_status == kNotReady && m_ended) {
    DWORD count = 0;
    // Does not wait: until the device has the result, GetData returns something other than S_OK
    // and the status stays not ready. Once read, the result is kept and the device is not asked
    // again.
    if (m_query->GetData(&count, sizeof(count), 0) == S_OK) {
      m_pixelCount = count;
      m_status = count ? kSomePixels : kNoPixel;
    }
  }
  return m_status;
}

uint32_t CDX9OcclusionQuery::getPixelCount() {
  // The getStatus call also fetches the count if it has just become available, so it must come
  // before m_pixelCount is read.
  if (!m_query || m_lost || getStatus() == kNotReady) return 0;
  return m_pixelCount;
}

void CDX9OcclusionQuery::onDeviceLost() {
  if (!m_query) return;
  // Stays set after onDeviceReset supplies a new device query, since that one holds no result; the
  // next begin clears it.
  m_lost = true;
  releaseQuery();
}

void CDX9OcclusionQuery::onDeviceReset(IDirect3DDevice9* device) {
  // A query that still has its device object keeps it.
  if (m_query || !device) return;
  if (FAILED(device->CreateQuery(D3DQUERYTYPE_OCCLUSION, &m_query))) m_query = nullptr;
}

void CDX9OcclusionQuery::releaseQuery() {
  if (m_query) m_query->Release();
  m_query = nullptr;
}

}  // namespace Driver3D
