/*
 * Produces the pixels and sharing keys of the concrete texture kinds: stored bitmaps, image files,
 * functors evaluated per texel, and cubes composed of 2D textures. Bitmaps are mostly built when
 * they are asked for, and several kinds keep them until they are released or read again from a
 * stream. Procedural kinds turn texel indices into coordinates, call their functor and write the
 * colour through one shared fill routine. The factories at the end combine the built-in functors
 * with clamped addressing and a key that includes the size.
 */
#include "driver3d/texture_kinds.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "util/class_registry.h"
#include "util/format.h"
#include "util/log.h"
#include "util/stream.h"

namespace Driver3D {

namespace {

// The key of the kinds that are never shared.
const std::string& emptyName() {
  static const std::string name;
  return name;
}

// Makes bitmap one 32-bit level of width x height and sets each texel
// (column j, row i) to texel(j, i).
template <class TTexel>
void fillBitmap(Util::CBitmap& bitmap, uint32_t width, uint32_t height, TTexel texel) {
  bitmap.create(width, height, Util::CBitmap::FORMAT_RGBA);
  uint8_t* out = bitmap.getLevel(0).bytes.data();
  for (uint32_t i = 0; i < height; ++i)
    for (uint32_t j = 0; j < width; ++j, out += 4) {
      const uint32_t value = texel(j, i).value;
      // The colour is copied as one 32-bit value, row after row, so level 0 must be tightly
      // packed.
      std::memcpy(out, &value, 4);
    }
}

// A channel value truncated toward zero, saturated to 0..255 (NaN gives 0):
// a functor fed a point outside its domain (a Fresnel direction with z above
// 2, an attenuation map of size 2 whose centre divides 0 by 0) must neither
// wrap around nor convert an unrepresentable float.
uint8_t grey(float value) {
  // Written as a negation so that NaN, for which every comparison is false, also ends here.
  if (!(value > 0.0f)) return 0;
  return value >= 255.0f ? 255 : uint8_t(value);
}

Util::CRGBA greyColor(float value) {
  const int g = grey(value);
  return Util::CRGBA(g, g, g, g);
}

}  // namespace

// --- CTexture2DBitmap

const std::string& CTexture2DBitmap::getName() { return emptyName(); }

Util::CBitmap& CTexture2DBitmap::getBitmap() {
  // Levels are added on first request, and only if there are pixels and no levels yet, so repeated
  // calls do not rebuild them.
  if (mipmaps && !bitmap.isEmpty() && !bitmap.hasMipLevels()) bitmap.buildMipLevels();
  return bitmap;
}

void CTexture2DBitmap::serial(Util::IMStream& stream) {
  CTexture::serial(stream);
  stream.serialTag(Util::chunkTag("txbm"));
  stream.serialVersion(0);
  bitmap.serial(stream);
}

// --- CTexture2DFile

const std::string& CTexture2DFile::getName() {
  static const char* const kPrefixes[] = {
      "@fileTexRGBA@:",      "@fileTexDUDV@:",           "@fileTexDUDVPackedAsRGBA@:",
      "@fileTexNormalMap@:", "@fileTexDUDVNormalized@:", "@fileTexDUDVPackedAsRGBANormalized@:",
  };
  // The prefix makes the kind part of the key, so one file loaded both as colours and as a normal
  // map does not share a device texture. Kind 0 with "a.tga" gives "@fileTexRGBA@:a.tga". A kind
  // outside the table leaves the key empty.
  if (m_key.empty() && m_kind < sizeof(kPrefixes) / sizeof(kPrefixes[0])) m_key = kPrefixes[m_kind] + m_fileName;
  return m_key;
}

Util::CBitmap& CTexture2DFile::getBitmap() {
  if (!m_bitmap.isEmpty()) return m_bitmap;
  Util::CBitmap image;
  // A missing file and one found but refused take the default alike; the log
  // says which it was, and why a found file was refused.
  try {
    image.loadFromFile(m_fileName);
  } catch (const Util::EBitmapLoadFailed& e) {
    if (e.found())
      Util::log("Texture %s was found but refused (%s), building default texture", m_fileName.c_str(),
                e.reason().c_str());
    else
      Util::log("Can't find texture %s, building default texture", m_fileName.c_str());
    // The default pattern passes through the same conversion below as a loaded image, so a normal
    // map still gets normal map data.
    image.makeDefaultPattern();
  } catch (const std::exception& e) {
    Util::log("Texture %s was refused (%s), building default texture", m_fileName.c_str(), e.what());
    image.makeDefaultPattern();
  }
  switch (m_kind) {
    case kFileRGBA:
      m_bitmap = image;
      break;
    case kFileDuDv:
      m_bitmap.buildDuDvMap(image, false);
      break;
    case kFileDuDvPackedAsRGBA:
      m_bitmap.buildDuDvMapPackedAsRGBA(image, false);
      break;
    case kFileNormalMap:
      m_bitmap.buildNormalMap(image, mipmaps);
      break;  // builds its own levels
    case kFileDuDvNormalized:
      m_bitmap.buildDuDvMap(image, true);
      break;
    case kFileDuDvPackedAsRGBANormalized:
      m_bitmap.buildDuDvMapPackedAsRGBA(image, true);
      break;
    default:
      // An unknown kind returns the bitmap still empty and skips the mip levels.
      return m_bitmap;
  }
  if (m_kind != kFileNormalMap && mipmaps) m_bitmap.buildMipLevels();
  return m_bitmap;
}

void CTexture2DFile::serial(Util::IMStream& stream) {
  CTexture::serial(stream);
  stream.serialTag(Util::chunkTag("tx2f"));
  stream.serialString(m_fileName);
  stream.serial(m_kind);
  // The key and the pixels were derived from the old name and kind; both are dropped here and made
  // again on demand.
  if (stream.isReading()) {
    m_key.clear();
    m_bitmap.clear();
  }
}

// --- CTexture2DProc

Util::CBitmap& CTexture2DProc::getBitmap() {
  const float w = float(m_width), h = float(m_height);
  // Coordinates start at 0 and stop short of 1: a width of 4 samples 0, 0.25, 0.5 and 0.75. The
  // functor runs again on each call, as nothing is reused here.
  fillBitmap(m_bitmap, m_width, m_height,
             [&](uint32_t j, uint32_t i) { return m_function->evaluate(float(j) / w, float(i) / h); });
  if (mipmaps) m_bitmap.buildMipLevels();
  return m_bitmap;
}

// --- CCubicTextureProc

void CCubicTextureProc::releaseBitmaps() {
  for (Util::CBitmap& face : m_faces) face.clear();
}

Util::CBitmap* CCubicTextureProc::getFaceBitmap(uint32_t face) {
  if (face >= kNumFaces) return nullptr;
  // Corner, right and down direction of each face (the Direct3D layout).
  static const Util::CVector kFrames[kNumFaces][3] = {
      {{1, 1, 1}, {0, 0, -1}, {0, -1, 0}},   // +X
      {{-1, 1, -1}, {0, 0, 1}, {0, -1, 0}},  // -X
      {{-1, 1, -1}, {1, 0, 0}, {0, 0, 1}},   // +Y
      {{-1, -1, 1}, {1, 0, 0}, {0, 0, -1}},  // -Y
      {{-1, 1, 1}, {1, 0, 0}, {0, -1, 0}},   // +Z
      {{1, 1, -1}, {-1, 0, 0}, {0, -1, 0}},  // -Z
  };
  Util::CBitmap& bitmap = m_faces[face];
  // Made once and kept until releaseBitmaps: the driver asks for each face
  // when it makes the device texture and again when it fills it.
  const bool wantLevels = mipmaps && m_size > 1;
  // The kept bitmap is reused only if its size and its having levels still match. Size 1 has a
  // single level, so it never wants more; otherwise it would be rebuilt on every call.
  if (!bitmap.isEmpty() && bitmap.getWidth() == m_size && (bitmap.getLevelCount() > 1) == wantLevels) return &bitmap;
  const Util::CVector& corner = kFrames[face][0];
  // A face spans 2 units, so one texel is a step of 2 / size. On +X with size 4, column 2 of row 1
  // is (1, 1, 1) + (0, 0, -1) + (0, -0.5, 0) = (1, 0.5, 0). Directions are not normalized; a
  // functor that needs unit length must do that itself.
  const Util::CVector right = kFrames[face][1] * (2.0f / float(m_size));
  const Util::CVector down = kFrames[face][2] * (2.0f / float(m_size));
  fillBitmap(bitmap, m_size, m_size,
             [&](uint32_t j, uint32_t i) { return m_function->evaluate(corner + right * float(j) + down * float(i)); });
  if (mipmaps) bitmap.buildMipLevels();
  return &bitmap;
}

// --- CCubicTextureComposite

bool CCubicTextureComposite::isShareable() const {
  // The key is made of the faces' names, so one face that cannot be shared rules out sharing the
  // whole cube. Empty faces do not count.
  for (const auto& face : m_faces)
    if (face && !face->isShareable()) return false;
  return true;
}

void CCubicTextureComposite::releaseBitmaps() {
  for (auto& face : m_faces)
    if (face) face->releaseBitmaps();
}

const std::string& CCubicTextureComposite::getName() {
  // Rebuilt on every request: a face's own name may change.
  if (m_keyChanged) {
    m_key = "%CT%";
    // The '$' is added for empty faces too, which keeps each name tied to its position. With only
    // face 2 set and named "a", the key is "%CT%$$a$$$$".
    for (auto& face : m_faces) {
      if (face) m_key += face->getName();
      m_key += '$';
    }
  }
  return m_key;
}

Util::CBitmap* CCubicTextureComposite::getFaceBitmap(uint32_t face) {
  // An unset face gives null just like an index out of range, so callers have to check the result.
  if (face >= kNumFaces || !m_faces[face]) return nullptr;
  return &m_faces[face]->getBitmap();
}

void CCubicTextureComposite::setFace(uint32_t face, CTexture2D* texture) {
  if (face >= kNumFaces) throw std::out_of_range(Util::format("Cube face %u out of range", face));
  m_faces[face] = texture;
  m_keyChanged = true;
}

void CCubicTextureComposite::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("txco"));
  for (auto& face : m_faces) {
    // serialPtr works on a raw pointer, so the face is passed through a local and assigned back
    // only when reading; writing leaves the faces as they are.
    CTexture2D* texture = face.get();
    try {
      stream.serialPtr(texture);
    } catch (...) {
      if (stream.isReading()) face = texture;  // owns what reading created
      throw;
    }
    if (stream.isReading()) face = texture;
  }
  m_keyChanged = true;
}

