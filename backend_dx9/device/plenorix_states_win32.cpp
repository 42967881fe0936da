// The render-state cache: a copy of every render, texture-stage and sampler
// state and binding sent to the device. setRenderStates sends only what
// differs from it, in a fixed order; resetRenderStates puts device and cache
// back in step; the fog state follows the blend state of the last block.
#include <cstring>

#include "backend_dx9/d3d_tables.h"
#include "backend_dx9/plenorix.h"

namespace Driver3D {

namespace {

// SetRenderState takes a DWORD even for float states, so the float travels as its bit pattern and
// not as a converted number: 1.0f goes out as 0x3F800000, not as 1. memcpy copies the bits without
// breaking the aliasing rules.
DWORD floatBits(float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof(bits));
  return bits;
}

// Fixed-function texture-transform flags of a texture (dimension 2, not
// projected, for no texture).
DWORD fixedFunctionFlags(bool projected, uint32_t dimension) {
  // The count includes the divisor when the texture is projected: a 2D lookup then takes three
  // coordinates, the last dividing the first two, so the flags are COUNT3 with PROJECTED. A plain
  // 2D lookup takes COUNT2.
  if (dimension == 2) return projected ? D3DTTFF_COUNT3 | D3DTTFF_PROJECTED : D3DTTFF_COUNT2;
  if (dimension == 3) return projected ? D3DTTFF_COUNT4 | D3DTTFF_PROJECTED : D3DTTFF_COUNT3;
  return D3DTTFF_DISABLE;
}

// Reads the type through the pointer without a null check, so the caller must hold a texture.
// applyFilters passes the one applyTextures has already found non-null.
bool isRenderTarget(const CTexture* texture) {
  const uint32_t type = texture->getType();
  return type == kTexture2DRenderTarget || type == kTextureCubeRenderTarget;
}

// The filter code a render target's sampler entry records for minification
// and mip filtering, so that the next texture bound there sends its own.
const uint32_t kRenderTargetFilterRecord = 2;

}  // namespace

