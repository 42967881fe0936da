/*
 * Checks shader parameters, the small objects that turn a shading context into rows of float
 * constants, together with their comparison, cloning and storage. One table drives the value
 * tests: a case builds a parameter, the context is filled with known numbers, an optional setup
 * adjusts it, and the evaluated floats are compared with the expected rows. A second table gives
 * one entry per parameter class and drives the checks of names, equality, type identifiers and
 * clones. The remaining tests pin single rules such as the bone limit, per-vertex expressions,
 * shared operands and stored bytes. Parameters are reference counted, so the makers return raw
 * pointers that a smart pointer then takes over.
 */
#include "sl/shader_params.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "test_support.h"
#include "util/memory_stream.h"

namespace {

using Util::CMatrix34;
using Util::CRGBA;
using Util::CVector;
using Util::CVector4;
using Setup = std::function<void(SL::CShadingContext&)>;

// Equals 1 / 255, turning a byte channel into a 0 to 1 float. The PulseColor cases expect whole
// byte values times this, because blending happens in bytes. At weight 255 the channels 255 and
// 128 become 255 * 255 / 256 = 254 and 128 * 255 / 256 = 127 after truncation; at sin 0 the weight
// is 127, which gives 126 and 63.
const float k255 = 0.003921569f;

// A context whose fields hold distinct, easily checked values.
void fill(SL::CShadingContext& c) {
  // Time, local time, bones and the shadow map are not set here. They keep the context's defaults
  // unless a case's setup supplies them, which is what the "without map" and "empty" cases rely
  // on.
  c.localViewer = CVector(1, 2, 3);
  c.localLight = CVector(4, 5, 6);
  // LightAtten divides its first setting by the radius: 1 / 2 = 0.5 in the expected row, while the
  // second setting, 0.25, passes through unchanged.
  c.lightRadius = 2;
  // The channels differ so that a scaled light color shows swapped components. A factor of 2 gives
  // (1, 2, 0.5, 2), so alpha is scaled too and nothing is clamped to 1.
  c.lightColor = CVector4(0.5f, 1, 0.25f, 1);
  // Element i holds i + 1, so row r of the matrix starts at 4r + 1: row 0 is 1 to 4 and row 3 is
  // 13 to 16.
  for (int i = 0; i < 16; ++i) c.mvp.m[i] = float(i + 1);
  c.screenProjectionScale = CVector4(0.5f, -0.5f, 0.25f, 0.75f);
  c.modelMatrix = CMatrix34(Util::g_identityMatrix3, CVector(1, 2, 3));
  // Only the z offset differs from the origin, so going from object to light space turns the model
  // position (1, 2, 3) into (1, 2, 3 - 10) = (1, 2, -7), the last column of LocalLightMatrix.
  c.lightMatrix = CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 10));
  // Applied after the model matrix, this gives the cube map case its last column: 2 * 1 = 2, 2 * 2
  // = 4 and 2 * 3 + 1 = 7. The RGB shadow map case reuses these numbers: 2 + 7 = 9, 7 - 4 = 3 and
  // 2 * 7 = 14. Its size factors enter the z column only, as 2 * 1.9 = 3.8.
  c.worldToLight = CMatrix34(Util::CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 2), CVector(0, 0, 1));
  // The hardware shadow map case multiplies this by the model matrix alone, without worldToLight.
  // Its last column is therefore 1 + 0.5 = 1.5, 2 * 2 = 4, 3 * 3 = 9 and, from the bottom row that
  // copies z into w, 3.
  c.spotShadowProjection = Util::CMatrix4(1, 0, 0, 0.5f, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 1, 0);
  // Width and height differ so that a mix-up of the two shows in BiasedProjection, whose last two
  // values are 1 + 0.9 / 640 and 1 + 0.9 / 480.
  c.backBufferWidth = 640;
  c.backBufferHeight = 480;
}

// Builds a setup that sets the global clock only. The value is captured by copy because the
// returned function sits in the case table long after this call ends. For LightSpinnerY, time
// times speed is an angle in radians: pi * 0.5 = pi / 2, which carries the light-space offset (1,
// 2, -7) to (-7, 2, -1) before the 0.01 scale.
Setup atTime(double t) {
  return [t](SL::CShadingContext& c) { c.time = t; };
}
// Sets the other clock, read by the in-out blend and by the sinus and pulse parameters. With ramps
// of 0.25 at both ends, the in-out blend gives 0.125 / 0.25 = 0.5 going in, holds 1 in the middle,
// and gives (1 - 0.875) / 0.25 = 0.5 going out.
Setup atLocalTime(double t) {
  return [t](SL::CShadingContext& c) { c.localTime = t; };
}

// One row of the value table. The maker is stored instead of an object, so a parameter is created
// only when its test runs.
struct ValueCase {
  const char* name;
  // Returns a new object that nobody references yet; the caller must put it into a smart pointer.
  std::function<SL::CShaderParam*()> make;
  // Runs after the context is filled, so it may override those values. A nullptr here becomes an
  // empty function, which must not be called.
  Setup setup;
  // Row after row, four floats per row; an empty list means that the parameter uploads nothing.
  std::vector<float> expected;
};