// --- CTexture3DBitmap

const std::string& CTexture3DBitmap::getName() { return emptyName(); }

// The first slice stands for the whole volume; no slices, or an empty first one, gives 0.
uint32_t CTexture3DBitmap::getWidth() { return slices.empty() || slices[0].isEmpty() ? 0 : slices[0].getWidth(0); }

uint32_t CTexture3DBitmap::getHeight() { return slices.empty() || slices[0].isEmpty() ? 0 : slices[0].getHeight(0); }

void CTexture3DBitmap::serial(Util::IMStream& stream) {
  CTexture::serial(stream);
  stream.serialTag(Util::chunkTag("t3bm"));
  stream.serialVersion(0);
  uint32_t count = uint32_t(slices.size());
  stream.serialCount(count, 4);
  // Reading replaces all old slices with empty ones before filling them, so the loop below runs
  // over exactly the stored count.
  if (stream.isReading()) slices.assign(count, Util::CBitmap());
  for (Util::CBitmap& slice : slices) slice.serial(stream);
}

// --- CTexture3DProc

Util::CBitmap* CTexture3DProc::getSlice(uint32_t k) {
  if (k >= m_slices.size()) return nullptr;
  Util::CBitmap& slice = m_slices[k];
  if (slice.isEmpty()) {
    // Each axis runs from -1 in steps of 2 / size: size 4 samples -1, -0.5, 0 and 0.5. A slice is
    // computed once and kept until releaseSlice clears it.
    const float s = float(m_size);
    const float z = 2.0f * float(k) / s - 1.0f;
    fillBitmap(slice, m_size, m_size, [&](uint32_t j, uint32_t i) {
      return m_function->evaluate(Util::CVector(2.0f * float(j) / s - 1.0f, 2.0f * float(i) / s - 1.0f, z));
    });
  }
  return &slice;
}