// Sets the members to their starting values and makes no call on m_device itself, so it can run
// with no device. It does not bring an existing device in step with the cache; resetRenderStates
// does that by sending the states and recording them together.
void CPlenorix::resetState() {
  TStateCache& rs = m_rs;
  for (TStageCache& stage : rs.stages)
    stage.colorOp = stage.alphaOp = stage.colorArg1 = stage.colorArg2 = stage.alphaArg1 = stage.alphaArg2 =
        kUnknownState;
  // The cache holds two kinds of value. Blend factors, the blend operation and the stage
  // operations and arguments are kept as Direct3D values, while comparisons, stencil operations,
  // culling, fill, filters and addressing are kept as the program's own codes and translated only
  // when sent. Mixing the two in a comparison would skip or repeat sends; blendedFogColor also
  // relies on the blend factors being Direct3D values.
  rs.blendEnabled = false;
  rs.srcBlend = D3DBLEND_SRCCOLOR;
  rs.destBlend = D3DBLEND_ZERO;
  rs.blendOp = kUnknownState;
  rs.pixelShader = nullptr;
  rs.lighting = true;
  rs.cullIndex = kCullCounterClockwise;
  rs.cullInverted = false;
  rs.depthWrite = true;
  rs.depthTest = true;
  rs.depthFunc = kCmpLessEqual;
  rs.depthBias = 0.0f;
  rs.alphaTest = false;
  rs.alphaRef = 0;
  rs.alphaFunc = kCmpAlways;
  rs.colorWriteMask = 15;
  rs.stencil = false;
  rs.stencilFail = rs.stencilDepthFail = rs.stencilPass = kStencilKeep;
  rs.stencilFunc = kCmpAlways;
  rs.stencilRef = 0;
  rs.stencilMask = rs.stencilWriteMask = 255;
  rs.textureFactor = 0xFFFFFFFFu;
  rs.fillMode = kFillSolid;
  resetSamplerEntries();
  // Not projected with dimension 2 is the same default that resetTextureTransforms records, so a
  // plain 2D texture needs no new flags after either.
  for (TTexTransform& t : rs.texTransforms) t = {false, 2};
  m_fog = TFogParams();
  // Kept apart from m_fog.color because the colour sent can be black or white in place of the
  // fog's own, depending on blending.
  m_fogColorSent = 0;

  TTransforms& xf = m_xf;
  xf.world = Util::g_identityMatrix34;
  xf.view = Util::g_identityMatrix34;
  for (Util::CMatrix4* m : {&xf.worldDevice, &xf.viewDevice, &xf.worldShader, &xf.projDevice, &xf.projShader,
                            &xf.worldViewShader, &xf.worldViewProjShader, &xf.clipDevice})
    m->setIdentity();
  // Changed is set and sent is cleared together, so the identity matrices above count as not yet
  // given to the device.
  xf.worldChanged = xf.viewChanged = xf.projChanged = xf.productsChanged = xf.viewProjChanged = true;
  xf.worldSent = xf.viewSent = xf.projSent = false;
  xf.projMode = 1;
  xf.perspective[0] = xf.perspective[1] = xf.perspective[2] = 0.1f;
  xf.perspective[3] = 100.0f;
  xf.infinite[0] = xf.infinite[1] = xf.infinite[2] = 0.1f;
  xf.infinite[3] = 1.0f;
  xf.orthoWidth = xf.orthoHeight = 1.0f;
  xf.orthoFlip = false;
  xf.scissor[0] = xf.scissor[1] = 0.0f;
  xf.scissor[2] = xf.scissor[3] = 1.0f;
  xf.minZ = 0.0f;
  xf.maxZ = 1.0f;
  for (TClipPlane& p : xf.planes) p = {{0, 0, 0, 0}, false, false};
  xf.clipMaskDirty = xf.clipStateDirty = false;
  xf.clipSentForShader = xf.clipViewProjChanged = false;

  forgetBufferBindings(true);
  m_pendingVertexShader = m_boundVertexShader = nullptr;

  m_mode = TDisplayMode();
  m_windowState = TWindowState();
  m_active = true;
  m_modeChangePending = m_windowMustMove = m_defaultPoolReleased = false;
  m_sceneEnded = true;
  // With these counts at zero, the loops over stages, samplers and streams in this file do nothing
  // until the counts are set again.
  m_numStages = m_numStreams = m_numSamplers = m_numClipPlanes = 0;
  m_drawnPipelines.clear();
  m_drawnCopies.clear();
  m_lastPipelineKeyValid = false;
  // -1 means that no recorded draw is being repeated. notePipeline then adds a record for a new
  // key, whereas an index of 0 or more makes it give the new key to that record.
  m_redrawnRecord = -1;
}

// Changes the cache alone, for the whole sampler array and not just the first m_numSamplers. A
// caller with a live device must have sent the same values, as resetRenderStates does just before
// its call.
void CPlenorix::resetSamplerEntries() {
  for (TSamplerCache& s : m_rs.samplers) {
    s.texture.reset();
    s.minFilter = s.magFilter = s.mipFilter = kFilterPoint;
    s.addressU = s.addressV = s.addressW = kAddressWrap;
  }
}

// Sends without looking at the cache or updating it. Code that uses it for a cached state must
// write the matching m_rs entry too, or later comparisons in setRenderStates work from a wrong
// value.
void CPlenorix::setRS(D3DRENDERSTATETYPE state, DWORD value) { m_device->SetRenderState(state, value); }

