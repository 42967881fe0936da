// The vertex-program prelude of skinned meshes: blends the position (and, for
// passes that read them, the normal and tangent) by up to four bones of the
// "BoneMatrixArray" palette.
#pragma once

#include <string>

#include "sl/program_generator.h"

namespace SL {

// The prelude text; withNormals adds the blended normal and tangent.
std::string skinningPreShaderCode(bool withNormals);

// Makes desc skinned: the prelude as its pre-shader code, the skinning flag,
// and the bone palette (a CShaderParamBoneArray) as the named parameter
// "BoneMatrixArray".
void addSkinning(CShaderBuildDesc& desc, bool withNormals);

}  // namespace SL
