// The seven draw operations. Each first brings the device up to date with
// what the program set since the last draw (clip planes, vertex streams and
// layout, vertex shader, fixed-function transforms), then sends one device
// draw (quads: one per batch of 10,000) and counts it.
#include <algorithm>

#include "backend_dx9/plenorix.h"
#include "util/log.h"
#include "util/platform.h"

namespace Driver3D {

// Only records the choice; the device hears of it at the next draw, through flushPendingState.
// Setting the same buffer again costs little, since applyStreams compares before it sends. A null
// buffer is accepted here and makes later draws return without drawing.
void CPlenorix::setVertexBuffer(IVertexBuffer* buffer) {
  m_pendingStreams[0] = static_cast<CDX9VertexBuffer*>(buffer);
  m_pendingStreamCount = 1;
  m_streamsDirty = true;
}

// The order matters: applyStreams picks the layout from the pending shader, and the shader
// comparison below needs the bound one as the last draw left it, so applyVertexShader, which
// overwrites it, comes after both.
bool CPlenorix::flushPendingState() {
  applyClipPlanes();
  // A switch between no vertex shader and one changes the layout this draw
  // needs (declaration or fixed-function code): re-send it now, not after.
  if ((m_pendingVertexShader == nullptr) != (m_boundVertexShader == nullptr)) m_streamsDirty = true;
  // A streamed buffer may have moved to a new device buffer (grown or
  // rebuilt): bind the new one.
  for (uint32_t i = 0; i < m_pendingStreamCount && !m_streamsDirty; ++i) {
    const CDX9VertexBuffer* vb = m_pendingStreams[i].get();
    if (vb && vb->getDeviceBuffer() != m_boundStreamBuffers[i]) m_streamsDirty = true;
  }
  if (m_streamsDirty) applyStreams();
  applyVertexShader();
  // The fixed-function transforms are sent only when no vertex shader is pending.
  if (!m_pendingVertexShader) applyFixedFunctionTransforms();
  // Without a buffer in stream 0 there is nothing to draw, but the state above has already been
  // sent and recorded as bound.
  if (!m_pendingStreams[0].get()) return false;
  notePipeline();
  noteFirstWay();
  return true;
}

void CPlenorix::applyStreams() {
  // Covers the slots of the last draw as well as the new ones, so that leftovers are cleared: with
  // 3 bound and 1 pending, slots 1 and 2 receive a null buffer and stride 0.
  const uint32_t slots = std::max(m_pendingStreamCount, m_boundStreamCount);
  for (uint32_t i = 0; i < slots; ++i) {
    CDX9VertexBuffer* vb = i < m_pendingStreamCount ? m_pendingStreams[i].get() : nullptr;
    IDirect3DVertexBuffer9* buffer = vb ? vb->getDeviceBuffer() : nullptr;
    // Both must match. One streamed buffer can get a new device buffer, and two streamed buffers
    // share a device buffer while their vertex sizes may differ, which calls for a new stride.
    if (vb == m_boundStreams[i].get() && buffer == m_boundStreamBuffers[i]) continue;
    // The byte offset stays 0 even for streamed buffers; their position enters each draw as the
    // base vertex instead.
    m_device->SetStreamSource(i, buffer, 0, vb ? vb->getVertexSize() : 0);
    m_boundStreams[i] = vb;
    m_boundStreamBuffers[i] = buffer;
  }
  m_boundStreamCount = m_pendingStreamCount;
  // Stream 0 alone decides the layout. When it is empty the last layout stays recorded.
  if (CDX9VertexBuffer* vb = m_pendingStreams[0].get()) {
    if (m_pendingVertexShader) {
      IDirect3DVertexDeclaration9* declaration = vb->getDeclaration();
      // A null declaration is sent each time, because null in the record also means that no
      // declaration is bound.
      if (!declaration || declaration != m_boundDeclaration) m_device->SetVertexDeclaration(declaration);
      m_boundDeclaration = declaration;
      // Declaration and format code replace each other on the device, so setting one clears the
      // record of the other and a later switch back is sent again.
      m_boundFVF = 0;
    } else {
      const DWORD fvf = vb->getFVF();
      if (m_boundDeclaration || !fvf || fvf != m_boundFVF) m_device->SetFVF(fvf);
      m_boundDeclaration = nullptr;
      m_boundFVF = fvf;
    }
  }
  m_streamsDirty = false;
}

void CPlenorix::applyVertexShader() {
  if (m_pendingVertexShader == m_boundVertexShader) return;
  // Must be read before the next line overwrites the bound shader.
  const bool wasNone = m_boundVertexShader == nullptr;
  m_boundVertexShader = m_pendingVertexShader;
  m_device->SetVertexShader(m_pendingVertexShader);
  // Runs on entering or leaving shader use, not between two shaders: the early return above means
  // that a previous null implies a new shader here.
  if (wasNone || !m_pendingVertexShader) resetTextureTransforms();
}

// Clears the driver's record without calling the device. The dirty flag makes the next draw bind
// again; with pendingToo false the program's chosen buffers survive and are what it binds.
void CPlenorix::forgetBufferBindings(bool pendingToo) {
  for (uint32_t i = 0; i < kMaxStreams; ++i) {
    if (pendingToo) m_pendingStreams[i].reset();
    m_boundStreams[i].reset();
    m_boundStreamBuffers[i] = nullptr;
  }
  if (pendingToo) m_pendingStreamCount = 0;
  m_boundStreamCount = 0;
  m_streamsDirty = true;
  m_boundDeclaration = nullptr;
  m_boundFVF = 0;
  m_boundIndexBuffer.reset();
  m_boundIndexDevice = nullptr;
}

// Direct3D holds a reference to each buffer set on it, so the bindings are cleared on the device
// before the record of them is dropped. The program's pending streams are kept for the next draw.
void CPlenorix::unbindBuffers() {
  if (m_device) {
    for (uint32_t i = 0; i < kMaxStreams; ++i)
      if (m_boundStreamBuffers[i]) m_device->SetStreamSource(i, nullptr, 0, 0);
    if (m_boundIndexDevice) m_device->SetIndices(nullptr);
  }
  forgetBufferBindings(false);
}

void CPlenorix::bindIndexBuffer(IIndexBuffer* indices) {
  CDX9IndexBuffer* ib = static_cast<CDX9IndexBuffer*>(indices);
  IDirect3DIndexBuffer9* buffer = ib ? ib->getDeviceBuffer() : nullptr;
  // As with streams, the device buffer is compared too, since a streamed index buffer can move to
  // a new one while the object stays the same.
  if (ib == m_boundIndexBuffer.get() && buffer == m_boundIndexDevice) return;
  m_device->SetIndices(buffer);
  m_boundIndexBuffer = ib;
  m_boundIndexDevice = buffer;
}

// ---- non-indexed draws

void CPlenorix::drawPrimitive(D3DPRIMITIVETYPE type, uint32_t firstVertex, uint32_t count, bool countsPrimitives) {
  // The count is tested first, so an empty draw leaves the pending state unsent for the next real
  // one.
  if (count == 0 || !m_device || !flushPendingState()) return;
  // A streamed buffer's vertices start somewhere inside the shared buffer: with base 300 and
  // firstVertex 10 the device starts at vertex 310. Other usages have base 0.
  const uint32_t base = m_pendingStreams[0]->getBaseVertex();
  const HRESULT hr = m_device->DrawPrimitive(type, base + firstVertex, count);
  // Runs whether or not the device accepted the draw; lines and points are passed on as a draw of
  // 0 primitives.
  countDraw(countsPrimitives ? count : 0);
  if (FAILED(hr) && type == D3DPT_TRIANGLESTRIP) Util::log("%s", boundVertexShaderText().c_str());
}

// Triangles count as primitives; lines and points do not.
void CPlenorix::drawTriangles(uint32_t firstVertex, uint32_t count) {
  drawPrimitive(D3DPT_TRIANGLELIST, firstVertex, count, true);
}
// As in the other calls here, count is in primitives: a strip of n triangles reads n + 2 vertices,
// a list 3n.
void CPlenorix::drawTriangleStrip(uint32_t firstVertex, uint32_t count) {
  drawPrimitive(D3DPT_TRIANGLESTRIP, firstVertex, count, true);
}
void CPlenorix::drawLines(uint32_t firstVertex, uint32_t count) {
  drawPrimitive(D3DPT_LINELIST, firstVertex, count, false);
}
void CPlenorix::drawPoints(uint32_t firstVertex, uint32_t count) {
  drawPrimitive(D3DPT_POINTLIST, firstVertex, count, false);
}

void CPlenorix::drawQuads(uint32_t firstVertex, uint32_t numQuads) {
  if (!m_device) return;
  // Unlike the other draws, state and index buffer are brought up to date even when numQuads is 0.
  const bool haveVertices = flushPendingState();
  bindIndexBuffer(m_quadIndexBuffer);
  if (numQuads == 0 || !haveVertices) return;
  const uint32_t base = m_pendingStreams[0]->getBaseVertex() + firstVertex;
  // 25,000 quads go out as 10,000, 10,000 and 5,000, with the base vertex raised by 0, 40,000 and
  // 80,000. A full batch spans 40,000 vertices, within reach of 16-bit indices.
  for (uint32_t done = 0; done < numQuads;) {
    const uint32_t batch = std::min(numQuads - done, kQuadBatch);
    // Each batch reads the quad index buffer from index 0 again; only the base vertex moves. A
    // quad is 4 vertices and 2 triangles.
    m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, INT(base + 4 * done), 0, 4 * batch, 0, 2 * batch);
    countDraw(2 * batch);
    done += batch;
  }
}

