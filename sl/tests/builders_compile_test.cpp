// Every standard builder, with representative arguments, for every vertex
// format the engine draws with, with and without fog, for ps_2_0 and ps_1_4:
// its programs compile through the HLSL layer or are refused only with a
// code the shading language falls back on.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "compile_support.h"
#include "sl/skinning.h"
#include "trees.h"

namespace {

using SL::CNode;
using SLTest::texture2D;

SL::CShaderTexture* cube() { return new SL::CShaderTextureFromPtr(Driver3D::createNormalizerCubeMap(16)); }
// The raw-pointer counterpart of cube(), for builders that take a driver texture and not a shader
// texture.
Driver3D::CTexture* cubePtr() { return Driver3D::createNormalizerCubeMap(16); }
Driver3D::CTexture* ptr2D() { return new SLTest::CNamedTexture2D("ptr.tga"); }
SL::CShaderParam* projection() { return new SL::CShaderParamScreenProjectionScale; }
CNode* coord() { return SLTest::texAtCoordSet("coord.tga", 0); }
// Its four channels differ, and the alpha of 1 serves other rows as a neutral divisor, factor or
// exponent term.
CNode* colour() { return SL::constant(0.25f, 0.5f, 0.75f, 1); }
CNode* normalMap() { return SL::biasX2(SLTest::texAtCoordSet("normal.tga", 0)); }

// One row of the table. build is a function and not a ready tree because each combination of
// format, target and fog makes a tree of its own.
struct BuilderCase {
  const char* name;
  std::function<CNode*()> build;
  // Reads an operation ps_1_4 lacks (normalize, pow, length): there the layer
  // refuses it with X4532, which has no fallback, so materials for ps_1_4 use
  // normaliser cube maps instead.
  bool ps20Only = false;
};

// The name appears in failure messages and keys the fallback counts, so it should be unique. Rows
// that leave out the last value get ps20Only = false.
const BuilderCase kBuilders[] = {
    {"vertexColor0", [] { return SL::vertexColor0(); }},
    {"vertexColor1", [] { return SL::vertexColor1(); }},
    {"paramNode",
     [] {
       return SL::paramNode(new SL::CShaderParamColorBlender(1, {1, 0, 0, 1}, {0, 1, 0, 1}, true, true, false));
     }},
    {"constant", [] { return colour(); }},
    {"tex", [] { return SL::tex(SL::lightVector(nullptr), cube()); }},
    {"texProj",
     [] {
       // Joins four scalar channels into one projective coordinate; the fourth is the alpha of
       // colour(), 1, so the divide by w leaves the others unchanged.
       return SL::texProj(
           SL::combineChannels(SL::red(coord()), SL::green(coord()), SL::blue(coord()), SL::alpha(colour())),
           texture2D("proj.tga"));
     }},
    {"texAllChannels", [] { return SL::texAllChannels(SL::vertexNormalNode(nullptr), cube()); }},
    {"texFromPtrAllChannels", [] { return SL::texFromPtrAllChannels(SL::halfVector(nullptr), cubePtr()); }},
    {"textureNode", [] { return SL::textureNode(SL::red(coord()), SL::green(coord()), ptr2D()); }},
    {"combineChannels",
     [] { return SL::combineChannels(SL::red(colour()), nullptr, SL::blue(coord()), SL::alpha(coord())); }},
    {"alphaOfNode", [] { return SL::alphaOfNode(coord(), SL::alpha(colour())); }},
    {"negate", [] { return SL::negate(coord()); }},
    {"complement", [] { return SL::complement(coord()); }},
    {"biasX2", [] { return SL::biasX2(coord()); }},
    {"times2", [] { return SL::times2(coord()); }},
    {"alpha", [] { return SL::alpha(coord()); }},
    {"red/green/blue", [] { return SL::combineChannels(SL::red(coord()), SL::green(coord()), SL::blue(coord())); }},
    {"normalize3", [] { return SL::normalize3(SL::lightVector(nullptr)); }, true},
    {"refractionVectorNode", [] { return SL::refractionVectorNode(cube(), 0.9f); }},
    {"reflectionVectorNode", [] { return SL::reflectionVectorNode(cube()); }},
    {"viewVectorByNormalRows", [] { return SL::viewVectorByNormalRows(32); }},
    {"tangentSpaceModelRow", [] { return SL::tangentSpaceModelRow(1, 0.5f); }},
    {"tangentSpaceModelViewRow", [] { return SL::tangentSpaceModelViewRow(2, 1); }},
    {"screenProjectTex", [] { return SL::screenProjectTex(texture2D("screen.tga"), projection()); }},
    {"screenProjectTexFromPtr", [] { return SL::screenProjectTexFromPtr(ptr2D(), projection()); }},
    {"screenProjectTexScaled", [] { return SL::screenProjectTexScaled(texture2D("screen.tga"), 0.1f, projection()); }},
    {"screenProjectTexCoord", [] { return SL::screenProjectTexCoord(projection()); }},
    {"tangentLightVector", [] { return SL::tangentLightVector(nullptr); }},
    {"tangentLightVector(cube)", [] { return SL::tangentLightVector(cubePtr()); }},
    {"tangentViewVector", [] { return SL::tangentViewVector(cubePtr()); }},
    {"lightVector", [] { return SL::lightVector(nullptr); }},
    {"halfVector", [] { return SL::halfVector(cubePtr()); }},
    {"lightViewVectorNode", [] { return SL::lightViewVectorNode(nullptr, 5); }},
    {"tangentHalfVector", [] { return SL::tangentHalfVector(cube()); }},
    {"tangentHalfVectorFromPtr", [] { return SL::tangentHalfVectorFromPtr(nullptr); }},
    {"lightingLookupCoord", [] { return SL::lightingLookupCoord(ptr2D()); }},
    {"vertexNormalNode", [] { return SL::vertexNormalNode(cubePtr()); }},
    {"vertexTangentNode", [] { return SL::vertexTangentNode(nullptr); }},
    {"mul", [] { return SL::mul(coord(), SL::alpha(colour())); }},
    {"makeBinaryOp add/sub/min/max",
     [] {
       // Builds max(coord + colour, min(coord - colour, colour)), which puts four operations into
       // one program.
       return SL::makeBinaryOp(SL::kOpMax, SL::makeBinaryOp(SL::kOpAdd, coord(), colour()),
                               SL::makeBinaryOp(SL::kOpMin, SL::makeBinaryOp(SL::kOpSub, coord(), colour()), colour()));
     }},
    {"makeBinaryOp dot4/length/pow",
     [] {
       // The base is a four-component dot product; the exponent is the x of a normalised light
       // vector plus the w of colour(), 1. The pow and the normalize3 are what restrict this row
       // to ps_2_0.
       return SL::makeBinaryOp(SL::kOpPow, SL::makeBinaryOp(SL::kOpDot4, coord(), colour(), true),
                               SL::makeBinaryOpFromInputs(
                                   SL::kOpAdd, SL::CNodeInput(SL::normalize3(SL::lightVector(nullptr)), SL::kSelectX),
                                   SL::CNodeInput(colour(), SL::kSelectW)));
     },
     true},
    {"makeTernaryOp lerp/cmp",
     [] {
       // The red of coord() is the tested value; a lerp weighted by a texture alpha is one choice
       // and the constant is the other.
       return SL::makeTernaryOp(SL::kOpCmp, SL::red(coord()),
                                SL::makeTernaryOp(SL::kOpLerp, coord(), colour(), SL::alpha(coord())), colour());
     }},
    {"makeTernaryOpFromInputs mad",
     [] {
       // Computes coord.xyz * (0.25, 0.5, 0.75) + 1, mixing two three-component inputs with a
       // scalar one.
       return SL::makeTernaryOpFromInputs(SL::kOpMad, SL::CNodeInput(coord(), SL::kSelectXYZ),
                                          SL::CNodeInput(colour(), SL::kSelectXYZ),
                                          SL::CNodeInput(colour(), SL::kSelectW));
     }},
    {"transformByNormalModelRows", [] { return SL::transformByNormalModelRows(normalMap(), 1); }},
    {"projectByNormalModelViewRows", [] { return SL::projectByNormalModelViewRows(normalMap(), -0.5f); }},
    {"reflect",
     [] {
       // The cube is fetched with a vector computed from the normal map's texel, so this row
       // covers a texture read that depends on an earlier one.
       return SL::tex(SL::reflect(SL::viewVectorByNormalRows(32), SL::transformByNormalModelRows(normalMap(), 1)),
                      cube());
     }},
    {"lerpNodes", [] { return SL::lerpNodes(coord(), colour(), SL::alpha(coord())); }},
    {"fresnel(normal)", [] { return SL::fresnel(0.5f, 0.5f, normalMap(), 1); }},
    {"fresnel(1, 1)", [] { return SL::fresnel(1, 1, nullptr, 1); }},
    {"fresnel(0.5, 0.25)", [] { return SL::fresnel(0.5f, 0.25f, nullptr, 1); }},
    {"nullShader", [] { return SL::nullShader(); }},
    {"complexShader", [] { return SL::complexShader(); }},
    {"typical material", [] { return SLTest::typicalMaterialTree(); }, true},
};

// Takes each row through text generation and then compilation. Compiling and falling back both
// pass; the counts printed at the end show how often each happened, so a builder that starts to
// fall back is visible even while the test stays green.
TEST(BuildersCompile, EveryBuilderFormatFogAndTarget) {
  std::map<std::string, int> counts;     // "ps_2_0 compiled" -> n
  std::map<std::string, int> fallbacks;  // builder -> refused combinations
  for (const BuilderCase& b : kBuilders) {
    for (const SLTest::TFormat& format : SLTest::engineFormats()) {
      for (int target = 0; target < 2; ++target) {
        for (int fog = 0; fog < 2; ++fog) {
          SL::CShaderBuildDesc desc;
          // Target 0 is ps_1_4 and 1 is ps_2_0, the same reading as the profile name below.
          desc.targetPS20 = target;
          desc.vertexFormat = format.format;
          // The normal and tangent half of the prelude is added only for formats that carry a
          // normal, since it reads and writes vertex.Normal and vertex.Tangent. The description is
          // new in each iteration, so the palette is added once.
          if (format.skinned) SL::addSkinning(desc, (format.format & Driver3D::kFormatNormal) != 0);
          // Holds the new tree until the end of this iteration, past both generation and
          // compilation.
          SL::CNodePtr root(b.build());
          SL::CProgramTexts texts;
          std::string error;
          // An assertion and not an expectation: without texts there is nothing to compile, so the
          // whole test stops here.
          ASSERT_TRUE(SL::generateProgramTexts(root.get(), fog != 0, desc, texts, error)) << b.name << ": " << error;
          SLTest::TCompileOutcome outcome = SLTest::compilePrograms(texts, target != 0, error);
          const std::string profile = target ? "ps_2_0" : "ps_1_4";
          if (!target && b.ps20Only) {
            // For these rows on ps_1_4 the refusal is the expected result, and the error text must
            // carry its code. The continue then skips the general check below, because X4532 is
            // not among the fallback codes.
            EXPECT_NE(error.find("error X4532"), std::string::npos) << b.name << ": " << error;
            ++counts["ps_1_4 not available (X4532)"];
            continue;
          }
          // An expectation, so one failing combination is reported with its compiler text and the
          // remaining ones still run.
          EXPECT_NE(outcome, SLTest::kFailed)
              << b.name << " / " << format.name << " / " << profile << " / fog " << fog << ":\n"
              << error;
          // The key is the profile plus the outcome, for example "ps_1_4 fell back"; a key seen
          // for the first time starts from 0.
          ++counts[profile + (outcome == SLTest::kCompiled   ? " compiled"
                              : outcome == SLTest::kFellBack ? " fell back"
                                                             : " failed")];
          if (outcome == SLTest::kFellBack) ++fallbacks[profile + " " + b.name];
        }
      }
    }
  }
  std::printf("%-40s %6s\n", "target / outcome", "count");
  for (const auto& c : counts) std::printf("%-40s %6d\n", c.first.c_str(), c.second);
  std::printf("Builders refused (with a fallback code) on some combinations:\n");
  // Each key is one profile and one builder, so its ceiling is the number of formats times the two
  // fog settings: 16 stands for eight formats and has to follow engineFormats() if that list
  // changes.
  for (const auto& f : fallbacks) std::printf("  %-50s %3d of 16\n", f.first.c_str(), f.second);
  // Reading a missing key with [] inserts it as 0, so this sum stands after the printing loop;
  // earlier, it would add empty "failed" rows to the table.
  EXPECT_EQ(counts["ps_2_0 failed"] + counts["ps_1_4 failed"], 0);
}

}  // namespace