// A 2D render target of 100 x 50 as the shadow map, for as long as it lives.
std::unique_ptr<Driver3DTest::CFakeRenderTarget2D> g_shadowMap;
// Width and height differ, so dividing by the wrong one is noticed: the offset (3, -2) becomes 3 /
// 100 = 0.03 and -2 / 50 = -0.04. In the RGB shadow map case the factors become 1 + 0.9 / 100 =
// 1.009 and 1 + 0.9 / 50 = 1.018, in place of 1.9 for a size of 1.
Setup withShadowMap() {
  return [](SL::CShadingContext& c) {
    g_shadowMap = std::make_unique<Driver3DTest::CFakeRenderTarget2D>(1, 100, 50);
    // The context gets a plain pointer while the global keeps ownership, so the target has to
    // outlive the evaluation.
    c.shadowMap = g_shadowMap.get();
  };
}

// Supplies a type identifier and cloning so that the evaluation inherited from the base can be
// tested on a concrete object. The class has no entry in the equality table, so its identifier is
// not compared with the others.
class BiasedProjection : public SL::CShaderParamBiasedProjection {
 public:
  SL::TTypeId getTypeId() const override { return {1, 2}; }
  SL::CShaderParam* clone() const override { return new BiasedProjection; }
};

// The end points differ in red, green and alpha and agree in blue, so a blend position can be read
// directly from the result.
const CVector4 kFrom(1, 0, 0, 1), kTo(0, 1, 0, 0);
// The expected color at blend position x between kFrom and kTo: x = 0 gives kFrom, x = 1 gives
// kTo, and x = 0.25 gives (0.75, 0.25, 0, 0.75).
std::vector<float> mix(float x) { return {1 - x, x, 0, 1 - x}; }
// Used as a negative phase it cancels the angle reached at local time 0.5 with speed 1. The sine
// is then 0 and the factor falls from 2 to the low value 1, leaving the light color unchanged.
const float kHalfPi = float(M_PI / 2);

