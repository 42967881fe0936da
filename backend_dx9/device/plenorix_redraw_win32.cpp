// The ways of drawing recorded as the driver draws, and their redraw after a reset: the device's
// reset drops every program it compiled and every texture it took in, which it would otherwise
// make again at the first draws of the next frame, stalling it (seconds on a loaded machine).
#include <algorithm>
#include <vector>

#include "backend_dx9/plenorix.h"
#include "driver3d/device_made_line.h"
#include "util/log.h"
#include "util/platform.h"
#include "util/timer.h"

namespace Driver3D {

namespace {

double secondsNow() { return double(Util::getPerfCounter()) / double(Util::getPerfFrequency()); }

}  // namespace

void CPlenorix::captureBlock(const CRenderStates& block) {
  m_lastBlock = block;
  m_lastBlockShader = block.pixelShader.get();
  m_lastBlock.pixelShader = nullptr;
  for (uint32_t i = 0; i < CRenderStates::kNumTextures; ++i) {
    m_lastBlockTextures[i] = block.textures[i].get();
    m_lastBlock.textures[i] = nullptr;
  }
}

void CPlenorix::notePipeline() {
  using TLimits = TDrawnPipelineLimits;
  TPipelineKey key;
  std::memset(&key, 0, sizeof(key));  // padding included: the key is compared as bytes
  const TStateCache& rs = m_rs;
  key.vertexShader = m_boundVertexShader;
  key.pixelShader = rs.pixelShader;
  key.declaration = m_boundDeclaration;
  key.fvf = m_boundFVF;
  key.streams = m_pendingStreamCount;
  for (uint32_t s = 0; s < TLimits::kSamplers && s < kMaxSamplers; ++s) {
    const TSamplerCache& sampler = rs.samplers[s];
    key.textures[s] = sampler.texture.get();
    const uint32_t codes[6] = {sampler.minFilter, sampler.magFilter, sampler.mipFilter,
                               sampler.addressU,  sampler.addressV,  sampler.addressW};
    for (int i = 0; i < 6; ++i) key.samplerCodes[s][i] = uint8_t(codes[i]);
  }
  if (!rs.pixelShader)
    for (uint32_t i = 0; i < TLimits::kKeyStages && i < m_numStages; ++i)
      key.stageOps[i] = rs.stages[i].colorOp | (rs.stages[i].alphaOp << 16);
  if (rs.blendEnabled) key.blend = 1u | (rs.srcBlend << 1) | (rs.destBlend << 8) | (rs.blendOp << 16);
  key.tests = uint32_t(rs.alphaTest) | (rs.alphaTest ? rs.alphaFunc << 1 : 0u) | (uint32_t(rs.depthTest) << 8) |
              (uint32_t(rs.depthWrite) << 9) | (rs.depthFunc << 10) | (uint32_t(rs.stencil) << 16);
  key.writes = rs.colorWriteMask | (uint32_t(m_fog.enabled) << 4) | (rs.fillMode << 8);
  // Draws in a row mostly draw the same way: one comparison.
  if (m_lastPipelineKeyValid && std::memcmp(&key, &m_lastPipelineKey, sizeof(key)) == 0) return;
  m_lastPipelineKey = key;
  m_lastPipelineKeyValid = true;
  if (m_redrawnRecord >= 0) {
    m_drawnPipelines.rekey(key, size_t(m_redrawnRecord));
    return;
  }
  if (m_drawnPipelines.find(key)) return;
  TDrawnPipeline* record = m_drawnPipelines.add(key);
  if (!record) return;
  record->block = m_lastBlock;
  record->pixelShader = m_lastBlockShader.get();
  record->hadPixelShader = m_lastBlockShader.get() != nullptr;
  for (uint32_t i = 0; i < CRenderStates::kNumTextures; ++i) record->textures[i] = m_lastBlockTextures[i].get();
  for (uint32_t s = 0; s < TLimits::kSamplers && s < m_numSamplers; ++s) {
    TSamplerRecord& sampler = record->samplers[s];
    const TSamplerCache& cached = rs.samplers[s];
    sampler.texture = cached.texture.get();
    const uint32_t codes[6] = {cached.minFilter, cached.magFilter, cached.mipFilter,
                               cached.addressU,  cached.addressV,  cached.addressW};
    std::copy(codes, codes + 6, sampler.codes);
    sampler.read = true;
    for (int i = 0; i < 6; ++i)
      sampler.read =
          sampler.read && SUCCEEDED(m_device->GetSamplerState(s, kRecordedSamplerStates[i], &sampler.states[i]));
  }
  record->vertexShader = m_pendingVertexShaderObject.get();
  record->hadVertexShader = m_pendingVertexShaderObject.get() != nullptr;
  record->streamCount = m_pendingStreamCount;
  for (uint32_t i = 0; i < m_pendingStreamCount && i < kMaxStreams; ++i) record->streams[i] = m_pendingStreams[i].get();
  record->fog = m_fog;
  CTexture* color = nullptr;
  CTexture* depth = nullptr;
  uint32_t face = 0;
  bool used = false;
  getRenderTarget(color, depth, &face, &used, 0);
  record->color = color;
  record->depth = depth;
  record->hadColor = color != nullptr;
  record->hadDepth = depth != nullptr;
  record->face = face;
}

bool CPlenorix::redrawPipeline(size_t index) {
  TDrawnPipeline& r = m_drawnPipelines[index];
  // A way whose shader or target is gone cannot be drawn again; one fed by several streams is
  // left to its next draw (only stream 0 is given vertices here).
  if ((r.hadPixelShader && !r.pixelShader.get()) || (r.hadVertexShader && !r.vertexShader.get()) ||
      (r.hadColor && !r.color.get()) || (r.hadDepth && !r.depth.get()) || r.streamCount != 1)
    return false;
  CDX9VertexBuffer* vb = r.streams[0].get();
  if (!vb || vb->getVertexSize() == 0) return false;
  try {
    setRenderTarget(r.color.get(), r.depth.get(), r.face);
  } catch (const std::exception&) {
    return false;
  }
  CRenderStates block = r.block;
  block.pixelShader = r.pixelShader.get();
  for (uint32_t i = 0; i < CRenderStates::kNumTextures; ++i) block.textures[i] = r.textures[i].get();
  setRenderStates(block);
  // The samplers as the draw had them, textures an earlier draw left bound included: the
  // programs the device makes for a draw depend on them. The cache takes the codes it had then,
  // which name those states.
  for (uint32_t s = 0; s < TDrawnPipelineLimits::kSamplers && s < m_numSamplers; ++s) {
    const TSamplerRecord& sampler = r.samplers[s];
    if (!sampler.read) continue;
    CTexture* texture = sampler.texture.get();
    TSamplerCache& entry = m_rs.samplers[s];
    if (texture != entry.texture.get()) {
      m_device->SetTexture(s, texture ? deviceTexture(texture) : nullptr);
      entry.texture = texture;
    }
    for (int i = 0; i < 6; ++i) m_device->SetSamplerState(s, kRecordedSamplerStates[i], sampler.states[i]);
    uint32_t* const codes[6] = {&entry.minFilter, &entry.magFilter, &entry.mipFilter,
                                &entry.addressU,  &entry.addressV,  &entry.addressW};
    for (int i = 0; i < 6; ++i) *codes[i] = sampler.codes[i];
  }
  setFog(r.fog);
  setVertexShader(r.vertexShader.get());
  m_pendingStreams[0] = vb;
  m_pendingStreamCount = 1;
  m_streamsDirty = true;
  m_redrawnRecord = long(index);
  m_lastPipelineKeyValid = false;
  if (!flushPendingState()) return false;
  // The buffer's first triangle, whatever it holds now: the device makes some of its programs
  // only once a draw reaches its rasteriser, which a triangle of one point never does. A buffer
  // without a device buffer gets three vertices of zeros, which still make the device compile
  // this way's shaders and take its textures in.
  if (vb->getDeviceBuffer() && vb->getNumVertices() >= 3) {
    m_device->DrawPrimitive(D3DPT_TRIANGLELIST, vb->getBaseVertex(), 1);
    return true;
  }
  const std::vector<uint8_t> zeros(3 * size_t(vb->getVertexSize()), 0);
  m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, zeros.data(), vb->getVertexSize());
  forgetBufferBindings(false);  // a draw from memory unbinds stream 0
  return true;
}

