// The orientation value of particles: two axes X and Y of a plane whose normal
// is X x Y, and the frame builder that derives both from a direction.
#pragma once

#include <type_traits>

#include "util/matrix.h"
#include "util/vector.h"

namespace FXLIB {

// Fills m with the frame whose rotation columns are I, J, K for the direction
// dir (any length): K = dir normalised (kept when its length is exactly 0);
// the reference axis A is the first of X and Y with 1 - |K . A| > 0.001, else
// Z; I = K x A with its part along K removed, normalised unless of length 0;
// J = K x I. The translation is zero. A zero direction gives zero axes.
void makeMatrixFromK(const Util::CVector& dir, Util::CMatrix34& m);

struct CPlaneBasis {
  Util::CVector X;
  Util::CVector Y;

  // Both axes zero.
  CPlaneBasis() = default;
  CPlaneBasis(const Util::CVector& x, const Util::CVector& y) : X(x), Y(y) {}
  // X and Y are the I and J columns of makeMatrixFromK (normal), so X x Y is
  // the normal normalised; a normal of length 0 gives zero axes.
  explicit CPlaneBasis(const Util::CVector& normal);

  Util::CVector getNormal() const { return Util::CVector::cross(X, Y); }
};

inline bool operator==(const CPlaneBasis& a, const CPlaneBasis& b) { return a.X == b.X && a.Y == b.Y; }
inline bool operator!=(const CPlaneBasis& a, const CPlaneBasis& b) { return !(a == b); }

// Stored and handed to vertex buffers as six floats X.x, X.y, X.z, Y.x, Y.y, Y.z.
static_assert(sizeof(CPlaneBasis) == 24 && std::is_trivially_copyable<CPlaneBasis>::value, "CPlaneBasis layout");

}  // namespace FXLIB