const ValueCase kValueCases[] = {
    {"LocalViewer", [] { return new SL::CShaderParamLocalViewer; }, nullptr, {1, 2, 3, 1}},
    {"Constant", [] { return new SL::CShaderParamConstant(1, -2, 3.5f, 4); }, nullptr, {1, -2, 3.5f, 4}},
    {"LightPos", [] { return new SL::CShaderParamLightPos; }, nullptr, {4, 5, 6, 1}},
    {"LightAtten", [] { return new SL::CShaderParamLightAtten(1, 0.25f); }, nullptr, {0.5f, 0.25f, 1, 0}},
    {"MVPRow 0", [] { return new SL::CShaderParamMVPRow(0); }, nullptr, {1, 2, 3, 4}},
    {"MVPRow 3", [] { return new SL::CShaderParamMVPRow(3); }, nullptr, {13, 14, 15, 16}},
    {"MVPRow 9 (no such row)", [] { return new SL::CShaderParamMVPRow(9); }, nullptr, {0, 0, 0, 0}},
    {"ScreenProjectionScale",
     [] { return new SL::CShaderParamScreenProjectionScale; },
     nullptr,
     {0.5f, -0.5f, 0.25f, 0.75f}},
    // Ping-pong once at speed 2: from, halfway, to (held).
    {"ColorBlender pp t=0", [] { return new SL::CShaderParamColorBlender(2, kFrom, kTo, true, false, false); },
     atTime(0), mix(0)},
    {"ColorBlender pp t=0.25", [] { return new SL::CShaderParamColorBlender(2, kFrom, kTo, true, false, false); },
     atTime(0.25), mix(0.5f)},
    {"ColorBlender pp t=5", [] { return new SL::CShaderParamColorBlender(2, kFrom, kTo, true, false, false); },
     atTime(5), mix(1)},
    {"ColorBlender pp repeat t=1.5", [] { return new SL::CShaderParamColorBlender(1, kFrom, kTo, true, true, false); },
     atTime(1.5), mix(0.5f)},
    {"ColorBlender repeat t=2.25", [] { return new SL::CShaderParamColorBlender(1, kFrom, kTo, false, true, false); },
     atTime(2.25), mix(0.25f)},
    {"ColorBlender local time", [] { return new SL::CShaderParamColorBlender(1, kFrom, kTo, false, false, true); },
     [](SL::CShadingContext& c) {
       // A decoy: reading this clock by mistake would hold the blend at its end, x = 1, instead of
       // the expected 0.75.
       c.time = 100;
       c.localTime = 0.75;
     },
     mix(0.75f)},
    {"ColorBlenderInOut 0.125", [] { return new SL::CShaderParamColorBlenderInOut(kFrom, kTo, 0.25f, 0.25f); },
     atLocalTime(0.125), mix(0.5f)},
    {"ColorBlenderInOut 0.5", [] { return new SL::CShaderParamColorBlenderInOut(kFrom, kTo, 0.25f, 0.25f); },
     atLocalTime(0.5), mix(1)},
    {"ColorBlenderInOut 0.875", [] { return new SL::CShaderParamColorBlenderInOut(kFrom, kTo, 0.25f, 0.25f); },
     atLocalTime(0.875), mix(0.5f)},
    {"ColorBlenderInOut 1.5 (clamped)", [] { return new SL::CShaderParamColorBlenderInOut(kFrom, kTo, 0.25f, 0.25f); },
     atLocalTime(1.5), mix(0)},
    // k = low + sin (pi / 2) (high - low) / 2 = 2.
    {"SinusLightColor",
     [] { return new SL::CShaderParamSinusLightColor(1, 1, 3, 0); },
     atLocalTime(0.5),
     {1, 2, 0.5f, 2}},
    {"SinusLightColor phase",
     [] { return new SL::CShaderParamSinusLightColor(1, 1, 3, -kHalfPi); },
     atLocalTime(0.5),
     {0.5f, 1, 0.25f, 1}},
    {"PulseLightColor low",
     [] { return new SL::CShaderParamPulseLightColor(1, 0.5f, 2, 0); },
     atLocalTime(0.25),
     {0.25f, 0.5f, 0.125f, 0.5f}},
    {"PulseLightColor high",
     [] { return new SL::CShaderParamPulseLightColor(1, 0.5f, 2, 0); },
     atLocalTime(0.75),
     {1, 2, 0.5f, 2}},
    // sin = 1: weight 255, so B is not reached exactly.
    {"PulseColor sin 1",
     [] { return new SL::CShaderParamPulseColor(CRGBA(0, 0, 0, 0), CRGBA(255, 128, 0, 255), 1); },
     atLocalTime(0.5),
     {254 * k255, 127 * k255, 0, 254 * k255}},
    {"PulseColor sin 0",
     [] { return new SL::CShaderParamPulseColor(CRGBA(0, 0, 0, 0), CRGBA(255, 128, 0, 255), 1); },
     atLocalTime(0),
     {126 * k255, 63 * k255, 0, 126 * k255}},
    {"Multiply",
     [] {
       // The product is taken per component: (1, 2, 3, 4) times the light position (4, 5, 6, 1) is
       // (4, 10, 18, 4). The product object holds references to both operands, so nothing else
       // needs to free them.
       return new SL::CShaderParamMultiply(new SL::CShaderParamConstant(1, 2, 3, 4), new SL::CShaderParamLightPos);
     },
     nullptr,
     {4, 10, 18, 4}},
    {"Multiply without B",
     [] { return new SL::CShaderParamMultiply(new SL::CShaderParamConstant(1, 2, 3, 4), nullptr); },
     nullptr,
     {0, 0, 0, 0}},
    {"Multiply by a matrix",
     [] {
       // The second operand has three rows and the first has one. Such a pair is not multiplied;
       // the result is a single row of zeros, as with a null operand.
       return new SL::CShaderParamMultiply(new SL::CShaderParamConstant(1, 2, 3, 4), new SL::CShaderParamTexScaler);
     },
     nullptr,
     {0, 0, 0, 0}},
    {"ShadowMapOffset", [] { return new SL::CShadowMapOffset(3, -2); }, withShadowMap(), {0.03f, -0.04f, 0, 0}},
    {"ShadowMapOffset without map", [] { return new SL::CShadowMapOffset(3, -2); }, nullptr, {0, 0, 0, 0}},
    {"BiasedProjection", [] { return new BiasedProjection; }, nullptr, {2, 1, 1 + 0.9f / 640, 1 + 0.9f / 480}},
    {"ConstantMatrix34",
     [] {
       // Nine different numbers and a separate translation reveal a transposed upload: the rows
       // must come out as 1 2 3, 4 5 6 and 7 8 9, with the translation as their fourth components.
       return new SL::CShaderParamConstantMatrix34(
           CMatrix34(Util::CMatrix3(1, 2, 3, 4, 5, 6, 7, 8, 9), CVector(10, 11, 12)));
     },
     nullptr,
     {1, 2, 3, 10, 4, 5, 6, 11, 7, 8, 9, 12}},
    {"TexPanner t=3",
     [] { return new SL::CShaderParamTexPanner(0.25f, -0.5f, false); },
     atTime(3),
     {1, 0, 0, 0.75f, 0, 1, 0, -1.5f, 0, 0, 1, 1}},
    {"TexPanner wrap t=3",
     [] { return new SL::CShaderParamTexPanner(0.25f, -0.5f, true); },
     atTime(3),
     {1, 0, 0, 0.75f, 0, 1, 0, -0.5f, 0, 0, 1, 1}},
    {"TexPanner wrap t=7",
     [] { return new SL::CShaderParamTexPanner(0.25f, -0.5f, true); },
     atTime(7),
     {1, 0, 0, 0.75f, 0, 1, 0, -0.5f, 0, 0, 1, 1}},
    {"TexPannerScaled t=0.5",
     [] { return new SL::CShaderParamTexPannerScaled(1, 2, 3, 4, false); },
     atTime(0.5),
     {3, 0, 0, 0.5f, 0, 4, 0, 1, 0, 0, 1, 1}},
    {"TexScaler", [] { return new SL::CShaderParamTexScaler(2, 3, 4); }, nullptr, {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0}},
    // Light at (0, 0, 10), object at (1, 2, 3): object space to light space.
    {"LocalLightMatrix",
     [] { return new SL::CShaderParamLocalLightMatrix; },
     nullptr,
     {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, -7}},
    // Half a turn per second for pi seconds: 90 degrees about y, then x 0.01.
    {"LightSpinnerY t=pi",
     [] { return new SL::CShaderParamLightSpinnerY(0.5f); },
     atTime(M_PI),
     {0, 0, 0.01f, -0.07f, 0, 0.01f, 0, 0.02f, -0.01f, 0, 0, -0.01f}},
    {"LightSpinnerY t=0",
     [] { return new SL::CShaderParamLightSpinnerY(0.5f); },
     atTime(0),
     {0.01f, 0, 0, 0.01f, 0, 0.01f, 0, 0.02f, 0, 0, 0.01f, -0.07f}},
    {"LocalToSpotCubeMap",
     [] { return new SL::CShaderParamLocalToSpotCubeMap; },
     nullptr,
     {2, 0, 0, 2, 0, 2, 0, 4, 0, 0, 2, 7}},
    {"LocalToSpotShadowMapHW",
     [] { return new SL::CShaderParamLocalToSpotShadowMapHW; },
     nullptr,
     {1, 0, 0, 1.5f, 0, 2, 0, 4, 0, 0, 3, 9, 0, 0, 1, 3}},
    // Without a shadow map the sizes are 1 x 1: A = B = 1.9.
    {"LocalToSpotShadowMapRGB",
     [] { return new SL::CShaderParamLocalToSpotShadowMapRGB; },
     nullptr,
     {2, 0, 3.8f, 9, 0, -2, 3.8f, 3, 0, 0, 4, 14, 0, 0, 4, 14}},
    {"LocalToSpotShadowMapRGB 100x50",
     [] { return new SL::CShaderParamLocalToSpotShadowMapRGB; },
     withShadowMap(),
     {2, 0, 2 * 1.009f, 9, 0, -2, 2 * 1.018f, 3, 0, 0, 4, 14, 0, 0, 4, 14}},
    {"BoneArray of 2",
     [] { return new SL::CShaderParamBoneArray; },
     [](SL::CShadingContext& c) {
       // Two bones give 2 * 3 rows, or 24 floats, one bone after the other. The second has another
       // scale and position, so a repeated or swapped bone would show.
       c.bones = {CMatrix34(Util::g_identityMatrix3, CVector(1, 2, 3)),
                  CMatrix34(Util::CMatrix3(2, 0, 0, 0, 2, 0, 0, 0, 2), CVector(-1, 0, 0))};
     },
     {1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 2, 0, 0, -1, 0, 2, 0, 0, 0, 0, 2, 0}},
    {"BoneArray empty", [] { return new SL::CShaderParamBoneArray; }, nullptr, {}},
};