TSurfaceSize CPlenorix::surfaceSize(CTexture* surface) {
  TSurfaceSize size;
  if (!surface) {
    size.width = getBackBufferWidth();
    size.height = getBackBufferHeight();
  } else if (auto* target2D = dynamic_cast<CTexture2DRenderable*>(surface)) {
    size.width = target2D->getWidth();
    size.height = target2D->getHeight();
  } else if (auto* cube = dynamic_cast<CTextureCubicRenderable*>(surface)) {
    size.width = size.height = cube->getSize();
  }
  return size;
}

size_t CPlenorix::recopyTargets() {
  size_t made = 0;
  for (size_t i = 0; i < m_drawnCopies.size(); ++i) {
    const TDrawnCopy& c = m_drawnCopies[i];
    if ((c.hadSource && !c.source.get()) || (c.hadDestination && !c.destination.get())) continue;
    // The rectangles where the frames would put them now: a reset to another mode resized the
    // back buffer and the screen-sized targets, and a rectangle past its surface copies nothing.
    // A copy made while a surface had no size (a back buffer made while minimised) keeps its
    // rectangles as made.
    TRect source = scaledRect(c.sourceRect, c.sourceSize, surfaceSize(c.source.get()));
    TRect destination = scaledRect(c.destinationRect, c.destinationSize, surfaceSize(c.destination.get()));
    if (source.width <= 0 || source.height <= 0 || destination.width <= 0 || destination.height <= 0) {
      source = c.sourceRect;
      destination = c.destinationRect;
    }
    // Recorded again as itself: the record does not change.
    copyRenderTargetRects(c.source.get(), c.destination.get(), 1, &source, &destination, c.sourceFace,
                          c.destinationFace);
    ++made;
  }
  return made;
}

