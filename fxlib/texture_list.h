// The list of textures an effect collects for upload before it first draws.
#pragma once

#include <vector>

#include "util/ref_counter.h"

namespace Driver3D {
class CTexture;
}

namespace FXLIB {

typedef std::vector<Util::CSmartPtr<Driver3D::CTexture>> TTextureList;

}  // namespace FXLIB
