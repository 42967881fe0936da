// The library of shade-tree builders: each call makes one new node (reference
// count 0; the caller takes the first reference) of a known form, with the
// parameters, shader textures and texture-coordinate generators it needs.
// Inputs made from node arguments take all of the node's channels unless a
// builder says otherwise. Texture-pointer arguments are wrapped in a new
// CShaderTextureFromPtr; shader-texture arguments are used as they are. Only
// the optional textures may be null.
#pragma once

#include <string>

#include "driver3d/texture_kinds.h"
#include "sl/node.h"
#include "util/color.h"

namespace SL {

// --- leaves and modifiers
CNode* vertexColor0();
CNode* vertexColor1();
CNode* paramNode(CShaderParam* param);
CNode* constant(float x, float y, float z, float w);
// Fetch of texture at a coordinate node (its first three channels).
CNode* tex(CNode* coordinate, CShaderTexture* texture);
// Projective fetch at a coordinate node (all four channels).
CNode* texProj(CNode* coordinate, CShaderTexture* texture);
// Fetch at the coordinate node's four channels (selector 0), and the same of a
// texture pointer.
CNode* texAllChannels(CNode* coordinate, CShaderTexture* texture);
CNode* texFromPtrAllChannels(CNode* coordinate, Driver3D::CTexture* texture);
// Fetch of texture at (x of u, y of v).
CNode* textureNode(CNode* u, CNode* v, Driver3D::CTexture* texture);
// x of a, y of b, z of c, fourth channel of d; trailing nulls are left out,
// a null before the last present argument reads as 0.
CNode* combineChannels(CNode* a, CNode* b = nullptr, CNode* c = nullptr, CNode* d = nullptr);
// The colour of colour with the alpha of alphaNode.
CNode* alphaOfNode(CNode* colour, CNode* alphaNode);
CNode* negate(CNode* node);
CNode* complement(CNode* node);  // 1 - node
CNode* biasX2(CNode* node);      // 2 (node - 0.5)
CNode* times2(CNode* node);
CNode* alpha(CNode* node);  // scalar: the fourth channel (a scalar node itself)
CNode* red(CNode* node);
CNode* green(CNode* node);
CNode* blue(CNode* node);
CNode* normalize3(CNode* node);

// --- per-vertex values (with a texture: a fetch of it at the interpolated
// value, float4; without: the interpolated value itself, float3)
CNode* refractionVectorNode(CShaderTexture* texture, float eta);
CNode* reflectionVectorNode(CShaderTexture* texture);
CNode* viewVectorByNormalRows(uint32_t cubeSize);
CNode* tangentSpaceModelRow(int row, float scale);
CNode* tangentSpaceModelViewRow(int row, float scale);
CNode* screenProjectTex(CShaderTexture* texture, CShaderParam* projection);
CNode* screenProjectTexFromPtr(Driver3D::CTexture* texture, CShaderParam* projection);
CNode* screenProjectTexScaled(CShaderTexture* texture, float strength, CShaderParam* projection);
CNode* screenProjectTexCoord(CShaderParam* projection);
CNode* tangentLightVector(Driver3D::CTexture* texture);
CNode* tangentViewVector(Driver3D::CTexture* texture);
CNode* lightVector(Driver3D::CTexture* texture);
CNode* halfVector(Driver3D::CTexture* texture);
CNode* lightViewVectorNode(CShaderTexture* texture, int mode);
CNode* tangentHalfVector(CShaderTexture* texture);
CNode* tangentHalfVectorFromPtr(Driver3D::CTexture* texture);
// The texture (when given) is switched to clamped u and v addressing.
CNode* lightingLookupCoord(Driver3D::CTexture* texture);
CNode* vertexNormalNode(Driver3D::CTexture* texture);
CNode* vertexTangentNode(Driver3D::CTexture* texture);

// --- operations (result width from the operands: see builders.cpp)
CNode* makeBinaryOp(int op, CNode* a, CNode* b, bool saturate = false);
CNode* makeTernaryOp(int op, CNode* a, CNode* b, CNode* c, bool saturate = false);
CNode* makeBinaryOpFromInputs(int op, const CNodeInput& a, const CNodeInput& b, bool saturate = false);
CNode* makeTernaryOpFromInputs(int op, const CNodeInput& a, const CNodeInput& b, const CNodeInput& c,
                               bool saturate = false);
CNode* mul(CNode* a, CNode* b);

// --- composites
CNode* transformByNormalModelRows(CNode* v, float scale);
CNode* projectByNormalModelViewRows(CNode* v, float scale);
CNode* reflect(CNode* v, CNode* n);              // (n . n)(-v) + 2 (v . n) n
CNode* lerpNodes(CNode* a, CNode* b, CNode* t);  // a + t (b - a)
// A fresnel term of strength s and mix x, from a normal node (or, without
// one, from the fresnel cube map along the tangent-space view vector).
CNode* fresnel(float s, float x, CNode* normal, float normalScale);

// --- fallback trees

// An 8 x 8 two-colour pattern: texel white where the pattern text (64
// characters, row by row) has '*', black elsewhere.
class CPatternTexFn : public Driver3D::I2DTexFn {
 public:
  explicit CPatternTexFn(const std::string& pattern) : m_pattern(pattern) {}
  Util::CRGBA evaluate(float u, float v) override;

 private:
  std::string m_pattern;
};

// A fresnel glow plus the pattern projected from the screen, tinted by a
// colour that runs from a to b in the first half second.
CNode* patternShader(const std::string& pattern, Util::CRGBA a, Util::CRGBA b, const std::string& name);
// The tree of materials without one ("null shader").
CNode* nullShader();
// The tree that replaces one too complex for its target ("complex shader").
CNode* complexShader();

}  // namespace SL