void CPlenorix::keepShownFrame() {
  releaseShownFrame();
  // After a present the back buffer still holds the frame presented, under Wine (whose device
  // reads the window's own pixels back as black); a lost device refuses the copy.
  D3DSURFACE_DESC desc;
  if (!m_device || !m_backBuffer || FAILED(m_backBuffer->GetDesc(&desc)) || desc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return;
  IDirect3DSurface9* kept = nullptr;
  if (FAILED(m_device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM, &kept,
                                                   nullptr)) ||
      !kept)
    return;
  if (FAILED(m_device->GetRenderTargetData(m_backBuffer, kept))) {
    kept->Release();
    return;
  }
  m_shownFrame = kept;
}

void CPlenorix::releaseShownFrame() {
  if (m_shownFrame) m_shownFrame->Release();
  m_shownFrame = nullptr;
}

bool CPlenorix::putShownFrame() {
  IDirect3DSurface9* kept = m_shownFrame;
  D3DSURFACE_DESC keptDesc, backDesc;
  if (!kept || !m_backBuffer || FAILED(kept->GetDesc(&keptDesc)) || FAILED(m_backBuffer->GetDesc(&backDesc)) ||
      backDesc.Format != keptDesc.Format || backDesc.MultiSampleType != D3DMULTISAMPLE_NONE)
    return false;
  if (backDesc.Width == keptDesc.Width && backDesc.Height == keptDesc.Height)
    return SUCCEEDED(m_device->UpdateSurface(kept, nullptr, m_backBuffer, nullptr));
  // A reset to another mode: the picture stretched to the new back buffer, through a surface of
  // its own size on the device (a copy from system memory does not stretch).
  IDirect3DSurface9* staged = nullptr;
  const bool ok = SUCCEEDED(m_device->CreateOffscreenPlainSurface(keptDesc.Width, keptDesc.Height, keptDesc.Format,
                                                                  D3DPOOL_DEFAULT, &staged, nullptr)) &&
                  staged && SUCCEEDED(m_device->UpdateSurface(kept, nullptr, staged, nullptr)) &&
                  SUCCEEDED(m_device->StretchRect(staged, nullptr, m_backBuffer, nullptr, D3DTEXF_LINEAR));
  if (staged) staged->Release();
  return ok;
}