void CTexture3DProc::releaseSlice(uint32_t k) {
  if (k < m_slices.size()) m_slices[k].clear();
}

// --- built-in functors

Util::CRGBA CNormalizerCubeMapFunctor::evaluate(const Util::CVector& direction) {
  const Util::CVector n = direction.normed();
  // Maps each component from -1..1 to 0..254, with 0 at 127. Direction (1, 0, 0) becomes (254,
  // 127, 127).
  return Util::CRGBA(grey((n.x + 1.0f) * 127.0f), grey((n.y + 1.0f) * 127.0f), grey((n.z + 1.0f) * 127.0f), 255);
}

Util::CRGBA CFresnelCubeMapFunctor::evaluate(const Util::CVector& direction) {
  const float z = direction.z;
  // Directions facing away or sideways get full white; otherwise z = 0.5 gives 0.25 * 255 = 63.75,
  // stored as 63. The direction is used as it comes, so the +Z face, where z is 1 throughout, is
  // all 0.
  if (z <= 0.0f) return Util::CRGBA(255, 255, 255, 255);
  return greyColor((1.0f - z) * (1.0f - z) * 255.0f);
}

Util::CRGBA CAttenFn::evaluate(const Util::CVector& point) {
  // Scales the distance so that the falloff reaches 0 at the last sample on an axis. With size 8
  // the samples end at 0.75 and the divisor is also 0.75, so the outermost texels are 0 and
  // clamping extends that 0 outwards. A distance of 0.375 gives d = 0.5 and 255 - 63.75, stored as
  // 191.
  const float d = point.norm() / (1.0f - 2.0f / float(m_size));
  if (d >= 1.0f) return Util::CRGBA(0, 0, 0, 0);
  return greyColor(255.0f - 255.0f * d * d);
}

