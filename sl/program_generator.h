// HLSL program generation: from the root of a shade tree and a build
// description, the source text of one vertex program (position transform,
// one function per distinct texture-coordinate generator, interpolated
// outputs) and one pixel program (the root's expression as the colour).
// Equal generators, parameters and textures are merged first and numbered:
// Param<n>, Sampler<n>, TexCoord<n>.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver3d/vertex_format.h"
#include "sl/node.h"
#include "sl/shader_param.h"

namespace SL {

// A parameter that the pre-shader code reads under its own name.
struct TNamedParam {
  std::string name;
  CShaderParamPtr param;
};

struct CShaderBuildDesc {
  int targetPS20 = 1;  // non-zero: the pixel program targets ps_2_0, else ps_1_4
  Driver3D::TVertexFormat vertexFormat = 0;
  int texCoordOffset = 1;       // the vertex set that the tree's set 0 reads (set 0 carries the tangent)
  bool alphaFromColor = false;  // alpha 0 for black, 1 otherwise
  TPerVertexLight perVertexLight;
  uint8_t colorWriteMask = 15;
  bool alphaTest = false;
  uint8_t alphaRef = 128;
  std::string preShaderCode;  // statements at the start of the vertex program
  std::vector<TNamedParam> preShaderParams;
  bool skinning = false;  // the vertex carries blend indices and weights
};

// Bits of the vertex inputs that generator bodies (and the pre-shader code)
// read: 1 Position, 2 Normal, 4 Tangent, 8 << i TexCoord i (i 0..6).
enum TVertexInputBits : uint32_t { kInputPosition = 1, kInputNormal = 2, kInputTangent = 4, kInputTexCoord0 = 8 };
const int kMaxTreeTexCoords = 7;

// The two texts and what they number.
struct CProgramTexts {
  std::string vertexText;
  std::string pixelText;
  std::vector<CTexCoordGenPtr> generators;  // by coordinate index
  TParamList vertexParams;                  // by Param number in the vertex program
  TParamList pixelParams;                   // by Param number in the pixel program
  std::vector<CShaderTexturePtr> textures;  // by Sampler number
  CEmitContext context;                     // the numbering maps, by object identity
  uint32_t vertexInputs = 0;                // TVertexInputBits read
  bool usesVertexColor0 = false, usesVertexColor1 = false;
};

// Writes both texts for the variant with (fog) or without fog output. False,
// with `error` set and the texts empty, for a tree that refers to itself, a
// tree deeper than kMaxGeneratedTreeDepth (kTreeTooDeep) or whose expression
// is longer than kMaxGeneratedTextChars (kTreeTooLarge; counted before any
// text is written), a generator without a body (an unknown mode), a body that
// names a parameter its generator does not have, or per-vertex light data in
// a vertex set outside the tree's coordinate sets (texCoordOffset to
// texCoordOffset + 6).
bool generateProgramTexts(const CNode* root, bool fog, const CShaderBuildDesc& desc, CProgramTexts& out,
                          std::string& error);

// The 31 overloads every pixel program defines (toSeparateAlpha, add, mul,
// sub, mad, cmp, toFloat2/3/4, biasX2), concatenated.
const std::string& pixelHelperText();

}  // namespace SL
