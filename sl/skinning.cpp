/*
 * Builds the HLSL prelude that replaces a vertex's position, and on request its normal and
 * tangent, with their four-bone blend. The text is joined from two fragments inside one brace
 * scope, and addSkinning stores it in a build description together with the bone palette that it
 * indexes.
 */
#include "sl/skinning.h"

#include "sl/shader_params.h"

namespace SL {

namespace {

// Opens a brace that skinningPreShaderCode closes. Only three weights are read: the fourth is the
// remainder, so 0.5, 0.3 and 0.1 leave 0.1 for bone3. Position.w keeps its value.
const char* const kSkinnedPosition =
    "\n\t\t\t{\n\t\t\t\tfloat     weight0 = vertex.SkinWeight[0];\n\t\t\t\tfloat     weight1 = "
    "vertex.SkinWeight[1];\n\t\t\t\tfloat     weight2 = vertex.SkinWeight[2];\n\t\t\t\tfloat\t  weight3 = 1.f - "
    "(weight0 + weight1 + weight2);\n\t\t\t\tfloat3x4  bone0 = "
    "BoneMatrixArray[vertex.SkinPalette.x];\n\t\t\t\tfloat3x4  bone1 = "
    "BoneMatrixArray[vertex.SkinPalette.y];\n\t\t\t\tfloat3x4  bone2 = "
    "BoneMatrixArray[vertex.SkinPalette.z];\n\t\t\t\tfloat3x4  bone3 = "
    "BoneMatrixArray[vertex.SkinPalette.w];\n\t\t\t\tfloat3 skinnedPos = weight0 * mul(bone0, vertex.Position) "
    "+\n\t\t\t\t\t\t\t\t  weight1 * mul(bone1, vertex.Position) +\n\t\t\t\t\t\t\t\t  weight2 * mul(bone2, "
    "vertex.Position) +\n\t\t\t\t\t\t\t\t  weight3 * mul(bone3, vertex.Position);\n\t\t\t\tvertex.Position.x = "
    "skinnedPos.x; \n\t\t\t\tvertex.Position.y = skinnedPos.y; \n\t\t\t\tvertex.Position.z = skinnedPos.z; \n";
// Uses weight0..3 and bone0..3 declared by the position fragment, so it must follow it within the
// same braces.
const char* const kSkinnedNormalAndTangent =
    "vertex.Normal = normalize(weight0 * mul(bone0, vertex.Normal) +\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight1 * mul(bone1, "
    "vertex.Normal) +\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight2 * mul(bone2, vertex.Normal) "
    "+\n\t\t\t\t\t\t\t\t\t\t\t\t\tweight3 * mul(bone3, vertex.Normal));\n\t\t\t\t\tvertex.Tangent = normalize(weight0 "
    "* mul(bone0, vertex.Tangent) +\n\t\t\t\t\t\t\t\t\t\t\t\t\t\tweight1 * mul(bone1, vertex.Tangent) "
    "+\n\t\t\t\t\t\t\t\t\t\t\t\t\t\tweight2 * mul(bone2, vertex.Tangent) +\n\t\t\t\t\t\t\t\t\t\t\t\t\t\tweight3 * "
    "mul(bone3, vertex.Tangent));\n";

}  // namespace

std::string skinningPreShaderCode(bool withNormals) {
  std::string text = kSkinnedPosition;
  if (withNormals) text += kSkinnedNormalAndTangent;
  return text + "}\n";
}

// Call it once per description: the code is replaced, but the palette parameter is appended each
// time.
void addSkinning(CShaderBuildDesc& desc, bool withNormals) {
  desc.preShaderCode = skinningPreShaderCode(withNormals);
  desc.skinning = true;
  // The name must stay identical to the array name in the HLSL text.
  desc.preShaderParams.push_back({"BoneMatrixArray", new CShaderParamBoneArray});
}

}  // namespace SL
