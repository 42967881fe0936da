#include "fxlib/plane_basis.h"

#include <cmath>

namespace FXLIB {

void makeMatrixFromK(const Util::CVector& dir, Util::CMatrix34& m) {
  const Util::CVector k = dir.normed();
  // The reference axis must not be (nearly) parallel to K.
  static const Util::CVector kCandidates[] = {Util::g_axisX, Util::g_axisY};
  Util::CVector a = Util::g_axisZ;
  for (const Util::CVector& candidate : kCandidates) {
    if (1.0f - std::fabs(Util::CVector::dot(k, candidate)) > 0.001f) {
      a = candidate;
      break;
    }
  }
  Util::CVector i = Util::CVector::cross(k, a);
  i -= k * Util::CVector::dot(i, k);
  i = i.normed();
  const Util::CVector j = Util::CVector::cross(k, i);
  m.setRot(i, j, k);
  m.setTrans(Util::g_zeroVector);
}

CPlaneBasis::CPlaneBasis(const Util::CVector& normal) {
  Util::CMatrix34 m;
  makeMatrixFromK(normal, m);
  X = m.m.getI();
  Y = m.m.getJ();
}

}  // namespace FXLIB