class ParamValues : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ParamValues, UploadedRows) {
  const ValueCase& v = GetParam();
  SL::CShadingContext context;
  // Filling must come before the setup, or it would overwrite a light or matrix value that a case
  // wants to change.
  fill(context);
  if (v.setup) v.setup(context);
  Util::CSmartPtr<SL::CShaderParam> p(v.make());
  // The tolerance covers rounding in the sine, rotation and division results, whose expected
  // values are written as short decimals.
  SLTest::expectFloats(v.expected, SLTest::evaluateFloats(*p, context), 2e-5f);
  // Released only after the evaluation, because the context still points at the target until then.
  // Clearing the global also keeps one case's target from living on into the next.
  g_shadowMap.reset();
}

INSTANTIATE_TEST_SUITE_P(AllKinds, ParamValues, ::testing::ValuesIn(kValueCases),
                         [](const ::testing::TestParamInfo<ValueCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names and requires them to be unique. "ColorBlender pp t=0.25"
                           // becomes "ColorBlender_pp_t_0_25", so two case names must differ in
                           // more than punctuation.
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c) name += isalnum(*c) ? *c : '_';
                           return name;
                         });

TEST(ShaderParams, NormalRowParametersReadTheContextsDerivedRows) {
  SLTest::CMatrixDriver driver;
  // A uniform scale of 4 tells normals from positions: normals need the inverse transpose, so the
  // expected entries are 1 / 4 = 0.25 and not 4.
  driver.world4 = SLTest::diagonal4(4, 4, 4, 1);
  SL::CShadingContext context;
  context.driver = &driver;
  // A quarter turn about z. Its second row is (1, 0, 0), so the model-view row is (0.25, 0, 0, 0);
  // with the rotation transposed the sign would be negative.
  context.viewMatrix = CMatrix34(Util::CMatrix3(0, -1, 0, 1, 0, 0, 0, 0, 1), Util::g_zeroVector);
  // Called once the driver, its world matrix and the view matrix are in place, since the rows
  // checked below depend on them.
  context.updateWorldMatrix();
  SLTest::expectFloats({0, 0.25f, 0, 0}, SLTest::evaluateFloats(SL::CShaderParamNormalModelRow(1), context));
  SLTest::expectFloats({0.25f, 0, 0, 0}, SLTest::evaluateFloats(SL::CShaderParamNormalModelViewRow(1), context));
  SLTest::expectFloats({0, 0, 0, 1}, SLTest::evaluateFloats(SL::CShaderParamNormalModelRow(3), context));
}