// The order carries dependencies. The pixel shader is settled first because the texture factor,
// applyTextures and applyTextureTransform read rs.pixelShader, and blending comes before the fog
// step because the fog colour is derived from it. Settings of a feature that is off are neither
// sent nor recorded, so their entries still tell what the device holds and compare correctly when
// the feature comes back on.
void CPlenorix::setRenderStates(const CRenderStates& block) {
  if (!m_device) return;
  using namespace D3DTables;
  TStateCache& rs = m_rs;
  IDirect3DDevice9* dev = m_device;
  if (m_statsEnabled) ++m_stats.renderStateBlocks;
  // Keeps the block as given, so that notePipeline can store it with the draw that follows and
  // redrawPipeline can pass it through this method again.
  captureBlock(block);

  // Sends a render state when it differs from its cache entry.
  auto send = [dev](D3DRENDERSTATETYPE state, auto& entry, auto value, DWORD deviceValue) {
    // The comparison uses the cache's form of the value, and deviceValue is its translation. Both
    // arguments must describe the same setting: for the depth function, the entry takes the
    // program's code while the device gets the D3DCMP value.
    if (entry == value) return;
    entry = value;
    dev->SetRenderState(state, deviceValue);
  };
  auto sendStage = [dev](uint32_t stage, D3DTEXTURESTAGESTATETYPE state, DWORD& entry, DWORD value) {
    if (entry == value) return;
    entry = value;
    dev->SetTextureStageState(stage, state, value);
  };

  // 2. pixel shader or fixed-function stages
  if (CPixelShader* shader = block.pixelShader.get()) {
    IDirect3DPixelShader9* ps = devicePixelShader(shader);
    if (ps != rs.pixelShader) {
      rs.pixelShader = ps;
      dev->SetPixelShader(ps);
    }
  } else {
    // While a pixel shader is bound the stage states are left alone, and their entries stay as
    // last sent. Going back to fixed function therefore sends only the stages that differ from the
    // last fixed-function use.
    if (rs.pixelShader) {
      rs.pixelShader = nullptr;
      dev->SetPixelShader(nullptr);
    }
    for (uint32_t i = 0; i < m_numStages; ++i) {
      TStageCache& sc = rs.stages[i];
      const uint32_t word = block.stages[i];
      // Each operation or argument is a five-bit field of the stage's word, so the shift and the
      // mask of 31 give a code from 0 to 31.
      const DWORD colorOp = lookup(kStageOp, (word >> CRenderStates::kColorOpShift) & 31, DWORD(D3DTOP_DISABLE));
      sendStage(i, D3DTSS_COLOROP, sc.colorOp, colorOp);
      // Direct3D ends the texture cascade at the first stage whose colour operation is disabled,
      // so nothing after it has to be sent. With stage 0 modulating and stage 1 disabled, stage 1
      // gets its colour operation alone and stage 2 is not touched; its entries keep what was sent
      // earlier.
      if (colorOp == D3DTOP_DISABLE) break;
      auto arg = [&](uint32_t shift) { return lookup(kStageArg, (word >> shift) & 31, DWORD(D3DTA_CURRENT)); };
      sendStage(i, D3DTSS_COLORARG1, sc.colorArg1, arg(CRenderStates::kColorArg1Shift));
      sendStage(i, D3DTSS_COLORARG2, sc.colorArg2, arg(CRenderStates::kColorArg2Shift));
      sendStage(i, D3DTSS_ALPHAOP, sc.alphaOp,
                lookup(kStageOp, (word >> CRenderStates::kAlphaOpShift) & 31, DWORD(D3DTOP_DISABLE)));
      sendStage(i, D3DTSS_ALPHAARG1, sc.alphaArg1, arg(CRenderStates::kAlphaArg1Shift));
      sendStage(i, D3DTSS_ALPHAARG2, sc.alphaArg2, arg(CRenderStates::kAlphaArg2Shift));
    }
  }

  // 3. blending
  const bool blending = block.isBlendingEnabled();
  send(D3DRS_ALPHABLENDENABLE, rs.blendEnabled, blending, blending);
  if (blending) {
    // The factors are translated before they are compared, since the cache keeps them as Direct3D
    // values. With blending off, the previous factors stay both on the device and in the cache.
    const DWORD src = lookup(kBlendFactor, block.getSrcBlend(), DWORD(D3DBLEND_ONE));
    const DWORD dst = lookup(kBlendFactor, block.getDestBlend(), DWORD(D3DBLEND_ZERO));
    const DWORD op = lookup(kBlendOp, block.getBlendOp(), DWORD(D3DBLENDOP_ADD));
    send(D3DRS_SRCBLEND, rs.srcBlend, src, src);
    send(D3DRS_DESTBLEND, rs.destBlend, dst, dst);
    send(D3DRS_BLENDOP, rs.blendOp, op, op);
  }

  // 4. lighting, and its material on every application
  const bool lighting = block.isLightingEnabled();
  send(D3DRS_LIGHTING, rs.lighting, lighting, lighting);
  if (lighting) {
    // Maps a byte channel to the 0 to 1 range the material expects: 255 becomes 1.0 and 51 becomes
    // 0.2.
    auto color = [](Util::CRGBA c) {
      return D3DCOLORVALUE{c.getR() / 255.0f, c.getG() / 255.0f, c.getB() / 255.0f, c.getA() / 255.0f};
    };
    D3DMATERIAL9 material;
    material.Diffuse = color(block.diffuse);
    material.Ambient = color(block.ambient);
    material.Specular = color(block.specular);
    material.Emissive = color(block.emissive);
    material.Power = block.specularPower;
    // The material has no cache entry, so a lit block sends it even when it equals the previous
    // one.
    dev->SetMaterial(&material);
  }

  // 5. culling
  if (block.cullMode != rs.cullIndex) {
    // Only the block's own cull code is compared here. A change of cullInverted does not show in
    // it, which is why setCullInverted sends the state at once.
    rs.cullIndex = block.cullMode;
    dev->SetRenderState(D3DRS_CULLMODE,
                        lookup(rs.cullInverted ? kCullInverted : kCull, block.cullMode, DWORD(D3DCULL_NONE)));
  }

  // 6. and 7. depth: a disabled test is a test that always passes
  const bool depthWrite = block.isDepthWriteEnabled();
  send(D3DRS_ZWRITEENABLE, rs.depthWrite, depthWrite, depthWrite);
  const bool depthTest = block.isDepthTestEnabled();
  // Direct3D stops depth writes too when D3DRS_ZENABLE is off, so the test is switched through its
  // function, which leaves depthWrite in control of writing. A change either way first sets
  // ALWAYS. Turning the test on with kCmpLessEqual then finds kCmpAlways in the cache and sends
  // LESSEQUAL below; turning it off leaves ALWAYS in place.
  if (depthTest != rs.depthTest) {
    dev->SetRenderState(D3DRS_ZFUNC, D3DCMP_ALWAYS);
    rs.depthFunc = kCmpAlways;
    rs.depthTest = depthTest;
  }
  if (depthTest) {
    send(D3DRS_ZFUNC, rs.depthFunc, block.depthFunc, lookup(kCmp, block.depthFunc, DWORD(D3DCMP_ALWAYS)));
    // The bias is compared as a float but sent as its bits. It is left alone while the test is
    // off, so its entry remains the value last sent.
    send(D3DRS_DEPTHBIAS, rs.depthBias, block.depthBias, floatBits(block.depthBias));
  }

  // 8. colour write mask
  if (block.colorWriteMask != rs.colorWriteMask) {
    // The block's mask has bits 1, 2, 4 and 8 for red, green, blue and alpha, translated one by
    // one: 7 writes the colour and keeps the target's alpha, 0 writes no channel.
    rs.colorWriteMask = block.colorWriteMask;
    DWORD mask = 0;
    if (block.colorWriteMask & 1) mask |= D3DCOLORWRITEENABLE_RED;
    if (block.colorWriteMask & 2) mask |= D3DCOLORWRITEENABLE_GREEN;
    if (block.colorWriteMask & 4) mask |= D3DCOLORWRITEENABLE_BLUE;
    if (block.colorWriteMask & 8) mask |= D3DCOLORWRITEENABLE_ALPHA;
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, mask);
  }

  // 9. alpha test
  const bool alphaTest = block.isAlphaTestEnabled();
  send(D3DRS_ALPHATESTENABLE, rs.alphaTest, alphaTest, alphaTest);
  if (alphaTest) {
    send(D3DRS_ALPHAREF, rs.alphaRef, uint32_t(block.alphaRef), block.alphaRef);
    send(D3DRS_ALPHAFUNC, rs.alphaFunc, block.alphaFunc, lookup(kCmp, block.alphaFunc, DWORD(D3DCMP_ALWAYS)));
  }

  // 10. stencil
  const bool stencil = block.isStencilEnabled();
  send(D3DRS_STENCILENABLE, rs.stencil, stencil, stencil);
  // As with blending, the stencil settings wait until the stencil is on. A block that enables it
  // after several that did not sends just the values that differ from its last use.
  if (stencil) {
    send(D3DRS_STENCILFAIL, rs.stencilFail, block.stencilFail,
         lookup(kStencilOp, block.stencilFail, DWORD(D3DSTENCILOP_KEEP)));
    send(D3DRS_STENCILZFAIL, rs.stencilDepthFail, block.stencilDepthFail,
         lookup(kStencilOp, block.stencilDepthFail, DWORD(D3DSTENCILOP_KEEP)));
    send(D3DRS_STENCILPASS, rs.stencilPass, block.stencilPass,
         lookup(kStencilOp, block.stencilPass, DWORD(D3DSTENCILOP_KEEP)));
    send(D3DRS_STENCILFUNC, rs.stencilFunc, block.stencilFunc, lookup(kCmp, block.stencilFunc, DWORD(D3DCMP_ALWAYS)));
    send(D3DRS_STENCILREF, rs.stencilRef, uint32_t(block.stencilRef), block.stencilRef);
    send(D3DRS_STENCILMASK, rs.stencilMask, uint32_t(block.stencilMask), block.stencilMask);
    send(D3DRS_STENCILWRITEMASK, rs.stencilWriteMask, uint32_t(block.stencilWriteMask), block.stencilWriteMask);
  }

  // 11. texture factor, for the fixed-function stages only
  if (!rs.pixelShader)
    send(D3DRS_TEXTUREFACTOR, rs.textureFactor, block.textureFactor.value, block.textureFactor.value);

  // 12. fill mode
  send(D3DRS_FILLMODE, rs.fillMode, block.fillMode, lookup(kFill, block.fillMode, DWORD(D3DFILL_SOLID)));

  // 13. textures
  applyTextures(block);

  // 14. the fog colour follows the blend state just applied
  if (m_fog.enabled) setFog(m_fog);
}

