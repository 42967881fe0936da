// Shade trees and vertex formats shared by the generation tests, the compile
// tests and the benchmark: small trees of each family (plain colour, texture,
// bump with specular, environment cube, vertex colour) and the vertex formats
// the engine draws with.
#pragma once

#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "driver3d/vertex_format.h"
#include "sl/builders.h"
#include "sl/shader_params.h"

namespace SLTest {

// A plain shareable 2D texture with a name (what the generator needs of it).
class CNamedTexture2D : public Driver3D::CTexture2D {
 public:
  explicit CNamedTexture2D(const std::string& name) : m_name(name) {}
  void releaseBitmaps() override {}
  const std::string& getName() override { return m_name; }
  Util::CBitmap& getBitmap() override { return m_bitmap; }

 private:
  std::string m_name;
  Util::CBitmap m_bitmap;
};

inline SL::CShaderTexture* texture2D(const std::string& name) {
  return new SL::CShaderTextureFromPtr(new CNamedTexture2D(name));
}

// A fetch of a 2D texture at the tree's coordinate set `set`.
inline SL::CNode* texAtCoordSet(const std::string& name, int set) {
  SL::CNode* n = new SL::CNode;
  n->kind = SL::kNodeTexFetch;
  n->texture = texture2D(name);
  n->texCoordGen = new SL::CTexCoordGenStd(1, set);
  return n;
}

inline SL::CNode* plainColourTree() { return SL::constant(1, 0.5f, 0.25f, 1); }

inline SL::CNode* textureTree() { return texAtCoordSet("diffuse.tga", 0); }

// Diffuse texture lit by a tangent-space normal map, plus a specular term.
inline SL::CNode* bumpSpecularTree() {
  SL::CNode* normal = SL::biasX2(texAtCoordSet("normal.tga", 0));
  SL::CNode* light = SL::normalize3(SL::tangentLightVector(nullptr));
  SL::CNode* half = SL::normalize3(SL::tangentHalfVector(nullptr));
  SL::CNode* diffuse = SL::mul(SL::makeBinaryOp(SL::kOpDot3, normal, light, true), texAtCoordSet("diffuse.tga", 0));
  SL::CNode* specular = SL::makeBinaryOp(SL::kOpPow, SL::makeBinaryOp(SL::kOpDot3, normal, half, true),
                                         SL::alpha(SL::constant(0, 0, 0, 16)));
  SL::CNode* lit = SL::makeBinaryOp(SL::kOpAdd, diffuse, specular);
  return SL::mul(lit, SL::paramNode(new SL::CShaderParamLightAtten(1, 0.5f)));
}

// A cube map fetched along the reflected view vector, over a base colour.
inline SL::CNode* environmentCubeTree() {
  Driver3D::CTexture* cube = Driver3D::createNormalizerCubeMap(16);
  SL::CNode* reflection = SL::reflectionVectorNode(new SL::CShaderTextureFromPtr(cube));
  return SL::lerpNodes(texAtCoordSet("base.tga", 0), reflection, SL::alpha(SL::constant(0, 0, 0, 0.25f)));
}

inline SL::CNode* vertexColourTree() { return SL::vertexColor0(); }

// About twenty nodes: the usual lit, textured material.
inline SL::CNode* typicalMaterialTree() {
  SL::CNode* glow = SL::mul(SL::fresnel(0.5f, 0.5f, nullptr, 1), SL::constant(0.2f, 0.3f, 0.4f, 1));
  return SL::makeBinaryOp(SL::kOpAdd, bumpSpecularTree(), glow);
}

// The vertex formats the engine draws with: position with or without
// normals, skinning, 1-4 coordinate sets (set 0 the 3-float tangent).
struct TFormat {
  const char* name;
  Driver3D::TVertexFormat format;
  bool skinned;
};

inline Driver3D::TVertexFormat withSets(Driver3D::TVertexFormat base, int sets, bool tangent) {
  Driver3D::TVertexFormat f = base | Driver3D::texCoordCountFormat(uint32_t(sets));
  for (int i = 0; i < sets; ++i) f |= Driver3D::texCoordSetFormat(uint32_t(i), i == 0 && tangent ? 3 : 2);
  return f;
}

inline std::vector<TFormat> engineFormats() {
  using namespace Driver3D;
  const TVertexFormat skin = kFormatSkinPalette | kFormatSkinWeights;
  return {
      {"position", kFormatPosition, false},
      {"position+1set", withSets(kFormatPosition, 1, false), false},
      {"normal+1set", withSets(kFormatPosition | kFormatNormal, 1, false), false},
      {"normal+tangent+1set", withSets(kFormatPosition | kFormatNormal, 2, true), false},
      {"normal+tangent+3sets", withSets(kFormatPosition | kFormatNormal, 4, true), false},
      {"normal+color+2sets", withSets(kFormatPosition | kFormatNormal | kFormatColor0, 2, false), false},
      {"skinned normal+tangent+1set", withSets(kFormatPosition | kFormatNormal | skin, 2, true), true},
      {"skinned normal+2sets", withSets(kFormatPosition | kFormatNormal | skin, 3, false), true},
  };
}

}  // namespace SLTest