TEST(ShaderParams, BoneArrayNeverUploadsPastTheDeclaredArray) {
  SL::CShadingContext context;
  // 55 bones exceed the declared 40, so the used size must be cut to 40 instead of following the
  // context.
  context.bones.assign(55, CMatrix34(Util::g_identityMatrix3, CVector(1, 1, 1)));
  SL::CShaderParamBoneArray bones;
  EXPECT_EQ(bones.getArraySize(), 40u);
  EXPECT_EQ(bones.getNumRows(), 3u);
  EXPECT_EQ(bones.getUsedArraySize(context), 40u);
  // Room for all 55 bones, so that an upload without the limit would land in this buffer and be
  // seen in the marker value -7, not write beyond the vector.
  std::vector<CVector4> scratch(3 * 55, CVector4(-7, -7, -7, -7));
  bones.evaluate(context, scratch.data());
  // Row 119 is the last row of the 40th bone: the z axis with translation 1. Checking it shows
  // that the limit does not stop one bone early.
  EXPECT_EQ(scratch[3 * 40 - 1], CVector4(0, 0, 1, 1));
  EXPECT_EQ(scratch[3 * 40], CVector4(-7, -7, -7, -7)) << "rows past bone 40 untouched";
}

TEST(ShaderParams, PerVertexLightExpressions) {
  SL::TPerVertexLight off, on;
  on.enabled = 1;
  // Deliberately unlike the index 2 passed below. The expressions name TexCoord3, so the number
  // comes from the argument plus one and not from this field.
  on.texCoordSet = 5;
  SL::CShaderParamLightPos pos;
  SL::CShaderParamLightAtten atten(1, 0.25f);
  EXPECT_FALSE(pos.isPerVertex(off));
  EXPECT_FALSE(atten.isPerVertex(off));
  EXPECT_TRUE(pos.isPerVertex(on));
  EXPECT_TRUE(atten.isPerVertex(on));
  EXPECT_FALSE(SL::CShaderParamConstant().isPerVertex(on));
  EXPECT_FALSE(SL::CShaderParamLocalViewer().isPerVertex(on));
  EXPECT_EQ(pos.perVertexExpression(on, 2), "float4(vertex.TexCoord3.x, vertex.TexCoord3.y, vertex.TexCoord3.z, 1.f)");
  // Settings are written into the shader text with six decimals. The first one is multiplied by
  // the w component of the coordinate, where evaluation would divide by the light radius.
  EXPECT_EQ(atten.perVertexExpression(on, 2), "float4(1.000000 * vertex.TexCoord3.w, 0.250000, 1.0, 0.0)");
  EXPECT_EQ(SL::CShaderParamConstant().perVertexExpression(on, 0), "");
}

TEST(ShaderParams, TypeNames) {
  // Indexed by row count. Only one to four rows have a type name; zero, five and the largest
  // 32-bit value must give an empty string and not read outside a table.
  const char* expected[] = {"", "float4", "float2x4", "float3x4", "float4x4", ""};
  for (uint32_t rows = 0; rows < 6; ++rows) EXPECT_EQ(SL::paramTypeName(rows), expected[rows]) << rows;
  EXPECT_EQ(SL::paramTypeName(0xFFFFFFFFu), "");
}

// --- equality and cloning

struct EqualityCase {
  // The name the object itself reports, which can differ from the C++ type: CShaderParamTexPanner
  // reports CShaderParamPanner.
  const char* className;
  std::function<SL::CShaderParam*()> make;
  // The same class with other settings (none for classes without settings).
  std::vector<std::function<SL::CShaderParam*()>> others;
};

// These differ only in the last component, so a comparison that skips w would wrongly find them
// equal.
const CVector4 kC1(1, 2, 3, 4), kC2(1, 2, 3, 5);
SL::CShaderParam* constant(float w) { return new SL::CShaderParamConstant(1, 2, 3, w); }