// Needs the pixel shader of this block to be already in rs.pixelShader, because that decides how
// many samplers are visited. For each one visited there are three cases: the same texture as
// before, where only its changed settings are applied; no texture, where the sampler is unbound if
// it held one; and a different texture, where binding and settings are both applied.
void CPlenorix::applyTextures(const CRenderStates& block) {
  TStateCache& rs = m_rs;
  for (uint32_t s = 0; s < m_numSamplers; ++s) {
    // Without a pixel shader, the walk ends at the first disabled stage, as the cascade does, and
    // textures on later samplers stay bound. The kMaxStages test comes first so that getColorOp is
    // not asked for a stage past the limit. With a pixel shader, the walk covers m_numSamplers
    // samplers.
    if (!rs.pixelShader && (s >= kMaxStages || block.getColorOp(s) == kOpDisable)) break;
    CTexture* texture = block.textures[s].get();
    TSamplerCache& entry = rs.samplers[s];
    CTexture* cached = entry.texture.get();
    if (texture && texture == cached) {
      // The binding is unchanged, so SetTexture is skipped, but the texture's contents or settings
      // may have changed since it was bound and are checked separately.
      if (texture->needsReupload()) reuploadTexture(texture);
      if (texture->filtersChanged) applyFilters(s, texture);
      if (texture->addressChanged) applyAddress(s, texture);
      const TTexTransform& tt = rs.texTransforms[s];
      if (texture->projected != tt.projected || texture->getTexCoordDimension() != tt.dimension)
        applyTextureTransform(s, texture);
    } else if (!texture) {
      if (cached) {
        m_device->SetTexture(s, nullptr);
        entry.texture.reset();
      }
    } else {
      // Filters and addressing belong to the sampler and not to the texture, and outlive a change
      // of texture. The calls below therefore compare the new texture with what this sampler last
      // recorded, and run even though the texture itself may not have changed.
      m_device->SetTexture(s, deviceTexture(texture));
      noteFirstDraw(texture);
      applyFilters(s, texture);
      applyAddress(s, texture);
      applyTextureTransform(s, texture);
      entry.texture = texture;
    }
  }
}

