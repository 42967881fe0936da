// Texture references in effect files: an object identifier, then at its first
// occurrence a class name and the texture's description. Three kinds exist:
// "CTextureFile" (an image file), "CTextureGrouped" (image files packed into
// one texture) and "CTextureBump" (a du/dv map from a height image).
#pragma once

#include "driver3d/texture.h"
#include "util/ref_counter.h"
#include "util/stream.h"

namespace FXLIB {

// Reads one reference (layout in the .cpp). Identifier 0 and unknown class
// names give null. Throws std::runtime_error for a known identifier that is
// not a texture, a group member or height image that is not an image-file
// reference, and counts beyond the bytes left.
Util::CSmartPtr<Driver3D::CTexture> readTextureRef(Util::IMStream& stream);

// Writes texture in the form readTextureRef reads: image files (kind 0) as
// "CTextureFile" (once per stream, then by identifier), groups as
// "CTextureGrouped" and du/dv files (kind 1) as "CTextureBump", both in full
// at every reference (the reader does not remember their identifiers); null
// and other kinds of texture as identifier 0.
void writeTextureRef(Util::IMStream& stream, Driver3D::CTexture* texture);

// Reads or writes, depending on the stream's direction.
void serialTextureRef(Util::IMStream& stream, Util::CSmartPtr<Driver3D::CTexture>& texture);

}  // namespace FXLIB
