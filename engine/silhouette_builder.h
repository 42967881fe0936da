// Making a mesh's silhouette record offline (scene writer, tests): the
// triangles of every material group (lists and strips, each triangle in the
// vertex order the device draws it in) over the mesh's vertex positions,
// through CSilhouette::fromTriangles. A skinned mesh keeps one position per
// vertex, so that its skinned positions can replace them.
#pragma once

#include "engine/silhouette.h"

namespace Engine {

class CMesh;

// Throws std::invalid_argument when the mesh has no positions or the record
// would exceed its 16-bit indices.
CSilhouettePtr buildMeshSilhouette(const CMesh& mesh);

}  // namespace Engine
