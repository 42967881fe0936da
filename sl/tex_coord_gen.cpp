/*
 * Supplies the HLSL text for the standard texture-coordinate generators and lets generators be
 * stored, cloned and compared. A generator's mode picks one text from a fixed table, and the
 * coordinate set number is written into the texts that ask for it. Parameters stay apart from the
 * text, which refers to them by list position as Param0, Param1 and so on, so list order has to
 * survive storing and cloning. Equality is judged on the finished text, the parameters and the
 * matrix, not on the mode number.
 */
#include "sl/tex_coord_gen.h"

#include <stdexcept>

#include "sl/shader_params.h"
#include "util/format.h"
#include "util/log.h"
#include "util/counted_ref_stream.h"

namespace SL {

namespace {

// The body of every mode; "%d" in modes 1 and 11 stands for the coordinate
// set. Modes 3 and 25, and 4 and 28, share their text.
const char* const g_modeBodies[] = {
    "return vertex.Position;",               // 0
    "return toVector4(vertex.TexCoord%d);",  // 1
    "float4 delta =  vertex.Position - Param0; \n\t\t\t\t   delta = delta * float4(Param1.x, Param1.x, Param1.x, "
    "Param1.z)\n\t\t\t\t          +       float4(Param1.y, Param1.y, Param1.y, Param1.z);\n\t\t\t\t   return delta; \n",  // 2
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                 \n\t\t\t\t    float3 B = "
    "cross(vertex.Normal, vertex.Tangent);                            \n\t\t\t\t\treturn float4(dot(L, "
    "vertex.Tangent), dot(L, B), dot(L, vertex.Normal), 1); \n",  // 3
    "float3 L = toVector3(Param0 - vertex.Position);                            \n\t\t\t\t    float3 B = "
    "cross(vertex.Normal, vertex.Tangent);                            \n\t\t\t\t\treturn float4(dot(L, "
    "vertex.Tangent), dot(L, B), dot(L, vertex.Normal), 1); \n",  // 4
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                 \n\t\t\t\t    float3 V = "
    "normalize(toVector3(Param1 - vertex.Position));                 \n\t\t\t\t\tfloat3 H = normalize(L + V);          "
    "                                      \n\t\t\t\t    float3 B = cross(vertex.Normal, vertex.Tangent);              "
    "              \n\t\t\t\t\treturn float4(dot(H, vertex.Tangent), dot(H, B), dot(H, vertex.Normal), 1); \n",  // 5
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                  \n\t\t\t\t    float3 V = "
    "normalize(toVector3(Param1 - vertex.Position));                  \n\t\t\t\t\tfloat3 H = L + "
    "V;\t\t\t\t\t\t\t\t\t\t\t\t\t\t\t\n\t\t\t\t    float3 B = cross(vertex.Normal, vertex.Tangent);                    "
    "        \n\t\t\t\t\treturn float4(dot(H, vertex.Tangent), dot(H, B), dot(H, vertex.Normal), 1); \n",  // 6
    "return Param0 - vertex.Position; \n",                                                                 // 7
    "return normalize(Param0 - vertex.Position); \n",                                                      // 8
    "return toVector4(vertex.Normal); \n",                                                                 // 9
    "return toVector4(vertex.Tangent); \n",                                                                // 10
    "return toVector4(vertex.TexCoord%d) + Param0;\n",                                                     // 11
    "return toVector4(vertex.Position) * Param0;\n",                                                       // 12
    "return toVector4(vertex.Position) + Param0;\n",                                                       // 13
    "return toVector4(vertex.Position) * Param0 + Param1;\n",                                              // 14
    "return float4(dot(vertex.Position, Param0),  \n\t\t\t\t                  dot(vertex.Position, Param1),  "
    "\n\t\t\t\t\t\t\t\t  dot(vertex.Position, Param2),  \n\t\t\t\t\t\t\t\t  dot(vertex.Position, Param3)); \n",  // 15
    "float4 outputPos = mul(MVP, vertex.Position); \n\t\t\t\t    return float4(dot(outputPos, Param0),   \n\t\t\t\t\t  "
    "            dot(outputPos, Param1),   \n\t\t\t\t\t\t\t\t  dot(outputPos, Param2),   \n\t\t\t\t\t\t\t\t  "
    "dot(outputPos, Param3));  \n",  // 16
    "return float4(dot(vertex.Normal, Param0),  \n\t\t\t\t                  dot(vertex.Normal, Param1),  "
    "\n\t\t\t\t\t\t\t\t  dot(vertex.Normal, Param2),  \n\t\t\t\t\t\t\t\t  dot(vertex.Normal, Param3)); \n",  // 17
    "return float4(dot(vertex.Normal, Param0),  \n\t\t\t\t                  dot(vertex.Normal, Param1),  "
    "\n\t\t\t\t\t\t\t\t  0.f,                         \n\t\t\t\t\t\t\t\t  0.f);                        \n",  // 18
    "return float4(0.5 * dot(vertex.Normal, Param0) + 0.5,  \n\t\t\t\t                  0.5 * dot(vertex.Normal, "
    "Param1) + 0.5,  \n\t\t\t\t\t\t\t\t  0.f,                         \n\t\t\t\t\t\t\t\t  0.f);                        "
    "\n",  // 19
    "float3 I = normalize(vertex.Position - toVector3(Param1)); \n\t\t\t\t    float3 IdotN = dot(I, vertex.Normal); "
    "\n\t\t\t\t\tfloat neta = Param0.y; \n\t\t\t\t\tfloat T = IdotN * IdotN; \n\t\t\t\t\tT = - Param0.z * T + "
    "Param0.w; \n\t\t\t\t\tT = sqrt(T); \n\t\t\t\t\tfloat3 k = neta * IdotN + T; \n\t\t\t\t\tfloat3 R = normalize(neta "
    "* I - k * vertex.Normal); \n\t\t\t\t\treturn float4(dot(R, toVector3(Param2)), dot(R, toVector3(Param3)), dot(R, "
    "toVector3(Param4)), 0.f); ",  // 20
    "float3 r = reflect(normalize(vertex.Position - toVector3(Param0)), vertex.Normal); \n\t\t\t\t\treturn "
    "float4(dot(r, Param1), dot(r, Param2), dot(r, Param3), 0.f);",  // 21
    "float3 B = cross(vertex.Normal, vertex.Tangent); \n\t\t\t\t    return float4(dot(vertex.Tangent, Param0), dot(B, "
    "Param0), dot(vertex.Normal, Param0), 0.f);",  // 22
    "float4 L = toVector4(toVector3(Param0) - vertex.Position); \n\t\t\t\t    return float4(dot(L, Param1),  dot(L, "
    "Param2), dot(L, Param3), 0.f);",  // 23
    "float4 v = float4(dot(vertex.Position, Param0), \n\t\t\t\t\t\t\t\t     dot(vertex.Position, Param1), "
    "\n\t\t\t\t\t\t\t\t\t dot(vertex.Position, Param2), \n\t\t\t\t\t\t\t\t\t dot(vertex.Position, Param3)); \n\t\t\t\t "
    " return float4(Param4.y * v.x + v.w * Param4.z,\n\t\t\t\t\t            Param4.y * - v.y + v.w  * Param4.w, "
    "\n\t\t\t\t\t\t\t\tv.w * Param4.x, \n\t\t\t\t\t\t\t\tv.w * Param4.x);",  // 24
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                 \n\t\t\t\t    float3 B = "
    "cross(vertex.Normal, vertex.Tangent);                            \n\t\t\t\t\treturn float4(dot(L, "
    "vertex.Tangent), dot(L, B), dot(L, vertex.Normal), 1); \n",  // 25
    "float3 B = cross(vertex.Normal, vertex.Tangent); \n\t\t\t\t    return float4(dot(Param1.x * vertex.Tangent, "
    "Param0), dot(Param1.x * B, Param0), dot(vertex.Normal, Param0), 0.f);",  // 26
    "return normalize(vertex.Position);",                                     // 27
    "float3 L = toVector3(Param0 - vertex.Position);                            \n\t\t\t\t    float3 B = "
    "cross(vertex.Normal, vertex.Tangent);                            \n\t\t\t\t\treturn float4(dot(L, "
    "vertex.Tangent), dot(L, B), dot(L, vertex.Normal), 1); \n",  // 28
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                  \n\t\t\t\t    float3 V = "
    "normalize(toVector3(Param1 - vertex.Position));                  \n\t\t\t\t\tfloat3 H = normalize(L + "
    "V);\t\t\t\t\t\t\t\t\t\t\t\t\n\t\t\t\t\treturn toVector4(H); \n",  // 29
    "float4 v = float4(dot(vertex.Position, Param0), \n\t\t\t\t\t\t\t\t     dot(vertex.Position, Param1), "
    "\n\t\t\t\t\t\t\t\t\t dot(vertex.Position, Param2), \n\t\t\t\t\t\t\t\t\t dot(vertex.Position, Param3)); \n\t\t\t\t "
    "   float4 proj = float4(Param4.y * v.x + v.w * Param4.z,\n\t\t\t\t\t            Param4.y * - v.y + v.w  * "
    "Param4.w, \n\t\t\t\t\t\t\t\tv.w * Param4.x, \n\t\t\t\t\t\t\t\tv.w * Param4.x); \n\t\t\t\t\tproj.x = proj.x - "
    "dot(vertex.Normal, Param5) * proj.w; \n\t\t\t\t\tproj.y = proj.y + dot(vertex.Normal, Param6) * proj.w; "
    "\n\t\t\t\t\treturn proj; \n\t\t\t\t  ",  // 30
    "float3 L = normalize(toVector3(Param0 - vertex.Position));                  \n\t\t\t\t    float3 V = "
    "normalize(toVector3(Param1 - vertex.Position));                  \n\t\t\t\t\tfloat3 H = normalize(L + "
    "V);\t\t\t\t\t\t\t\t\t\t\t\t\n\t\t\t\t\treturn float4(dot(L, vertex.Normal), dot(H, vertex.Normal), 0, 1); \n",  // 31
    "float4 v = float4(dot(vertex.Position, Param0), \n\t\t\t\t\t\t\t\t      dot(vertex.Position, Param1), "
    "\n\t\t\t\t\t\t\t\t\t  dot(vertex.Position, Param2), \n\t\t\t\t\t\t\t\t\t  1); \n\t\t\t\t    return float4(dot(v, "
    "Param3), 0, 0, 1);",                                               // 32
    "return float4(0, dot(vertex.Position, Param0), 0, 1);",            // 33
    "return float4(mul(MVP, vertex.Position).z * Param0.x, 0, 0, 1);",  // 34
};
// The table takes its length from its initialisers, so a body added without raising kNumModes, or
// the reverse, stops the build here. Only the count is checked, not the order: a body's position
// is its mode number, and that number is written to streams. New bodies therefore belong at the
// end, since one inserted in the middle would change what already stored modes mean.
static_assert(sizeof(g_modeBodies) / sizeof(g_modeBodies[0]) == CTexCoordGenStd::kNumModes, "one body per mode");

// text with every "%d" replaced by the decimal value.
std::string replaceIndex(const char* text, int value) {
  // A text without the marker comes back unchanged, so for modes other than 1 and 11 the
  // coordinate set has no effect on the body.
  std::string out(text);
  const std::string number = std::to_string(value);
  // The search resumes after the inserted digits, not after the two characters of the marker,
  // because the number may be shorter or longer than "%d". In mode 1 the marker sits at offset 32:
  // value 3 gives TexCoord3 and the search goes on from 33, while value 12 would continue from 34.
  for (size_t at = out.find("%d"); at != std::string::npos; at = out.find("%d", at + number.size()))
    out.replace(at, 2, number);
  return out;
}

}  // namespace

// The rows go after whatever the list already holds, so their Param numbers depend on when this is
// called. On an empty list they become Param0 to Param3, the four that modes 15 to 17 read; with
// one parameter already present they would be Param1 to Param4.
void CTexCoordGen::addConstantRows(const float rows[4][4]) {
  for (int r = 0; r < 4; ++r)
    params.push_back(new CShaderParamConstant(rows[r][0], rows[r][1], rows[r][2], rows[r][3]));
}

// One routine serves both reading and writing, so the sequence of calls is itself the stored
// layout. Reordering them would make existing data unreadable.
void CTexCoordGen::serial(Util::IMStream& stream) {
  stream.serialTag(Util::chunkTag("tcgn"));
  uint32_t count = uint32_t(params.size());
  stream.serialCount(count, 8);
  // When reading, the old list is dropped and replaced by count null slots, giving the loop below
  // one element to fill per stored reference. When writing, the list must be left as it is, since
  // the same loop stores it.
  if (stream.isReading()) params.assign(count, nullptr);
  for (CShaderParamPtr& p : params) Util::serialCountedPtr(stream, p);
  Util::serialCountedPtr(stream, matrix);
  stream.serial(projective);
}

void CTexCoordGenStd::serial(Util::IMStream& stream) {
  // The common part comes first in the stream, ahead of the mode and the coordinate set.
  CTexCoordGen::serial(stream);
  // Going through a local gives the mode a fixed 32-bit width in the stream and keeps an unchecked
  // value out of the member.
  int32_t storedMode = mode;
  stream.serial(storedMode);
  stream.serial(texCoordIndex);
  // With 35 modes, 34 passes and 35 throws. On a throw the mode member keeps its former value, but
  // the parameters, matrix, projective flag and texCoordIndex have already been through the
  // stream, so a generator whose read failed may be partly overwritten.
  if (storedMode < 0 || storedMode >= kNumModes)
    throw std::runtime_error(Util::format("Texture-coordinate generator mode %d is out of range", storedMode));
  mode = storedMode;
}

bool CTexCoordGenStd::hlslBody(std::string& out) const {
  // The constructor accepts any integer and mode is a public member, so the range has to be tested
  // here before it indexes the table.
  if (mode < 0 || mode >= kNumModes) {
    Util::log("Texture-coordinate generator mode %d is out of range", mode);
    out.clear();
    return false;
  }
  // Mode 11 with coordinate set 2, for example, yields "return toVector4(vertex.TexCoord2) +
  // Param0;" and a newline.
  out = replaceIndex(g_modeBodies[mode], texCoordIndex);
  return true;
}

CTexCoordGen* CTexCoordGenStd::clone() const {
  CTexCoordGenStd* copy = new CTexCoordGenStd(mode, texCoordIndex);
  // The copy's list must keep the original order, because the body finds its parameters by
  // position.
  cloneParamList(params, copy->params);
  // The matrix is optional, and a null one must not be dereferenced; the copy's matrix then stays
  // null as well.
  if (matrix) copy->matrix = matrix->clone();
  return copy;
}

// The cheap tests run first, and the texts are built only once the flags and parameter counts
// agree.
bool equalTexCoordGens(const CTexCoordGen& a, const CTexCoordGen& b, bool targetPS20) {
  // This shortcut also makes a generator with an out-of-range mode equal to itself, though it
  // equals no other object, since it has no body to compare.
  if (&a == &b) return true;
  if (!targetPS20 && a.projective != b.projective) return false;
  if (a.params.size() != b.params.size()) return false;
  std::string bodyA, bodyB;
  // Comparing texts lets different modes match: 3 and 25 share a body, so they are equal when
  // their parameters and matrices are. Likewise, two mode 9 generators that differ only in
  // texCoordIndex match, because that body never uses it.
  if (!a.hlslBody(bodyA) || !b.hlslBody(bodyB) || bodyA != bodyB) return false;
  // Parameters are matched by position, as the body numbers them. The size test above keeps the
  // index valid for b.
  for (size_t i = 0; i < a.params.size(); ++i)
    if (!equalParams(a.params[i].get(), b.params[i].get())) return false;
  // Either matrix pointer may be null at this point.
  return equalParams(a.matrix.get(), b.matrix.get());
}

}  // namespace SL