// The variants mostly change one setting at a time, so a field left out of isEqual makes a check
// fail; ColorBlender has six for its six settings. The first maker of LightAtten and LightSpinnerY
// has to keep the values 0.5, 0.5 and 1, because their clones come out with these settings and the
// test expects a clone to equal its source.
const EqualityCase kEqualityCases[] = {
    {"CShaderParamLocalViewer", [] { return new SL::CShaderParamLocalViewer; }, {}},
    {"CShaderParamConstant", [] { return constant(4); }, {[] { return constant(5); }}},
    {"CShaderParamLightPos", [] { return new SL::CShaderParamLightPos; }, {}},
    {"CShaderParamLightAtten",
     [] { return new SL::CShaderParamLightAtten(0.5f, 0.5f); },
     {[] { return new SL::CShaderParamLightAtten(1, 0.5f); }, [] { return new SL::CShaderParamLightAtten(0.5f, 0); }}},
    {"CShaderParamMVPRow", [] { return new SL::CShaderParamMVPRow(1); }, {[] {
       return new SL::CShaderParamMVPRow(2);
     }}},
    {"CShaderParamNormalModelRow", [] { return new SL::CShaderParamNormalModelRow(1); }, {[] {
       return new SL::CShaderParamNormalModelRow(0);
     }}},
    {"CShaderParamNormalModelViewRow", [] { return new SL::CShaderParamNormalModelViewRow(1); }, {[] {
       return new SL::CShaderParamNormalModelViewRow(2);
     }}},
    {"CShaderParamScreenProjectionScale", [] { return new SL::CShaderParamScreenProjectionScale; }, {}},
    {"CShaderParamColorBlender",
     [] { return new SL::CShaderParamColorBlender(1, kC1, kC2, true, false, true); },
     {[] { return new SL::CShaderParamColorBlender(2, kC1, kC2, true, false, true); },
      [] { return new SL::CShaderParamColorBlender(1, kC2, kC2, true, false, true); },
      [] { return new SL::CShaderParamColorBlender(1, kC1, kC1, true, false, true); },
      [] { return new SL::CShaderParamColorBlender(1, kC1, kC2, false, false, true); },
      [] { return new SL::CShaderParamColorBlender(1, kC1, kC2, true, true, true); },
      [] { return new SL::CShaderParamColorBlender(1, kC1, kC2, true, false, false); }}},
    {"CShaderParamColorBlenderInOut",
     [] { return new SL::CShaderParamColorBlenderInOut(kC1, kC2, 0.25f, 0.5f); },
     {[] { return new SL::CShaderParamColorBlenderInOut(kC2, kC2, 0.25f, 0.5f); },
      [] { return new SL::CShaderParamColorBlenderInOut(kC1, kC1, 0.25f, 0.5f); },
      [] { return new SL::CShaderParamColorBlenderInOut(kC1, kC2, 0.5f, 0.5f); },
      [] { return new SL::CShaderParamColorBlenderInOut(kC1, kC2, 0.25f, 0.25f); }}},
    {"CShaderParamSinusLightColor",
     [] { return new SL::CShaderParamSinusLightColor(1, 2, 3, 4); },
     {[] { return new SL::CShaderParamSinusLightColor(9, 2, 3, 4); },
      [] { return new SL::CShaderParamSinusLightColor(1, 9, 3, 4); },
      [] { return new SL::CShaderParamSinusLightColor(1, 2, 9, 4); },
      [] { return new SL::CShaderParamSinusLightColor(1, 2, 3, 9); }}},
    {"CShaderParamPulseLightColor", [] { return new SL::CShaderParamPulseLightColor(1, 2, 3, 4); }, {[] {
       return new SL::CShaderParamPulseLightColor(1, 2, 3, 5);
     }}},
    {"CShaderParamPulseColor",
     [] { return new SL::CShaderParamPulseColor(CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8), 1); },
     {[] { return new SL::CShaderParamPulseColor(CRGBA(1, 2, 3, 5), CRGBA(5, 6, 7, 8), 1); },
      [] { return new SL::CShaderParamPulseColor(CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 9), 1); },
      [] { return new SL::CShaderParamPulseColor(CRGBA(1, 2, 3, 4), CRGBA(5, 6, 7, 8), 2); }}},
    {"CShaderParamMultiply",
     [] { return new SL::CShaderParamMultiply(constant(4), new SL::CShaderParamLightPos); },
     {[] { return new SL::CShaderParamMultiply(constant(5), new SL::CShaderParamLightPos); },
      [] { return new SL::CShaderParamMultiply(constant(4), nullptr); }}},
    {"CShadowMapOffset",
     [] { return new SL::CShadowMapOffset(1, 2); },
     {[] { return new SL::CShadowMapOffset(2, 2); }, [] { return new SL::CShadowMapOffset(1, 1); }}},
    {"CShaderParamConstantMatrix34",
     [] { return new SL::CShaderParamConstantMatrix34(Util::g_identityMatrix34); },
     {[] { return new SL::CShaderParamConstantMatrix34(CMatrix34(Util::g_identityMatrix3, CVector(0, 0, 1))); }}},
    {"CShaderParamPanner",
     [] { return new SL::CShaderParamTexPanner(1, 2, true); },
     {[] { return new SL::CShaderParamTexPanner(0, 2, true); },
      [] { return new SL::CShaderParamTexPanner(1, 0, true); },
      [] { return new SL::CShaderParamTexPanner(1, 2, false); }}},
    {"CShaderParamTexPannerScaled",
     [] { return new SL::CShaderParamTexPannerScaled(1, 2, 3, 4, true); },
     {[] { return new SL::CShaderParamTexPannerScaled(0, 2, 3, 4, true); },
      [] { return new SL::CShaderParamTexPannerScaled(1, 0, 3, 4, true); },
      [] { return new SL::CShaderParamTexPannerScaled(1, 2, 0, 4, true); },
      [] { return new SL::CShaderParamTexPannerScaled(1, 2, 3, 0, true); },
      [] { return new SL::CShaderParamTexPannerScaled(1, 2, 3, 4, false); }}},
    {"CShaderParamTexScaler",
     [] { return new SL::CShaderParamTexScaler(1, 2, 3); },
     {[] { return new SL::CShaderParamTexScaler(0, 2, 3); }, [] { return new SL::CShaderParamTexScaler(1, 0, 3); },
      [] { return new SL::CShaderParamTexScaler(1, 2, 0); }}},
    {"CShaderParamLocalLightMatrix", [] { return new SL::CShaderParamLocalLightMatrix; }, {}},
    {"CShaderParamLightSpinnerY", [] { return new SL::CShaderParamLightSpinnerY(1); }, {[] {
       return new SL::CShaderParamLightSpinnerY(2);
     }}},
    {"CShaderParamLocalToSpotCubeMap", [] { return new SL::CShaderParamLocalToSpotCubeMap; }, {}},
    {"CShaderParamLocalToSpotShadowMapHW", [] { return new SL::CShaderParamLocalToSpotShadowMapHW; }, {}},
    {"CShaderParamLocalToSpotShadowMapRGB", [] { return new SL::CShaderParamLocalToSpotShadowMapRGB; }, {}},
    {"CShaderParamBoneArray", [] { return new SL::CShaderParamBoneArray; }, {}},
};