void CPlenorix::applyFilters(uint32_t sampler, CTexture* texture) {
  TSamplerCache& entry = m_rs.samplers[sampler];
  const bool target = isRenderTarget(texture);
  auto apply = [&](D3DSAMPLERSTATETYPE state, uint32_t& recorded, uint32_t code, bool targetRecord) {
    if (code == recorded) return;
    m_device->SetSamplerState(sampler, state, D3DTables::filter(code));
    // For a render target the recorded minification and mip codes can differ from the codes sent,
    // so the entry alone does not tell the device's state. notePipeline stores the states read
    // from the device beside these codes, and redrawPipeline restores both.
    recorded = targetRecord ? kRenderTargetFilterRecord : code;
  };
  apply(D3DSAMP_MINFILTER, entry.minFilter, texture->minFilter, target);
  apply(D3DSAMP_MAGFILTER, entry.magFilter, texture->magFilter, false);
  apply(D3DSAMP_MIPFILTER, entry.mipFilter, texture->mipFilter, target);
}

// The three axes are compared and sent separately: a texture that differs from the sampler's
// record only in V costs one device call.
void CPlenorix::applyAddress(uint32_t sampler, CTexture* texture) {
  TSamplerCache& entry = m_rs.samplers[sampler];
  auto apply = [&](D3DSAMPLERSTATETYPE state, uint32_t& recorded, uint32_t code) {
    if (code == recorded) return;
    m_device->SetSamplerState(sampler, state, D3DTables::lookup(D3DTables::kAddress, code, DWORD(D3DTADDRESS_WRAP)));
    recorded = code;
  };
  apply(D3DSAMP_ADDRESSU, entry.addressU, texture->addressU);
  apply(D3DSAMP_ADDRESSV, entry.addressV, texture->addressV);
  apply(D3DSAMP_ADDRESSW, entry.addressW, texture->addressW);
}

