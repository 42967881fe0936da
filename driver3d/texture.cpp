/*
 * Implements the part shared by all texture kinds: the stored sampler state, its setters and the
 * end of the driver information. Setters only record codes and raise a changed flag, which tells
 * the backend to apply them again.
 */
#include "driver3d/texture.h"

#include "util/stream.h"

namespace Driver3D {

// driverInfo only observes its target, so the delete has to be explicit.
CTexture::~CTexture() {
  delete driverInfo.get();
  driverInfo.reset();
}

void CTexture::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("text"));
  stream.serialVersion(0);
  // This order is the stored order; changing it would misread existing data.
  uint32_t* codes[] = {&minFilter, &magFilter, &mipFilter, &addressU, &addressV, &addressW};
  for (uint32_t* code : codes) stream.serial(*code);
  stream.serial(projected);
  stream.serial(mipmaps);
  stream.serial(compressible);
  if (stream.isReading()) {
    // The codes just read may differ from those applied to the device.
    filtersChanged = true;
    addressChanged = true;
  }
}

void CTexture::setPointNoMipmap() {
  setFilters(kFilterPoint, kFilterPoint, kFilterPoint);
  mipmaps = false;
}

void CTexture::setFilters(uint32_t minification, uint32_t magnification, uint32_t mip) {
  minFilter = minification;
  magFilter = magnification;
  mipFilter = mip;
  filtersChanged = true;
}

void CTexture::setAddressUV(uint32_t u, uint32_t v) {
  addressU = u;
  addressV = v;
  addressChanged = true;
}

void CTexture::setAddressUVW(uint32_t u, uint32_t v, uint32_t w) {
  addressW = w;
  setAddressUV(u, v);
}

const char* bufferTypeToString(uint32_t type) {
  switch (type) {
    case CTexture::DepthStencilBuffer:
      return "DepthStencilBuffer";
    case CTexture::ColorBuffer:
      return "ColorBuffer";
    case CTexture::ColorBufferFP16:
      return "ColorBufferFP16";
    case CTexture::PBuffer:
      return "PBuffer";
    default:
      return "unknown CTexture::TBufferType value";
  }
}

}  // namespace Driver3D