// ---- indexed draws

// One indexed draw from the pending vertex buffer: its base plus baseVertex,
// at most 65,535 vertices from there, the index buffer's base plus
// firstIndex. False when nothing was drawn; hr holds the device's answer.
bool CPlenorix::drawIndexed(D3DPRIMITIVETYPE type, IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                            uint32_t baseVertex, TIndexedDraw& draw) {
  if (numTriangles == 0 || !m_device || !indices || !flushPendingState()) return false;
  bindIndexBuffer(indices);
  const CDX9VertexBuffer* vb = m_pendingStreams[0].get();
  draw.baseVertex = INT(vb->getBaseVertex() + baseVertex);
  draw.vertexCount = vb->getNumVertices();
  draw.startIndex = static_cast<CDX9IndexBuffer*>(indices)->getBaseIndex() + firstIndex;
  // The count runs from baseVertex: 1,000 vertices with baseVertex 200 give 800.
  const UINT numVertices = std::min<uint32_t>(draw.vertexCount - baseVertex, 65535u);
  draw.hr = m_device->DrawIndexedPrimitive(type, draw.baseVertex, 0, numVertices, draw.startIndex, numTriangles);
  countDraw(numTriangles);
  return true;
}

void CPlenorix::drawIndexedTriangles(IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                                     uint32_t baseVertex) {
  TIndexedDraw draw;
  // The draw record is filled only when drawIndexed returns true, so hr must not be read before
  // that test.
  if (drawIndexed(D3DPT_TRIANGLELIST, indices, firstIndex, numTriangles, baseVertex, draw) && FAILED(draw.hr))
    dumpRefusedIndexedDraw(static_cast<CDX9IndexBuffer*>(indices), draw.baseVertex, draw.vertexCount, draw.startIndex,
                           numTriangles);
}