void CPlenorix::applyTextureTransform(uint32_t stage, CTexture* texture) {
  // These flags serve the fixed-function stages. Returning before the cache is touched keeps the
  // entry equal to what was last sent, so the next draw without a pixel shader still sees the
  // difference.
  if (m_rs.pixelShader || stage >= m_numStages) return;
  TTexTransform& tt = m_rs.texTransforms[stage];
  const bool projected = texture->projected;
  const uint32_t dimension = texture->getTexCoordDimension();
  if (projected == tt.projected && dimension == tt.dimension) return;
  // With a vertex shader the shader decides how many coordinates it outputs, so only the
  // projection flag is given; without one, the flags carry the count too. The entry keeps
  // projection and dimension but not which form was sent, so the comparison above does not notice
  // a change between the two.
  const DWORD flags = m_pendingVertexShader ? DWORD(projected ? D3DTTFF_PROJECTED : D3DTTFF_DISABLE)
                                            : fixedFunctionFlags(projected, dimension);
  m_device->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, flags);
  tt = {projected, dimension};
}

// Sends without comparing, and picks the flags by whether a vertex shader is pending at the time
// of the call. The device must exist, as it is not checked here.
void CPlenorix::resetTextureTransforms() {
  for (uint32_t i = 0; i < m_numStages; ++i) {
    m_device->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, m_pendingVertexShader ? 0 : DWORD(D3DTTFF_COUNT2));
    m_rs.texTransforms[i] = {false, 2};
  }
}

// Clears the device's binding and the cache entry together, so a later block that uses the texture
// again takes the full binding path. The loop runs on after a match because one texture can be
// bound to several samplers. Without a device only the entries are cleared.
void CPlenorix::unbindTextureFromSamplers(CTexture* texture) {
  if (!texture) return;
  for (uint32_t s = 0; s < kMaxSamplers; ++s) {
    if (m_rs.samplers[s].texture.get() != texture) continue;
    if (m_device) m_device->SetTexture(s, nullptr);
    m_rs.samplers[s].texture.reset();
  }
}

void CPlenorix::unbindAllSamplers() {
  for (uint32_t s = 0; s < kMaxSamplers; ++s) {
    // The cache array may be longer than the number of samplers in use, so device calls stop at
    // m_numSamplers while the entries are cleared to the end.
    if (m_device && s < m_numSamplers) m_device->SetTexture(s, nullptr);
    m_rs.samplers[s].texture.reset();
  }
}

// Swaps the table that translates the cull code and sends the current code through it at once;
// cullIndex does not change. Waiting for the next block would not do, since setRenderStates sends
// nothing when the cull code is the same. Without a device, the choice is still recorded.
void CPlenorix::setCullInverted(bool inverted) {
  m_rs.cullInverted = inverted;
  if (m_device)
    m_device->SetRenderState(D3DRS_CULLMODE, D3DTables::lookup(inverted ? D3DTables::kCullInverted : D3DTables::kCull,
                                                               m_rs.cullIndex, DWORD(D3DCULL_NONE)));
}

