#include "recording_driver.h"

#include <cstring>

#include "util/format.h"

namespace Driver3DTest {

int CFakeRenderTarget2D::alive = 0;

std::string bufferName(const IVertexBuffer* buffer) {
  if (!buffer) return "null";
  return "vb" + std::to_string(static_cast<const CFakeVertexBuffer*>(buffer)->id);
}

// --- CFakeVertexBuffer

CFakeVertexBuffer::CFakeVertexBuffer(CRecordingDriver& driver, int id, TVertexFormat format, uint32_t count,
                                     uint32_t usage)
    : driver(driver), id(id), format(format), count(count), usage(usage) {
  storage.resize(size_t(count) * Driver3D::getVertexSize(format));
  ++driver.liveVertexBuffers;
}

CFakeVertexBuffer::~CFakeVertexBuffer() {
  --driver.liveVertexBuffers;
  driver.record(bufferName(this) + ".delete");
}

void* CFakeVertexBuffer::lockDynamic(uint32_t n) {
  driver.record(Util::format("%s.lockDynamic(%u)", bufferName(this).c_str(), n));
  stream.assign(size_t(n) * getVertexSize(), 0xCD);
  locked = true;
  return lockedData = stream.data();
}

void* CFakeVertexBuffer::lock(uint32_t mode) {
  driver.record(Util::format("%s.lock(%u)", bufferName(this).c_str(), mode));
  locked = true;
  return lockedData = storage.data();
}

void CFakeVertexBuffer::unlock() {
  driver.record(bufferName(this) + ".unlock");
  locked = false;
}

std::vector<float> CFakeVertexBuffer::lastFloats() const {
  std::vector<float> floats(stream.size() / sizeof(float));
  if (!floats.empty()) std::memcpy(floats.data(), stream.data(), floats.size() * sizeof(float));
  return floats;
}

// --- CFakeIndexBuffer

CFakeIndexBuffer::CFakeIndexBuffer(CRecordingDriver& driver, int id, uint32_t count, uint32_t usage)
    : driver(driver), id(id), count(count), usage(usage), storage(count) {
  ++driver.liveIndexBuffers;
}

CFakeIndexBuffer::~CFakeIndexBuffer() {
  --driver.liveIndexBuffers;
  driver.record(Util::format("ib%d.delete", id));
}

uint16_t* CFakeIndexBuffer::lockDynamic(uint32_t n) {
  driver.record(Util::format("ib%d.lockDynamic(%u)", id, n));
  stream.assign(n, 0xCDCD);
  locked = true;
  return stream.data();
}

uint16_t* CFakeIndexBuffer::lock(uint32_t mode) {
  driver.record(Util::format("ib%d.lock(%u)", id, mode));
  locked = true;
  return storage.data();
}

void CFakeIndexBuffer::unlock() {
  driver.record(Util::format("ib%d.unlock", id));
  locked = false;
}

// --- CRecordingDriver

CRecordingDriver::CRecordingDriver() {
  caps.psMajor = 2;
  caps.psMinor = 0;
  projection.m[0] = 1.0f;  // a state to recognise when it is restored
}

CRecordingDriver::~CRecordingDriver() { util3D.release(); }

std::vector<std::string> CRecordingDriver::callsStartingWith(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& call : calls)
    if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call);
  return out;
}

void CRecordingDriver::setScissorRect(float x, float y, float w, float h) {
  record(Util::format("setScissorRect(%g,%g,%g,%g)", x, y, w, h));
  scissor[0] = x;
  scissor[1] = y;
  scissor[2] = w;
  scissor[3] = h;
}

void CRecordingDriver::getScissorRect(float& x, float& y, float& w, float& h) {
  x = scissor[0];
  y = scissor[1];
  w = scissor[2];
  h = scissor[3];
}

void CRecordingDriver::setDepthRange(float minZ, float maxZ) {
  record(Util::format("setDepthRange(%g,%g)", minZ, maxZ));
  depthRange[0] = minZ;
  depthRange[1] = maxZ;
}

void CRecordingDriver::getDepthRange(float& minZ, float& maxZ) {
  minZ = depthRange[0];
  maxZ = depthRange[1];
}

void CRecordingDriver::setRenderTarget(CTexture* color, CTexture* depth, uint32_t face) {
  record(Util::format("setRenderTarget(%s,%s,%u)", color ? "target" : "null", depth ? "depth" : "null", face));
}

IVertexBuffer* CRecordingDriver::createVertexBuffer(TVertexFormat format, uint32_t count, uint32_t usage) {
  record(Util::format("createVertexBuffer(0x%x,%u,%u)", format, count, usage));
  if (refuseVertexBuffers) return nullptr;
  auto* buffer = new CFakeVertexBuffer(*this, nextId++, format, count, usage);
  vertexBuffers.push_back(buffer);
  return buffer;
}

IIndexBuffer* CRecordingDriver::createIndexBuffer(uint32_t count, uint32_t usage) {
  record(Util::format("createIndexBuffer(%u,%u)", count, usage));
  return new CFakeIndexBuffer(*this, nextId++, count, usage);
}

void CRecordingDriver::setRenderStates(const CRenderStates& states) {
  record("setRenderStates");
  lastStates = states;
}

void CRecordingDriver::setVertexBuffer(IVertexBuffer* buffer) { record("setVertexBuffer(" + bufferName(buffer) + ")"); }

void CRecordingDriver::setVertexShader(CVertexShader* shader) {
  record(shader ? "setVertexShader(shader)" : "setVertexShader(null)");
}

bool CRecordingDriver::setWorldMatrix(const Util::CMatrix34& matrix) {
  record("setWorldMatrix");
  world = matrix;
  return true;
}

void CRecordingDriver::setViewMatrix(const Util::CMatrix34& matrix) {
  record("setViewMatrix");
  view = matrix;
}

void CRecordingDriver::setProjectionMatrix(const Util::CMatrix4& matrix) {
  record("setProjectionMatrix");
  projection = matrix;
}

void CRecordingDriver::setOrtho(float width, float height, bool flipY) {
  record(Util::format("setOrtho(%g,%g,%d)", width, height, int(flipY)));
  projection = Util::CMatrix4();
  projection.m[0] = 2.0f / width;
  projection.m[5] = 2.0f / height;
}

CTexture2DRenderable* CRecordingDriver::createRenderTarget2D(uint32_t type, uint32_t width, uint32_t height,
                                                             const std::string& name) {
  record(Util::format("createRenderTarget2D(%u,%u,%u,'%s')", type, width, height, name.c_str()));
  return refuseRenderTargets ? nullptr : new CFakeRenderTarget2D(type, width, height);
}

CTextureCubicRenderable* CRecordingDriver::createRenderTargetCube(uint32_t type, uint32_t size,
                                                                  const std::string& name) {
  record(Util::format("createRenderTargetCube(%u,%u,'%s')", type, size, name.c_str()));
  return refuseRenderTargets ? nullptr : new CFakeRenderTargetCube(type, size);
}

void CRecordingDriver::setPixelShaderConstant(uint32_t reg, float x, float y, float z, float w) {
  record(Util::format("setPixelShaderConstant(%u,%g,%g,%g,%g)", reg, x, y, z, w));
}

void CRecordingDriver::recordDraw(const char* name, uint32_t first, uint32_t count) {
  record(Util::format("%s(%u,%u)", name, first, count));
  drawnStates.push_back(lastStates);
}

}  // namespace Driver3DTest
