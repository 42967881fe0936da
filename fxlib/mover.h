// The placement interface of one element of a bound object (zones, some
// emitters and forces): its scale, normal and matrix, read and changed by
// element index. Nothing inside the particle system calls it.
#pragma once

#include <cstdint>

#include "util/matrix.h"
#include "util/vector.h"

namespace FXLIB {

class IPSMover {
 public:
  virtual ~IPSMover() = default;
  virtual bool acceptsUniformScale() const { return false; }
  virtual bool acceptsAxisScale() const { return false; }
  virtual void setScale(uint32_t index, const Util::CVector& scale) {}
  virtual void setScale(uint32_t index, float scale) {}
  virtual Util::CVector getScale(uint32_t index) const { return Util::CVector(1.0f, 1.0f, 1.0f); }
  virtual bool keepsNormalOnly() const { return false; }
  virtual Util::CVector getNormal(uint32_t index) const { return Util::g_zeroVector; }
  virtual void setNormal(uint32_t index, const Util::CVector& normal) {}
  virtual void setMatrix(uint32_t index, const Util::CMatrix34& matrix) = 0;
  virtual Util::CMatrix34 getMatrix(uint32_t index) const = 0;
};

}  // namespace FXLIB