void CPlenorix::drawIndexedTriangleStrip(IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                                         uint32_t baseVertex) {
  TIndexedDraw draw;
  if (drawIndexed(D3DPT_TRIANGLESTRIP, indices, firstIndex, numTriangles, baseVertex, draw) && FAILED(draw.hr))
    Util::log("%s", boundVertexShaderText().c_str());
}

// What a refused indexed draw asked for, then every index it would read,
// checked against the vertex count. Reads stay inside the device buffer.
void CPlenorix::dumpRefusedIndexedDraw(CDX9IndexBuffer* ib, INT baseVertex, UINT numVertices, UINT startIndex,
                                       uint32_t numTriangles) {
  Util::log("Base vertex = %d", baseVertex);
  Util::log("Vertex buffer range = [0, %d]", int(numVertices));
  Util::log("Index buffer range = [0, %d]", int(ib->getNumIndices()));
  Util::log("First index in IB = %d", int(startIndex));
  Util::log("Num tri = %d, numVertices = %d", int(numTriangles), int(3 * numTriangles));
  IDirect3DIndexBuffer9* buffer = ib->getDeviceBuffer();
  D3DINDEXBUFFER_DESC desc;
  if (!buffer || FAILED(buffer->GetDesc(&desc))) return;
  // Indices are 16-bit, so two bytes each.
  const uint64_t available = desc.Size / 2;
  const int64_t start = s_lockClock();
  void* data = nullptr;
  if (FAILED(buffer->Lock(0, 0, &data, D3DLOCK_READONLY)) || !data) return;
  const uint16_t* indices = static_cast<const uint16_t*>(data);
  // The product is taken in 64 bits, so a huge triangle count cannot wrap and end the loop early.
  for (uint64_t k = 0; k < 3ull * numTriangles; ++k) {
    const uint64_t position = uint64_t(startIndex) + k;
    // With room for 300 indices, a start of 290 and 5 triangles, the loop reads positions 290 to
    // 299 and stops at 300.
    if (position >= available) {
      Util::log("Index buffer too small");
      break;
    }
    const int64_t vertex = int64_t(baseVertex) + indices[position];
    if (vertex >= int64_t(numVertices)) Util::log("Index too big found : %d", int(vertex));
  }
  buffer->Unlock();
  if (m_statsEnabled) addIndexLockTime(s_lockClock() - start);
}

}  // namespace Driver3D