bool CPlenorix::presentShownFrame() {
  bool ok = putShownFrame();
  if (ok) {
    m_device->Present(nullptr, nullptr, nullptr, nullptr);
    // The window's own news of the reset (its new size, its return from the task bar) reaches
    // it from the display server through its message queue, and the device's first present
    // after it pays for it again: taken in here (sent messages and the server's events only;
    // posted messages stay queued for the program's loop), the picture is presented once more.
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    ok = putShownFrame();  // a present leaves the back buffer undefined
    if (ok) m_device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  releaseShownFrame();
  return ok;
}

void CPlenorix::redrawAfterReset() {
  if (!m_device) return;
  const double start = secondsNow();
  size_t vertex = 0, pixel = 0;
  remakeReleasedShaders(vertex, pixel);
  m_drawnPipelines.forgetKeys();
  const TFogParams fog = m_fog;
  // The program's vertex buffers stay set across the redraw.
  Util::CObsPtr<CDX9VertexBuffer> streams[kMaxStreams];
  for (uint32_t i = 0; i < kMaxStreams; ++i) streams[i] = m_pendingStreams[i].get();
  const uint32_t streamCount = m_pendingStreamCount;
  size_t drawn = 0, copied = 0;
  bool presented = false;
  if (m_drawnPipelines.size() > 0 || m_drawnCopies.size() > 0) {
    m_device->BeginScene();
    for (size_t i = 0; i < m_drawnPipelines.size(); ++i) drawn += redrawPipeline(i) ? 1 : 0;
    copied = recopyTargets();
    m_device->EndScene();
    m_redrawnRecord = -1;
    m_lastPipelineKeyValid = false;
    // The device does the work of those draws when it runs them: wait for it here, between
    // frames, rather than in the next frame.
    IDirect3DQuery9* query = nullptr;
    if (SUCCEEDED(m_device->CreateQuery(D3DQUERYTYPE_EVENT, &query)) && query) {
      query->Issue(D3DISSUE_END);
      while (query->GetData(nullptr, 0, D3DGETDATA_FLUSH) == S_FALSE &&
             secondsNow() - start < TDrawnPipelineLimits::kDeviceWaitSeconds)
        Sleep(0);
      query->Release();
    }
    setRenderTarget(nullptr, nullptr, 0);
    presented = presentShownFrame();
    // What the redraw drew shows nowhere: the back buffer is cleared (the targets' contents
    // went with the reset, and the program is told so).
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    setVertexShader(nullptr);
    unbindBuffers();
    resetRenderStates();
    setFog(fog);
    for (uint32_t i = 0; i < kMaxStreams; ++i) m_pendingStreams[i] = streams[i].get();
    m_pendingStreamCount = streamCount;
    m_streamsDirty = true;
  }
  releaseShownFrame();  // when no redraw took it
  Util::log(
      "%s%u vertex and %u pixel shaders made again from kept code, %u of %u ways of drawing drawn again, "
      "%u/%u copies between targets made again, %s, in %.1f ms",
      kDeviceRestoredLine, unsigned(vertex), unsigned(pixel), unsigned(drawn), unsigned(m_drawnPipelines.size()),
      unsigned(copied), unsigned(m_drawnCopies.size()),
      presented ? "the shown frame presented again" : "no shown frame kept to present",
      (secondsNow() - start) * 1000.0);
}

}  // namespace Driver3D