// Sends its states without comparing, because the cache may not match the device when this is
// called. The values sent and the entries written beside them must be changed together: an entry
// that differs from what was sent makes setRenderStates skip a state that the device still needs.
void CPlenorix::resetRenderStates() {
  if (!m_device) return;
  IDirect3DDevice9* dev = m_device;
  TStateCache& rs = m_rs;
  // 1. stages
  for (uint32_t i = 0; i < m_numStages; ++i) {
    TStageCache& sc = rs.stages[i];
    // Stage 0 multiplies the texture by the vertex colour and the later stages are disabled, which
    // is plain textured drawing.
    if (i == 0) {
      dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
      sc.colorOp = D3DTOP_MODULATE;
    } else {
      dev->SetTextureStageState(i, D3DTSS_COLOROP, D3DTOP_DISABLE);
      dev->SetTextureStageState(i, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
      sc.colorOp = sc.alphaOp = D3DTOP_DISABLE;
    }
    dev->SetTextureStageState(i, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(i, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    dev->SetTextureStageState(i, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    dev->SetTextureStageState(i, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    sc.colorArg1 = sc.alphaArg1 = D3DTA_TEXTURE;
    sc.colorArg2 = sc.alphaArg2 = D3DTA_DIFFUSE;
  }
  // 2. blending
  setRS(D3DRS_ALPHABLENDENABLE, FALSE);
  setRS(D3DRS_SRCBLEND, D3DBLEND_ONE);
  setRS(D3DRS_DESTBLEND, D3DBLEND_ONE);
  setRS(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  rs.blendEnabled = false;
  rs.srcBlend = rs.destBlend = D3DBLEND_ONE;
  rs.blendOp = D3DBLENDOP_ADD;
  // 3. samplers
  for (uint32_t s = 0; s < m_numSamplers; ++s) {
    dev->SetTexture(s, nullptr);
    dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    dev->SetSamplerState(s, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
  }
  // Records what the loop has just sent: no texture, point filtering and wrapping on the three
  // axes.
  resetSamplerEntries();
  // 4. texture transforms
  resetTextureTransforms();
  // 5. streams and indices
  for (uint32_t i = 0; i < m_numStreams; ++i) dev->SetStreamSource(i, nullptr, 0, 0);
  dev->SetIndices(nullptr);
  forgetBufferBindings(true);
  // 6. shaders: the device's vertex shader is unset too, so that the
  // recorded "none" is what the device has.
  dev->SetPixelShader(nullptr);
  rs.pixelShader = nullptr;
  dev->SetVertexShader(nullptr);
  m_pendingVertexShader = m_boundVertexShader = nullptr;
  dev->SetFVF(D3DFVF_XYZ);
  // The format is recorded with the call because notePipeline puts m_boundFVF in the key that
  // tells one way of drawing from another.
  m_boundFVF = D3DFVF_XYZ;
  // 7. lighting, depth, alpha test
  setRS(D3DRS_LIGHTING, FALSE);
  setRS(D3DRS_ZWRITEENABLE, TRUE);
  setRS(D3DRS_ZENABLE, TRUE);
  setRS(D3DRS_ZFUNC, D3DCMP_ALWAYS);
  setRS(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  setRS(D3DRS_ALPHATESTENABLE, FALSE);
  setRS(D3DRS_ALPHAREF, 0);
  setRS(D3DRS_DEPTHBIAS, 0);
  rs.lighting = false;
  rs.depthWrite = true;
  // rs.depthTest is not written here and need not be. With the function at ALWAYS, either value
  // fits the device: a block without the test finds ALWAYS in place, and one with it sends its own
  // function if that differs.
  rs.depthFunc = kCmpAlways;
  rs.alphaFunc = kCmpAlways;
  rs.alphaTest = false;
  rs.alphaRef = 0;
  rs.depthBias = 0.0f;
  // 8. culling
  setRS(D3DRS_CULLMODE, D3DCULL_CCW);
  rs.cullIndex = kCullCounterClockwise;
  rs.cullInverted = false;
  // 9. colour mask
  setRS(D3DRS_COLORWRITEENABLE,
        D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_GREEN | D3DCOLORWRITEENABLE_BLUE | D3DCOLORWRITEENABLE_ALPHA);
  rs.colorWriteMask = 15;
  // 10. stencil
  setRS(D3DRS_STENCILENABLE, FALSE);
  setRS(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  setRS(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  setRS(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  setRS(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  setRS(D3DRS_STENCILREF, 0);
  setRS(D3DRS_STENCILMASK, 0xFF);
  setRS(D3DRS_STENCILWRITEMASK, 0xFF);
  rs.stencil = false;
  rs.stencilFail = rs.stencilDepthFail = rs.stencilPass = kStencilKeep;
  rs.stencilFunc = kCmpAlways;
  rs.stencilRef = 0;
  rs.stencilMask = rs.stencilWriteMask = 255;
  // 11. fill mode, texture factor
  setRS(D3DRS_FILLMODE, D3DFILL_SOLID);
  setRS(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  rs.fillMode = kFillSolid;
  rs.textureFactor = 0xFFFFFFFFu;
  // 12. transforms are sent again; so are the enabled clip planes
  TTransforms& xf = m_xf;
  xf.worldChanged = xf.viewChanged = xf.projChanged = xf.productsChanged = xf.viewProjChanged = true;
  xf.worldSent = xf.viewSent = xf.projSent = false;
  // Only enabled planes are marked for sending; the mask and state flags below are raised in
  // either case.
  for (TClipPlane& p : xf.planes)
    if (p.enabled) p.dirty = true;
  xf.clipMaskDirty = xf.clipStateDirty = true;
  // 13. scissor test, fog
  setRS(D3DRS_SCISSORTESTENABLE, TRUE);
  // Fog is sent from m_fog and not set to defaults, so the program's fog settings survive this
  // reset.
  setRS(D3DRS_FOGENABLE, m_fog.enabled);
  // Blending was recorded as off in step 2, so this gives the fog's own colour. A later block that
  // blends replaces it through setFog.
  m_fogColorSent = blendedFogColor(m_fog.color.value);
  setRS(D3DRS_FOGCOLOR, m_fogColorSent);
  setRS(D3DRS_FOGSTART, floatBits(m_fog.start));
  setRS(D3DRS_FOGEND, floatBits(m_fog.end));
  setRS(D3DRS_RANGEFOGENABLE, FALSE);
  setRS(D3DRS_FOGTABLEMODE, D3DFOG_LINEAR);
}

// ---- fog

// The fog colour to send for the current blend state: black under additive
// blending, white under multiplicative blending, the fog's own otherwise.
uint32_t CPlenorix::blendedFogColor(uint32_t color) const {
  if (!m_rs.blendEnabled) return color;
  // An additive layer adds its result to the picture, so fog with a colour would be added once per
  // layer; black adds nothing, and a fully fogged layer vanishes. The source factor does not
  // matter for this case. In the multiplicative case, white is the neutral value, as multiplying
  // by 1 leaves the picture unchanged.
  if (m_rs.destBlend == D3DBLEND_ONE) return 0xFF000000u;
  if (m_rs.srcBlend == D3DBLEND_ZERO && m_rs.destBlend == D3DBLEND_SRCCOLOR) return 0xFFFFFFFFu;
  return color;
}

// Sends the fields that differ and updates m_fog as it goes. The argument may be m_fog itself, as
// in setRenderStates: the other fields then compare equal, and only the colour can be sent.
// Without a device the values are just stored, and resetRenderStates sends them later.
void CPlenorix::setFog(const TFogParams& fog) {
  if (!m_device) {
    m_fog = fog;
    return;
  }
  if (fog.enabled != m_fog.enabled) {
    setRS(D3DRS_FOGENABLE, fog.enabled);
    m_fog.enabled = fog.enabled;
  }
  const uint32_t color = blendedFogColor(fog.color.value);
  // Compared with the colour last sent and not with m_fog.color, which does not move when blending
  // does. With fog 0xFF808080, an opaque block sends that, an additive one sends 0xFF000000, a
  // second additive one sends nothing, and the next opaque one sends 0xFF808080 again.
  if (color != m_fogColorSent) {
    setRS(D3DRS_FOGCOLOR, color);
    m_fogColorSent = color;
  }
  m_fog.color = fog.color;
  if (fog.start != m_fog.start) {
    setRS(D3DRS_FOGSTART, floatBits(fog.start));
    m_fog.start = fog.start;
  }
  if (fog.end != m_fog.end) {
    setRS(D3DRS_FOGEND, floatBits(fog.end));
    m_fog.end = fog.end;
  }
}

// Starts from the current fog, so the colour and range are kept, and goes through setFog, which
// also works out the colour anew for the blend state in force. Blocks applied while fog was off
// did not update it.
void CPlenorix::enableFog(bool enabled) {
  TFogParams fog;
  getFog(fog);
  fog.enabled = enabled;
  setFog(fog);
}

// The colour is stored as given, but under additive or multiplicative blending the device keeps
// black or white until a block with other blending is applied.
void CPlenorix::setFogColor(uint32_t color) {
  TFogParams fog;
  getFog(fog);
  fog.color = Util::CRGBA(color);
  setFog(fog);
}

}  // namespace Driver3D
