// Texture-coordinate generators: small per-vertex HLSL computations whose
// interpolated results the pixel program reads as texture coordinates (light
// and half vectors, normals, reflection and refraction vectors, screen
// projections, transformed coordinates). The body names the generator's
// parameters Param0, Param1, ... in list order; the program generator renames
// them to its merged parameter numbers.
#pragma once

#include <cstdint>
#include <string>

#include "sl/shader_param.h"
#include "util/classable.h"
#include "util/ref_counter.h"

namespace Util {
class IMStream;
}

namespace SL {

class CTexCoordGen : public Util::CRefCounter, public Util::IStreamable {
 public:
  // The body's HLSL statements (returning a float4). False, with an empty
  // text, when the generator has no body (an unknown mode).
  virtual bool hlslBody(std::string& out) const = 0;
  // A new generator with the same computation and clones of the parameters
  // and of the matrix; `projective` is not carried over.
  virtual CTexCoordGen* clone() const = 0;

  // Appends four constant parameters, one per row.
  void addConstantRows(const float rows[4][4]);

  // Tag "tcgn", the parameters as a count and object references, the matrix
  // as an object reference, projective as one byte.
  void serial(Util::IMStream& stream) override;

  TParamList params;
  CShaderParamPtr matrix;  // the output is multiplied by it when present
  bool projective = false;
};

using CTexCoordGenPtr = Util::CSmartPtr<CTexCoordGen>;

// The standard generator: one of kNumTexCoordGenModes computations chosen by
// `mode`; modes 1 and 11 read the tree's coordinate set `texCoordIndex`.
class CTexCoordGenStd : public CTexCoordGen {
 public:
  static const int kNumModes = 35;

  CTexCoordGenStd(int mode = 0, int texCoordIndex = 0) : mode(mode), texCoordIndex(texCoordIndex) {}
  // Logs "Texture-coordinate generator mode %d is out of range" for a mode
  // outside 0..34.
  bool hlslBody(std::string& out) const override;
  CTexCoordGen* clone() const override;
  std::string getClassName() const override { return "CTexCoordGenStd"; }
  // The generator's stored form, then mode and texCoordIndex (i32 each), so
  // that a stored tree reads back with the same coordinates. Reading refuses
  // a mode outside 0..34.
  void serial(Util::IMStream& stream) override;

  int mode;
  int texCoordIndex;
};

// Generator equality for merging: the same object, or (projective flags
// agreeing unless the target is ps_2_0) the same number of parameters, the
// same body text, pairwise equal parameters and equal (or both absent)
// matrices.
bool equalTexCoordGens(const CTexCoordGen& a, const CTexCoordGen& b, bool targetPS20);

}  // namespace SL