// The bit patterns of floats: equal evaluations compare equal even as NaN.
std::vector<uint32_t> bits(const std::vector<float>& f) {
  std::vector<uint32_t> b(f.size());
  // The guard matters for a bone array without bones, which evaluates to nothing: data() of an
  // empty vector may be null, and memcpy must not be given a null pointer even for zero bytes.
  if (!f.empty()) memcpy(b.data(), f.data(), 4 * f.size());
  return b;
}

TEST(ShaderParams, EqualityAndCloneOfEveryClass) {
  const size_t n = sizeof(kEqualityCases) / sizeof(kEqualityCases[0]);
  // A new parameter kind needs a row in the table, or this count no longer matches.
  EXPECT_EQ(n, size_t(SL::kNumParamKinds));
  SL::CShadingContext context;
  fill(context);
  for (size_t i = 0; i < n; ++i) {
    const EqualityCase& e = kEqualityCases[i];
    SCOPED_TRACE(e.className);
    // Two separate objects from the same maker, so equality has to come from the settings and not
    // from the address.
    SL::CShaderParamPtr a(e.make()), b(e.make());
    EXPECT_EQ(a->getClassName(), e.className);
    EXPECT_TRUE(a->isEqual(*b));
    for (const auto& makeOther : e.others) {
      SL::CShaderParamPtr other(makeOther());
      EXPECT_FALSE(a->isEqual(*other));
      // Asked in both directions, because each object runs its own comparison and the answer must
      // be symmetric.
      EXPECT_FALSE(other->isEqual(*a));
    }
    // Different classes never compare equal, and identifiers are distinct.
    for (size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      SL::CShaderParamPtr other(kEqualityCases[j].make());
      EXPECT_FALSE(a->isEqual(*other)) << kEqualityCases[j].className;
      EXPECT_FALSE(SL::equalTypeIds(a->getTypeId(), other->getTypeId()));
    }
    // A clone is a new, unreferenced object of the same class and settings.
    SL::CShaderParam* raw = a->clone();
    EXPECT_NE(raw, a.get());
    // Has to be read before the smart pointer below takes the clone and raises its count. A clone
    // with a count of 0 belongs to whoever wraps it first.
    EXPECT_EQ(raw->getRefCount(), 0);
    EXPECT_EQ(raw->getCreator(), nullptr);
    SL::CShaderParamPtr clone(raw);
    EXPECT_EQ(clone->getClassName(), e.className);
    EXPECT_TRUE(clone->isEqual(*a));
    EXPECT_EQ(bits(SLTest::evaluateFloats(*clone, context)), bits(SLTest::evaluateFloats(*a, context)));
  }
}

