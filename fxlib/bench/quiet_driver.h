// A driver for benchmarks that keeps nothing: device buffers that keep their
// bytes and a recording driver that records no draw, so that the renderers'
// own work and allocations are what a benchmark measures.
#pragma once

#include <cstdint>
#include <vector>

#include "driver3d/tests/recording_driver.h"

namespace FXBench {

using namespace Driver3D;

// Lets draw code run in full with only memory behind it. The driver hands out vertex and index
// buffers made of plain vectors, drops state changes and adds up the counts of the draws it is
// given. A renderer locks a buffer, fills it and draws; the bytes outlive the draw, so the next
// lock finds the same room.
class CQuietVB : public IVertexBuffer {
 public:
  explicit CQuietVB(TVertexFormat f) : format(f) {}
  TVertexFormat getVertexFormat() const override { return format; }
  uint32_t getNumTexCoordSets() const override { return Driver3D::getNumTexCoordSets(format); }
  // Follows the bytes held, not the last request: after lockDynamic(4) and then lockDynamic(2) it
  // still gives 4.
  uint32_t getNumVertices() const override { return uint32_t(bytes.size() / getVertexSize()); }
  uint32_t getVertexSize() const override { return Driver3D::getVertexSize(format); }
  int32_t getElementOffset(uint32_t e) const override { return getVertexElementOffset(e, format); }
  void* lockDynamic(uint32_t n) override {
    // Grows but does not shrink, so repeating a draw of the same size allocates nothing. Growing
    // can move the bytes, which makes pointers from earlier locks stale.
    if (bytes.size() < size_t(n) * getVertexSize()) bytes.resize(size_t(n) * getVertexSize());
    return bytes.data();
  }
  void* lock(uint32_t) override { return bytes.data(); }
  void unlock() override {}
  bool isLocked() const override { return false; }
  void* getLockedData() const override { return bytes.data(); }
  bool testAndClearLost(bool) override { return false; }
  TVertexFormat format;
  // Mutable because getLockedData is const yet returns a writable pointer.
  mutable std::vector<uint8_t> bytes;
};

class CQuietIB : public IIndexBuffer {
 public:
  explicit CQuietIB(uint32_t n) : indices(n) {}
  uint32_t getNumIndices() const override { return uint32_t(indices.size()); }
  uint16_t* lockDynamic(uint32_t n) override {
    if (indices.size() < n) indices.resize(n);
    return indices.data();
  }
  uint16_t* lock(uint32_t) override { return indices.data(); }
  void unlock() override {}
  bool testAndClearLost(bool) override { return false; }
  std::vector<uint16_t> indices;
};

class CQuietDriver : public Driver3DTest::CRecordingDriver {
 public:
  // The vertex count is dropped: the buffer starts empty and gets its room from lockDynamic,
  // whereas an index buffer starts at its full count.
  IVertexBuffer* createVertexBuffer(TVertexFormat format, uint32_t, uint32_t) override { return new CQuietVB(format); }
  IIndexBuffer* createIndexBuffer(uint32_t count, uint32_t) override { return new CQuietIB(count); }
  void setRenderStates(const CRenderStates&) override {}
  void setVertexBuffer(IVertexBuffer*) override {}
  void setVertexShader(CVertexShader*) override {}
  bool setWorldMatrix(const Util::CMatrix34&) override { return true; }
  void drawQuads(uint32_t, uint32_t count) override { drawn += count; }
  void drawIndexedTriangles(IIndexBuffer*, uint32_t, uint32_t count, uint32_t) override { drawn += count; }
  // One sum for quads and indexed triangles, not reset by the driver.
  uint64_t drawn = 0;
};

}  // namespace FXBench
