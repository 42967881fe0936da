// A shader parameter: one value that a generated program reads from its
// constant registers (a float4, a block of float4 rows, or an array of such
// blocks), computed on the CPU at every draw from the shading context. Nodes,
// texture-coordinate generators and program bindings share parameters through
// counted references; a parameter never changes after construction.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sl/type_id.h"
#include "util/classable.h"
#include "util/ref_counter.h"
#include "util/vector.h"

namespace SL {

class CShadingContext;

// Light values that come with each vertex: when `enabled` is set, the light's
// position and attenuation are read from vertex texture-coordinate set
// `texCoordSet` instead of constant registers.
struct TPerVertexLight {
  uint8_t enabled = 0;
  uint32_t texCoordSet = 0;
};

class CShaderParam : public Util::CRefCounter, public Util::IStreamable {
 public:
  // float4 rows per element.
  virtual uint32_t getNumRows() const { return 1; }
  // Elements declared in the program (an array when above 1).
  virtual uint32_t getArraySize() const { return 1; }
  // Elements valid for this draw, at most getArraySize ().
  virtual uint32_t getUsedArraySize(const CShadingContext& context) const { return 1; }
  // Writes getNumRows () x getUsedArraySize () float4 values: element e, row r
  // at e x rows + r. Reads only the context and the parameter's settings.
  virtual void evaluate(CShadingContext& context, Util::CVector4* out) const = 0;
  virtual TTypeId getTypeId() const = 0;
  // Same class (equal identifiers) and equal settings; floats compare exactly.
  virtual bool isEqual(const CShaderParam& other) const = 0;
  // A new object of the same class, unreferenced.
  virtual CShaderParam* clone() const = 0;
  // Whether the generator reads this parameter from a vertex coordinate set
  // instead of declaring a uniform, and the expression it reads then (k: the
  // description's coordinate-set offset).
  virtual bool isPerVertex(const TPerVertexLight& light) const { return false; }
  virtual std::string perVertexExpression(const TPerVertexLight& light, uint32_t k) const { return std::string(); }

 protected:
  bool sameClass(const CShaderParam& other) const { return equalTypeIds(getTypeId(), other.getTypeId()); }
};

using CShaderParamPtr = Util::CSmartPtr<CShaderParam>;
using TParamList = std::vector<CShaderParamPtr>;

// The HLSL type of a parameter of rows rows: "float4", "float2x4",
// "float3x4", "float4x4"; "" for any other count.
std::string paramTypeName(uint32_t rows);

// destination gets the source's length and, in each position, the clone of
// the source element (null stays null).
void cloneParamList(const TParamList& source, TParamList& destination);

// Equality of two possibly absent parameters: both null, or both present and
// equal.
bool equalParams(const CShaderParam* a, const CShaderParam* b);

}  // namespace SL
