// A group of equally sized image files packed one above the other into one
// texture, with the corner coordinates of each image, so that one quad
// renderer can show a different image per element (texture index).
#pragma once

#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "util/bitmap.h"

namespace FXLIB {

class CTextureGrouped : public Driver3D::CTexture2D {
 public:
  // The (u, v) of the corners 0, 1, 2, 3 of one image, in the vertex order of
  // the quad renderers.
  struct CTexCoords {
    float uv[4][2];
  };
  // The whole texture: (0, 1), (1, 1), (1, 0), (0, 0).
  static const CTexCoords kWholeTexture;

  // Copies the names; the bitmap stays empty until requested.
  explicit CTextureGrouped(const std::vector<std::string>& fileNames = {});

  uint32_t getBufferType() const override { return ARGB32; }
  bool isShareable() const override { return true; }
  bool needsReupload() const override { return false; }
  void releaseBitmaps() override { m_bitmap.clear(); }
  // "*CTextureGrouped*" and "$" + file name for each image.
  const std::string& getName() override { return m_textureName; }
  std::string getClassName() const override { return "CTextureGrouped"; }
  // Packs the images on first request (see the .cpp).
  Util::CBitmap& getBitmap() override;

  // Builds the coordinates (and the bitmap) when they were never built: the
  // quad renderers need them before the driver first asks for the pixels.
  void prepareCoords() {
    if (m_texGroupCoords.empty() && !m_fileNames.empty()) getBitmap();
  }
  const std::vector<std::string>& getFileNames() const { return m_fileNames; }
  uint32_t getNumTextures() const { return uint32_t(m_texGroupCoords.size()); }
  // The entry of image index wrapped into range (negative indices wrap
  // upward); a group without entries answers the whole texture.
  const CTexCoords& getTexGroupCoords(int32_t index) const;

 private:
  // The red and black pattern with whole-texture entries, one per file name.
  void makeDefault();

  std::vector<std::string> m_fileNames;
  std::vector<CTexCoords> m_texGroupCoords;
  std::string m_textureName;
  Util::CBitmap m_bitmap;
};

}  // namespace FXLIB