// --- registration and factories

void registerTextureClasses() {
  static bool registered = false;
  // Makes repeated calls harmless: the classes are registered on the first call only.
  if (registered) return;
  registered = true;
  Util::registerClass<CTexture2DFile>("CTexture2DFile");
  Util::registerClass<CTexture2DBitmap>("CTexture2DBitmap");
  Util::registerClass<CCubicTextureComposite>("CCubicTextureComposite");
  Util::registerClass<CTexture3DBitmap>("CTexture3DBitmap");
}

namespace {
// Returns the type it was given, so a factory can wrap its new expression and still return the
// concrete kind.
template <class T>
T* clamped(T* texture) {
  texture->setAddressUVW(kAddressClamp, kAddressClamp, kAddressClamp);
  return texture;
}
}  // namespace

CCubicTextureProc* createNormalizerCubeMap(uint32_t size) {
  CCubicTextureProc* texture =
      clamped(new CCubicTextureProc(new CNormalizerCubeMapFunctor, size, Util::format("normalizerCubeMap:%u", size)));
  // Lossy compression would alter the vectors encoded in the texels.
  texture->setCompressible(false);
  return texture;
}

CCubicTextureProc* createFresnelCubeMap(uint32_t size) {
  return clamped(new CCubicTextureProc(new CFresnelCubeMapFunctor, size, Util::format("fresnelCubeMap:%u", size)));
}

CTexture3DProc* createAttenuationMap(uint32_t size) {
  // The functor needs the same size as the texture, because its falloff is fitted to the sample
  // positions.
  return clamped(new CTexture3DProc(new CAttenFn(size), size, Util::format("AttenMap%u", size)));
}

}  // namespace Driver3D
