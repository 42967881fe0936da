#include "fxlib/texture_grouped.h"

#include <exception>

#include "util/log.h"

namespace FXLIB {

namespace {
// Largest side of the packed texture.
const uint32_t kMaxGroupSide = 2048;

uint64_t nextPowerOfTwo(uint64_t n) {
  uint64_t p = 1;
  while (p < n) p <<= 1;
  return p;
}
}  // namespace

const CTextureGrouped::CTexCoords CTextureGrouped::kWholeTexture = {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}};

CTextureGrouped::CTextureGrouped(const std::vector<std::string>& fileNames) : m_fileNames(fileNames) {
  m_textureName = "*CTextureGrouped*";
  for (const std::string& name : m_fileNames) m_textureName += "$" + name;
  mipmaps = false;
}

const CTextureGrouped::CTexCoords& CTextureGrouped::getTexGroupCoords(int32_t index) const {
  const uint32_t n = uint32_t(m_texGroupCoords.size());
  if (n == 0) return kWholeTexture;
  if (uint32_t(index) < n) return m_texGroupCoords[uint32_t(index)];
  if (index >= 0) return m_texGroupCoords[uint32_t(index) % n];
  // -1 - index is non-negative for every negative index (no overflow at INT32_MIN).
  const uint32_t back = uint32_t(-1 - int64_t(index)) % n;
  return m_texGroupCoords[n - back - 1];
}

void CTextureGrouped::makeDefault() {
  m_texGroupCoords.assign(m_fileNames.size(), kWholeTexture);
  m_bitmap.makeTwoColourPattern(Util::CRGBA(255, 0, 0, 255), Util::CRGBA(0, 0, 0, 255));
}

Util::CBitmap& CTextureGrouped::getBitmap() {
  if (!m_bitmap.isEmpty()) return m_bitmap;
  if (m_fileNames.empty()) {
    makeDefault();
    return m_bitmap;
  }
  std::vector<Util::CBitmap> images(m_fileNames.size());
  try {
    for (size_t t = 0; t < images.size(); ++t) {
      images[t].loadFromFile(m_fileNames[t]);
      if (t &&
          (images[t].getWidth() != images[t - 1].getWidth() || images[t].getHeight() != images[t - 1].getHeight())) {
        Util::log("CTextureGrouped : all textures do not have the same size");
        makeDefault();
        return m_bitmap;
      }
    }
  } catch (const std::exception& e) {
    Util::log("%s", e.what());
    makeDefault();
    return m_bitmap;
  }
  const uint64_t w = images[0].getWidth(), h = images[0].getHeight(), n = images.size();
  const uint64_t W = nextPowerOfTwo(w), H = nextPowerOfTwo(n * h);
  if (W > kMaxGroupSide || H > kMaxGroupSide || w == 0 || h == 0) {
    makeDefault();
    return m_bitmap;
  }
  m_texGroupCoords.resize(n);
  m_bitmap.create(uint32_t(W), uint32_t(H), Util::CBitmap::FORMAT_RGBA);
  m_bitmap.fill(0, 0xFF000000u);
  const float used = float(n * h) / float(H);
  const float du = float(w) / float(W);
  for (uint64_t t = 0; t < n; ++t) {
    // The first row in memory is v = 0 (the image's bottom row first): image t
    // goes where the coordinates of entry t point.
    m_bitmap.blit(images[t], 0, 0, int(w), int(h), 0, int((n - 1 - t) * h));
    const float top = used - float(t * h) / float(H);
    const float bottom = used - float(t * h + h) / float(H);
    m_texGroupCoords[t] = {{{0, top}, {du, top}, {du, bottom}, {0, bottom}}};
  }
  return m_bitmap;
}

}  // namespace FXLIB
