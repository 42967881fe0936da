/*
 * Translates particle blending modes, depth testing and two-stage texture operations into render
 * states, and reads and writes those settings. The material keeps no separate mode: it derives the
 * mode and the depth test from its render states, so the two cannot drift apart. The multitexture
 * settings work lazily: setters of operations and textures mark them Dirty, and the next
 * setupMultiTexturing rebuilds the stages and clears the mark. That call must come before drawing
 * for such changes to reach the material.
 */
#include "fxlib/particle_material.h"

#include "driver3d/driver.h"
#include "fxlib/texture_ref.h"
#include "util/stream.h"

namespace FXLIB {

using namespace Driver3D;

namespace {
// Blending of modes 0 to 2: source and destination factors.
struct CBlendFactors {
  uint32_t src, dest;
};
// Indexed by blending mode, and searched the other way by getBlendingMode, so the order must
// follow the mode values and each pair must be unique.
const CBlendFactors kBlendFactors[] = {
    {kBlendOne, kBlendOne},               // add
    {kBlendZero, kBlendSrcColor},         // modulate
    {kBlendSrcAlpha, kBlendInvSrcAlpha},  // alpha blend
};
static_assert(sizeof(kBlendFactors) / sizeof(kBlendFactors[0]) == CPSMaterial::alphaTest,
              "one factor pair per blending mode before alpha test");

// Stages of the material's texture binding that white textures manage.
const uint32_t kWhiteTextureStages = 4;
}  // namespace

// ---------------------------------------------------------------------------
// CPSMaterial

CPSMaterial::CPSMaterial() {
  // Stage 0 multiplies texture by diffuse in colour and alpha, and stage 1 stays off until
  // multitexturing turns it on. The One/One factors set below make a new material report mode 0,
  // add.
  m_renderStates.setColorOperation(0, kArgTexture, kArgDiffuse, kOpModulate);
  m_renderStates.setAlphaArg1(0, kArgTexture);
  m_renderStates.setAlphaArg2(0, kArgDiffuse);
  m_renderStates.setAlphaOp(0, kOpModulate);
  m_renderStates.setColorOp(1, kOpDisable);
  m_renderStates.enableBlending(true);
  m_renderStates.setSrcBlend(kBlendOne);
  m_renderStates.setDestBlend(kBlendOne);
  m_renderStates.enableDepthWrite(false);
  // Alpha-tested particles keep the texels above the reference.
  m_renderStates.alphaFunc = kCmpGreater;
}

// Blended modes leave depth unwritten, while alphaTest writes it and does not blend. A mode above
// alphaTest changes nothing; a negative stored mode becomes a large unsigned value and is ignored
// in the same way.
void CPSMaterial::setBlendingMode(uint32_t mode) {
  if (mode < alphaTest) {
    m_renderStates.enableBlending(true);
    m_renderStates.setSrcBlend(kBlendFactors[mode].src);
    m_renderStates.setDestBlend(kBlendFactors[mode].dest);
    m_renderStates.enableDepthWrite(false);
  } else if (mode == alphaTest) {
    m_renderStates.enableBlending(false);
    m_renderStates.enableDepthWrite(true);
    m_renderStates.enableAlphaTest(true);
  }
}

// Works the mode out from the states: blending off, or a factor pair that the table lacks, reads
// as alphaTest.
uint32_t CPSMaterial::getBlendingMode() const {
  if (!m_renderStates.isBlendingEnabled()) return alphaTest;
  const uint32_t src = m_renderStates.getSrcBlend(), dest = m_renderStates.getDestBlend();
  for (uint32_t mode = 0; mode < alphaTest; ++mode)
    if (kBlendFactors[mode].src == src && kBlendFactors[mode].dest == dest) return mode;
  return alphaTest;
}

void CPSMaterial::enableZTest(bool on) { m_renderStates.depthFunc = on ? kCmpLess : kCmpAlways; }

// Any comparison other than kCmpAlways counts as enabled, not just the kCmpLess that enableZTest
// sets.
bool CPSMaterial::isZTestEnabled() const { return m_renderStates.depthFunc != kCmpAlways; }

// Fills the empty stages below count with white and clears the stages from count up; a texture
// already bound below count stays. With count 2 and only stage 0 bound, stage 1 gets white and
// stages 2 and 3 are cleared.
void CPSMaterial::setWhiteTextures(uint32_t count) {
  Util::CSmartPtr<CTexture> white;
  for (uint32_t stage = 0; stage < kWhiteTextureStages; ++stage) {
    Util::CSmartPtr<CTexture>& slot = m_renderStates.textures[stage];
    if (stage >= count) {
      slot = nullptr;
    } else if (!slot) {
      // Created at the first empty slot and shared by the others this call fills, so a call that
      // finds none empty creates nothing.
      if (!white) white = new CTexture2DProc(new CWhiteTexFn, 1, 1, "*1x1WhiteTex*");
      slot = white;
    }
  }
}

// Version 2 stores the depth test as a bool and version 3 as bit 0 of a flag byte; an older stream
// leaves the depth test as it is.
void CPSMaterial::serialMaterial(Util::IMStream& stream) {
  const int version = stream.serialVersion(3);
  int32_t mode = int32_t(getBlendingMode());
  stream.serial(mode);
  if (stream.isReading()) setBlendingMode(uint32_t(mode));
  if (version == 2) {
    bool zTest = isZTestEnabled();
    stream.serial(zTest);
    if (stream.isReading()) enableZTest(zTest);
  } else if (version >= 3) {
    uint8_t flags = isZTestEnabled() ? 1 : 0;
    stream.serial(flags);
    if (stream.isReading()) {
      enableZTest((flags & 1) != 0);
      // Bit 1 announces one more 32-bit value, which must be consumed to keep the stream aligned
      // with what follows. Writing never sets this bit.
      if (flags & 2) {
        uint32_t ignored;
        stream.serial(ignored);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// CPSMultiTexturedParticle

bool CPSMultiTexturedParticle::s_forceBasicCaps = false;

CPSMultiTexturedParticle::~CPSMultiTexturedParticle() = default;

void CPSMultiTexturedParticle::setMainTexOp(uint32_t op) {
  m_mainOp = op;
  setFlag(Dirty, true);
}

void CPSMultiTexturedParticle::setAlternateTexOp(uint32_t op) {
  m_alternateOp = op;
  setFlag(Dirty, true);
}

void CPSMultiTexturedParticle::setTexture2(CTexture* texture) {
  m_texture2 = texture;
  setFlag(Dirty, true);
}

void CPSMultiTexturedParticle::setAlternateTexture2(CTexture* texture) {
  m_alternateTexture2 = texture;
  setFlag(Dirty, true);
}

// The mask folds the stage onto the two stored rows, so stage 2 writes row 0.
void CPSMultiTexturedParticle::setScrollSpeed(uint32_t stage, float u, float v) {
  m_scrollSpeed[stage & 1][0] = u;
  m_scrollSpeed[stage & 1][1] = v;
}

void CPSMultiTexturedParticle::setAlternateScrollSpeed(uint32_t stage, float u, float v) {
  m_alternateScrollSpeed[stage & 1][0] = u;
  m_alternateScrollSpeed[stage & 1][1] = v;
}

// Enabling overwrites the whole flag byte, which also switches the alternate settings off. The
// early return matters: enabling twice would otherwise reset the operation and scroll speeds
// already set.
void CPSMultiTexturedParticle::enableMultiTexture(bool on) {
  if (isMultiTextureEnabled() == on) return;
  if (on) {
    m_mainOp = opModulate;
    setScrollSpeed(0, 0, 0);
    setScrollSpeed(1, 0, 0);
    m_multiTexFlags = MultiTextureEnabled | Dirty;
  } else {
    m_texture2 = nullptr;
    m_alternateTexture2 = nullptr;
    m_multiTexFlags = Dirty;
  }
}

void CPSMultiTexturedParticle::enableAlternateTex(bool on) {
  if (isAlternateTexEnabled() == on) return;
  if (on) {
    setAlternateScrollSpeed(0, 0, 0);
    setAlternateScrollSpeed(1, 0, 0);
    m_alternateOp = opModulate;
    setFlag(AlternateTextureEnabled | Dirty, true);
  } else {
    m_alternateTexture2 = nullptr;
    setFlag(AlternateTextureEnabled, false);
    setFlag(Dirty, true);
  }
}

// While the cached setup is out of date (Dirty is set, or s_forceBasicCaps differs from the value
// last recorded), the answer comes from the current operation and switch; otherwise from the flag
// the last setup stored.
bool CPSMultiTexturedParticle::useAlternate() const {
  const bool switchOn = s_forceBasicCaps;
  if ((m_multiTexFlags & Dirty) || ((m_multiTexFlags & BasicCapsForced) != 0) != switchOn)
    return m_mainOp == opEnvBumpMap && switchOn;
  return (m_multiTexFlags & AlternateTextureUsed) != 0;
}

// A scrolling axis must repeat because its coordinates leave the 0 to 1 range; a still axis is
// clamped. Speed points to a u, v pair, and the texture is touched only when a mode differs.
void CPSMultiTexturedParticle::applyWrapMode(CTexture* texture, const float* speed) {
  if (!texture) return;
  const uint32_t u = speed[0] != 0.0f ? kAddressWrap : kAddressClamp;
  const uint32_t v = speed[1] != 0.0f ? kAddressWrap : kAddressClamp;
  if (texture->addressU != u || texture->addressV != v) texture->setAddressUV(u, v);
}

// The bump mapping states and matrix are set on every call, ahead of the early return. The rest is
// rebuilt only when Dirty is set or the switch has changed, so a different mainTexture or material
// passed later is not picked up until then.
void CPSMultiTexturedParticle::setupMultiTexturing(CTexture* mainTexture, IDriver& driver, CPSMaterial& material) {
  CRenderStates& states = material.getRenderStates();
  if (m_mainOp == opEnvBumpMap) {
    states.setColorOperation(0, kArgTexture, kArgCurrent, kOpBumpEnvMap);
    states.setAlphaArg1(0, kArgTexture);
    states.setAlphaOp(0, kOpBumpEnvMap);
    states.setColorOperation(1, kArgTexture, kArgDiffuse, kOpModulate);
    states.setAlphaArg1(1, kArgTexture);
    states.setAlphaArg2(1, kArgDiffuse);
    states.setAlphaOp(1, kOpModulate);
    // Equal diagonal entries and zeros elsewhere scale the bump offsets by the same factor in u
    // and v.
    driver.setBumpEnvMatrix(0, m_bumpFactor, 0.0f, 0.0f, m_bumpFactor);
  }
  const bool switchOn = s_forceBasicCaps;
  if (!(m_multiTexFlags & Dirty) && ((m_multiTexFlags & BasicCapsForced) != 0) == switchOn) return;
  // Recorded so that later calls, and useAlternate, can tell whether the switch has moved since
  // this setup.
  setFlag(BasicCapsForced, switchOn);
  switch (m_mainOp) {
    case opAdd:
    case opModulate: {
      const uint32_t op = m_mainOp == opAdd ? kOpAdd : kOpModulate;
      states.textures[0] = mainTexture;
      states.textures[1] = m_texture2;
      states.setColorArg1(1, kArgTexture);
      states.setColorArg2(1, kArgCurrent);
      states.setAlphaArg1(1, kArgTexture);
      states.setAlphaArg2(1, kArgCurrent);
      states.setColorOp(0, kOpModulate);
      states.setColorOp(1, op);
      // An enabled colour stage needs an enabled alpha stage.
      states.setAlphaOp(1, op);
      break;
    }
    // Colour comes from the texture alone, without the diffuse colour, and stage 1 is turned off.
    case opDecal:
      states.textures[0] = mainTexture;
      states.setColorOp(0, kOpSelectArg1);
      states.setColorOp(1, kOpDisable);
      break;
    // The bump texture must sit in stage 0, where its offsets shift the lookup of the main texture
    // in stage 1. The operations were already set at the top of the method.
    case opEnvBumpMap:
      states.textures[0] = m_texture2;
      states.textures[1] = mainTexture;
      break;
    default:
      break;
  }
  setFlag(AlternateTextureUsed, false);
  setFlag(EnvBumpMapUsed, m_mainOp == opEnvBumpMap);
  updateTexWrapMode(driver);
  setFlag(Dirty, false);
}

// Version 1: the flag byte (replacing every flag on reading); when
// multitexturing is enabled: main operation (u32), the bump factor when the
// operation is bump mapping, texture2, scroll speeds 1 and 2 (u, v each);
// when the alternate settings are enabled: alternate operation, alternate
// texture2 and alternate scroll speeds. Disabled settings drop their textures.
void CPSMultiTexturedParticle::serialMultiTex(Util::IMStream& stream) {
  const int version = stream.serialVersion(1);
  const bool reading = stream.isReading();
  stream.serial(m_multiTexFlags);
  if (!isMultiTextureEnabled()) {
    if (reading) {
      m_texture2 = nullptr;
      m_alternateTexture2 = nullptr;
    }
    return;
  }
  stream.serial(m_mainOp);
  // Version 0 streams carry no factor, so the current one stays.
  if (m_mainOp == opEnvBumpMap && version >= 1) stream.serial(m_bumpFactor);
  serialTextureRef(stream, m_texture2);
  // Bound by reference, so sizeof covers the whole u, v pair and reading stores into the member.
  for (auto& speed : m_scrollSpeed) stream.serial(&speed[0], sizeof(speed));
  if (isAlternateTexEnabled()) {
    stream.serial(m_alternateOp);
    serialTextureRef(stream, m_alternateTexture2);
    for (auto& speed : m_alternateScrollSpeed) stream.serial(&speed[0], sizeof(speed));
  } else if (reading) {
    m_alternateTexture2 = nullptr;
  }
}

}  // namespace FXLIB
