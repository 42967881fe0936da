#include "engine/silhouette_builder.h"

#include <cstring>
#include <stdexcept>

#include "engine/mesh.h"

namespace Engine {

CSilhouettePtr buildMeshSilhouette(const CMesh& mesh) {
  if (!(mesh.getVertexFormat() & Driver3D::kFormatPosition))
    throw std::invalid_argument("a silhouette needs vertex positions");
  std::vector<Util::CVector> positions(mesh.getVertexCount());
  const uint8_t* data = mesh.getVertexData().data();
  for (size_t v = 0; v < positions.size(); ++v) std::memcpy(&positions[v], data + v * mesh.getVertexSize(), 12);

  std::vector<uint16_t> triangles;
  for (unsigned g = 0; g < mesh.getGroupCount(); ++g) {
    const CPrimitiveSet& set = mesh.getGroup(g).primitives;
    for (const TPrimitiveRange& list : set.lists)
      triangles.insert(triangles.end(), set.indices.begin() + list.first,
                       set.indices.begin() + list.first + 3 * size_t(list.triangles));
    // Strips alternate their winding. Each triangle keeps the vertex order
    // the device draws it in (an odd one as its first, third and second
    // vertex): the front caps are drawn from these indices as a list over
    // the faces the depth pass laid down, and only the same three vertices
    // in the same order are rasterised to the same depths. Another order of
    // the same triangle can land a cap fragment just in front of its own
    // face, where it counts as outside its volume and darkens the face.
    for (const TPrimitiveRange& strip : set.strips)
      for (uint32_t k = 0; k < strip.triangles; ++k) {
        const uint16_t* t = &set.indices[strip.first + k];
        if (k & 1)
          triangles.insert(triangles.end(), {t[0], t[2], t[1]});
        else
          triangles.insert(triangles.end(), {t[0], t[1], t[2]});
      }
  }
  return CSilhouette::fromTriangles(positions, triangles, mesh.isSkinned());
}

}  // namespace Engine