TEST(ShaderParams, CloneExceptionsAndSharedOperands) {
  SL::CShaderParamPtr atten(new SL::CShaderParamLightAtten(1, 0));
  SL::CShaderParamPtr attenClone(atten->clone());
  SL::CShadingContext context;
  // With radius 1 the first uploaded value is the setting itself. The source holds (1, 0), yet the
  // clone yields 0.5 and 0.5, so this class does not carry its settings over.
  context.lightRadius = 1;
  SLTest::expectFloats({0.5f, 0.5f, 1, 0}, SLTest::evaluateFloats(*attenClone, context));
  EXPECT_FALSE(attenClone->isEqual(*atten));

  SL::CShaderParamPtr spinner(new SL::CShaderParamLightSpinnerY(3));
  SL::CShaderParamPtr spinnerClone(spinner->clone());
  // The same exception for the spinner: a source with speed 3 gives a clone with speed 1.
  EXPECT_EQ(static_cast<SL::CShaderParamLightSpinnerY*>(spinnerClone.get())->speed, 1.0f);

  SL::CShaderParamPtr p(new SL::CShaderParamLightPos), q(constant(1));
  SL::CShaderParamPtr pq(new SL::CShaderParamMultiply(p.get(), q.get()));
  SL::CShaderParamPtr qp(new SL::CShaderParamMultiply(q.get(), p.get()));
  // Operand order does not matter for equality, as the product is the same either way.
  EXPECT_TRUE(pq->isEqual(*qp));
  SL::CShaderParamPtr pqClone(pq->clone());
  auto* m = static_cast<SL::CShaderParamMultiply*>(pqClone.get());
  // Cloning a product copies only the product. Both versions refer to the same operand objects, so
  // a later change to an operand affects both.
  EXPECT_EQ(m->a.get(), p.get());
  EXPECT_EQ(m->b.get(), q.get());
  EXPECT_EQ(p->getRefCount(), 4);  // p, pq, qp and the clone
  // Products without operands must still compare, and do so as equal.
  SL::CShaderParamPtr none1(new SL::CShaderParamMultiply), none2(new SL::CShaderParamMultiply);
  EXPECT_TRUE(none1->isEqual(*none2));
}

TEST(ShaderParams, CloneParamList) {
  SL::TParamList source = {constant(1), nullptr, new SL::CShaderParamMVPRow(2)};
  // Starts with an unrelated entry to show that the old content is replaced, not extended.
  SL::TParamList destination = {constant(7)};
  SL::cloneParamList(source, destination);
  // Stops the test on a wrong size, since the lines below index into the list.
  ASSERT_EQ(destination.size(), 3u);
  EXPECT_NE(destination[0].get(), source[0].get());
  EXPECT_TRUE(destination[0]->isEqual(*source[0]));
  // An empty slot stays empty and keeps its place, so the positions in both lists still match.
  EXPECT_EQ(destination[1].get(), nullptr);
  EXPECT_TRUE(destination[2]->isEqual(*source[2]));
  SL::cloneParamList({}, destination);
  EXPECT_TRUE(destination.empty());
}

TEST(ShaderParams, StoredForms) {
  struct Case {
    std::function<SL::CShaderParam*()> make;
    std::vector<uint8_t> bytes;
  };
  // Numbers are stored with the low byte first: row 2 is 2, 0, 0, 0, and the float 1, bits
  // 3F800000, is 0, 0, 80, 3F. Having settings does not imply stored bytes, as LightAtten writes
  // none, while LocalViewer has no settings and still writes four.
  const Case cases[] = {
      {[] { return new SL::CShaderParamLocalViewer; }, {'m', 'p', 'h', 's'}},
      {[] { return new SL::CShaderParamScreenProjectionScale; }, {'m', 'p', 'h', 's'}},
      {[] { return new SL::CShaderParamMVPRow(2); }, {2, 0, 0, 0}},
      {[] { return new SL::CShaderParamNormalModelRow(1); }, {1, 0, 0, 0}},
      {[] { return new SL::CShaderParamNormalModelViewRow(3); }, {3, 0, 0, 0}},
      {[] { return new SL::CShaderParamConstant(1, 0, 0, -2); },
       {0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0}},
      {[] { return new SL::CShaderParamLightAtten(1, 2); }, {}},
      {[] { return new SL::CShaderParamBoneArray; }, {}},
  };
  for (const Case& c : cases) {
    SL::CShaderParamPtr p(c.make());
    // The flag selects the direction: true makes a stream that serial writes to, false one that it
    // reads from.
    Util::CMemoryStream out(true);
    p->serial(out);
    EXPECT_EQ(out.getBuffer(), c.bytes) << p->getClassName();
  }
  // Reading fills the settings back.
  Util::CMemoryStream out(true);
  // The two are stored back to back, 16 bytes and then 4, with nothing between them to mark type
  // or length. They must therefore be read in the same order and by the same classes.
  SL::CShaderParamConstant(1, 2, 3, 4).serial(out);
  SL::CShaderParamMVPRow(3).serial(out);
  std::vector<uint8_t> bytes = out.getBuffer();
  Util::CMemoryStream in(false);
  // The stream takes the contents by exchange, so the local vector no longer holds the stored
  // bytes afterwards.
  in.swapBuffer(bytes);
  SL::CShaderParamConstant constantBack;
  SL::CShaderParamMVPRow rowBack;
  constantBack.serial(in);
  rowBack.serial(in);
  EXPECT_EQ(constantBack.value, CVector4(1, 2, 3, 4));
  EXPECT_EQ(rowBack.row, 3u);
}

}  // namespace
