/*
 * Follows a shade tree to a drawable program and then through a draw. The tests queue scripted
 * compile answers on a driver double, run the generator, and compare the driver's logged calls,
 * the source texts it received, the captured error output and the resulting register bindings.
 * Each queued answer serves one compile, so the answers must be pushed before the call and in the
 * order of the compiles; with an empty queue the compile succeeds. The later tests skip
 * generation: they fill programs by hand and check which one a shader picks and in what order its
 * setup uploads constants and states. The last test uses the real compiler instead of scripted
 * answers.
 */
#include "sl/shader_program.h"

#include "program_driver.h"
#include "sl/builders.h"
#include "sl/shader.h"
#include "sl/shader_params.h"
#include "sl/skinning.h"
#include "trees.h"

namespace {

using SL::CNode;
using SL::CNodePtr;
using SLTest::CProgramDriver;
using SLTest::TScriptedCompile;

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Texture a times a constant plus texture b times the light vector: two
// samplers, one pixel parameter, one vertex parameter (the light position).
CNode* twoTextureTree() {
  return SL::makeBinaryOp(SL::kOpAdd, SL::mul(SLTest::texAtCoordSet("a.tga", 0), SL::constant(1, 2, 3, 4)),
                          SL::mul(SLTest::texAtCoordSet("b.tga", 0), SL::lightVector(nullptr)));
}

// Runs text generation on its own, so that a test can compare its result with what the full path
// sent to the driver. The fog flag comes last here but second in generateProgramTexts. A failure
// is recorded without stopping, and the caller then goes on with whatever the texts hold.
SL::CProgramTexts textsOf(const CNode* root, const SL::CShaderBuildDesc& desc, bool fog) {
  SL::CProgramTexts t;
  std::string error;
  EXPECT_TRUE(SL::generateProgramTexts(root, fog, desc, t, error)) << error;
  return t;
}

// Gives an empty string for a null entry, for another texture class and for a wrapper that holds
// nothing, so an empty result does not tell these three apart.
std::string heldName(const SL::CShaderTexture* t) {
  const auto* p = dynamic_cast<const SL::CShaderTextureFromPtr*>(t);
  return p && p->getHeldTexture() ? p->getHeldTexture()->getName() : std::string();
}

// The capabilities are asked for first, then the vertex compile, then the pixel compile. The
// vertex target stays vs_1_1 in both rows; the pixel target changes, and its macro is passed to
// both compiles, so with targetPS20 at 0 the vertex call also carries PS_1_4=1.
TEST(GenerateProgram, DriverCallsInOrderWithTargetsAndMacros) {
  struct Case {
    int ps20;
    const char* pixelCall;
  } cases[] = {{1, "compilePixelShader(ps_2_0,DIRECT3D=1 VS_1_1=1 PS_2_0=1)"},
               {0, "compilePixelShader(ps_1_4,DIRECT3D=1 VS_1_1=1 PS_1_4=1)"}};
  for (const Case& c : cases) {
    CProgramDriver d;
    CNodePtr root(SLTest::textureTree());
    SL::CShaderBuildDesc desc;
    desc.targetPS20 = c.ps20;
    SL::CShaderProgram program;
    EXPECT_TRUE(SL::generateProgram(root.get(), program, &d, true, desc));
    EXPECT_EQ(d.calls, (std::vector<std::string>{"getCaps",
                                                 "compileVertexShader(vs_1_1,DIRECT3D=1 VS_1_1=1 " +
                                                     std::string(c.ps20 ? "PS_2_0" : "PS_1_4") + "=1)",
                                                 c.pixelCall}));
    // The fog flag must match the one given to generateProgram above, or the vertex texts would
    // differ.
    const SL::CProgramTexts t = textsOf(root.get(), desc, true);
    EXPECT_EQ(d.vertexSources.at(0), t.vertexText);
    EXPECT_EQ(d.pixelSources.at(0), t.pixelText);
  }
}

// X3004 is not a code that leads to the fallback tree, so the refusal ends the generation after a
// single vertex compile. The text set beforehand acts as a marker: it survives only if nothing is
// written to the program before the vertex compile has succeeded.
TEST(GenerateProgram, VertexFailureSkipsThePixelCompileAndKeepsTheProgram) {
  CProgramDriver d;
  TScriptedCompile refused;
  refused.ok = false;
  refused.errors = "memory(4,1): error X3004: undeclared identifier 'q'";
  d.vertexAnswers.push_back(refused);
  CNodePtr root(SLTest::textureTree());
  SL::CShaderProgram program;
  program.vertexShader.text = "earlier";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SL::generateProgram(root.get(), program, &d, false, SL::CShaderBuildDesc()));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(d.callsStartingWith("compilePixelShader").empty());
  EXPECT_EQ(program.vertexShader.text, "earlier");
  const std::string vertexText = textsOf(root.get(), SL::CShaderBuildDesc(), false).vertexText;
  // The program text is logged ahead of the message, so a position such as (4,1) refers to lines
  // already printed. A piece that is not found gives npos, the largest size_t, which would satisfy
  // the order check if only the error were absent; hence the two checks for npos.
  const size_t textAt = log.find(vertexText), errorAt = log.find(refused.errors);
  EXPECT_NE(textAt, std::string::npos);
  EXPECT_NE(errorAt, std::string::npos);
  EXPECT_LT(textAt, errorAt);
}

// The compiler's tables decide what gets bound: a name must appear in a table and also be known to
// the generated texts or the description. Both sides are covered here, with table names that match
// nothing and with PreDropped, which no table reports and which therefore gets no binding.
TEST(GenerateProgram, BindingsFromTheConstantTables) {
  CProgramDriver d;
  CNodePtr root(twoTextureTree());
  SL::CShaderBuildDesc desc;
  SL::CShaderParamConstant* kept = new SL::CShaderParamConstant(5, 6, 7, 8);
  desc.preShaderParams = {{"PreKept", kept}, {"PreDropped", new SL::CShaderParamConstant(9, 9, 9, 9)}};
  const SL::CProgramTexts t = textsOf(root.get(), desc, true);
  ASSERT_EQ(t.vertexParams.size(), 1u);
  ASSERT_EQ(t.pixelParams.size(), 1u);
  ASSERT_EQ(t.textures.size(), 2u);

  TScriptedCompile v;
  // Each entry is a name with its first register and its register count, so MVP takes registers 0
  // to 3. The number after Param is an index into the generated parameter list, which has one
  // entry here: Param0 resolves and Param7 does not.
  v.constants = {{"MVP", {0, 4}},    {"FogGradient", {4, 1}}, {"Param0", {5, 1}},
                 {"Param7", {6, 1}}, {"Other", {7, 1}},       {"PreKept", {8, 1}}};
  v.assembly = "vs_1_1\nmov oPos, v0\n";
  TScriptedCompile p;
  // The pixel table has its own numbering: this Param0 is the first pixel parameter, not the
  // vertex parameter of the same name.
  p.constants = {{"Param0", {2, 1}}, {"Param3", {3, 1}}, {"Unknown", {4, 1}}};
  // The position in this list is the sampler register, and the number in the name selects the
  // generated texture. Sampler1 at position 0 puts texture 1 in register 0, and Sampler0 at
  // position 2 puts texture 0 in register 2. The list of textures has two entries, so Sampler9
  // finds none. Unmatched positions still take a slot, because dropping them would shift the
  // registers after them.
  p.samplers = {"Sampler1", "", "Sampler0", "Sampler9", "NotASampler"};
  p.assembly = "ps_2_0\nmov oC0, c2\n";
  d.vertexAnswers.push_back(v);
  d.pixelAnswers.push_back(p);
  SL::CShaderProgram program;
  ASSERT_TRUE(SL::generateProgram(root.get(), program, &d, true, desc));

  EXPECT_EQ(program.vertexShader.text, v.assembly);
  EXPECT_FALSE(program.vertexShader.fromFile);
  ASSERT_TRUE(program.renderStates.pixelShader);
  EXPECT_EQ(program.renderStates.pixelShader->text, p.assembly);
  EXPECT_FALSE(program.renderStates.pixelShader->fromFile);
  EXPECT_EQ(program.mvpRegister, 0);
  EXPECT_EQ(program.fogGradientRegister, 4);
  // Param7 (beyond the list) and Other are passed over; the kept pre-shader
  // parameter is a clone.
  ASSERT_EQ(program.vertexConstants.size(), 2u);
  // Two separate generation runs give the same object, so the parameter is shared with the tree
  // and not made anew by each run. Pre-shader parameters differ in this: the program gets its own
  // copy of those.
  EXPECT_EQ(program.vertexConstants[0].param.get(), t.vertexParams[0].get());
  EXPECT_EQ(program.vertexConstants[0].firstRegister, 5);
  EXPECT_NE(program.vertexConstants[1].param.get(), kept);
  EXPECT_TRUE(program.vertexConstants[1].param->isEqual(*kept));
  EXPECT_EQ(program.vertexConstants[1].firstRegister, 8);
  ASSERT_EQ(program.pixelConstants.size(), 1u);
  EXPECT_EQ(program.pixelConstants[0].param.get(), t.pixelParams[0].get());
  EXPECT_EQ(program.pixelConstants[0].firstRegister, 2);
  // Textures by reported register; unknown names stay empty.
  ASSERT_EQ(program.textures.size(), 5u);
  EXPECT_EQ(heldName(program.textures[0].get()), heldName(t.textures[1].get()));
  EXPECT_FALSE(program.textures[1]);
  EXPECT_EQ(heldName(program.textures[2].get()), heldName(t.textures[0].get()));
  EXPECT_FALSE(program.textures[3]);
  EXPECT_FALSE(program.textures[4]);
  // Render states from the description.
  EXPECT_EQ(program.renderStates.colorWriteMask, 15u);
  // The compare function and the reference value are filled in even while the alpha test is off.
  EXPECT_FALSE(program.renderStates.isAlphaTestEnabled());
  EXPECT_EQ(program.renderStates.alphaFunc, uint32_t(Driver3D::kCmpGreaterEqual));
  EXPECT_EQ(program.renderStates.alphaRef, 128);

  // Without a fog gradient in the table the register is -1; the alpha settings follow the description.
  desc.alphaTest = true;
  // The same program object is generated a second time, with values that differ from the first
  // run, so anything left over from that run would show in the checks below.
  desc.alphaRef = 77;
  desc.colorWriteMask = 7;
  v.constants.erase("FogGradient");
  // The first run used up both answers, so the pair is queued again. Only the vertex table has
  // changed.
  d.vertexAnswers.push_back(v);
  d.pixelAnswers.push_back(p);
  ASSERT_TRUE(SL::generateProgram(root.get(), program, &d, false, desc));
  EXPECT_EQ(program.fogGradientRegister, -1);
  EXPECT_TRUE(program.renderStates.isAlphaTestEnabled());
  EXPECT_EQ(program.renderStates.alphaRef, 77);
  EXPECT_EQ(program.renderStates.colorWriteMask, 7u);
  EXPECT_EQ(program.vertexConstants.size(), 2u) << "bindings are rebuilt, not appended";
}

// All the names are the same, so it is the number of reported registers that is refused, not the
// number of distinct textures: 16 slots and 17 reported samplers. The program must stay empty,
// which means the count is checked before anything is stored in it.
TEST(GenerateProgram, MoreSamplersThanTheBlockHoldsAreRefused) {
  CProgramDriver d;
  TScriptedCompile p;
  p.samplers.assign(Driver3D::CRenderStates::kNumTextures + 1, "Sampler0");
  d.pixelAnswers.push_back(p);
  CNodePtr root(SLTest::textureTree());
  SL::CShaderProgram program;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SL::generateProgram(root.get(), program, &d, false, SL::CShaderBuildDesc()));
  EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), "17 samplers"));
  EXPECT_FALSE(program.isPresent());
  EXPECT_TRUE(program.textures.empty());
}

// Each listed code sends the program to the fallback tree; other codes do not.
TEST(GenerateProgram, FallbackOnTheListedCodesOnly) {
  // The vertex flag chooses which compile is refused. The two stages have different lists: X4502
  // counts for both, while X4500 counts for the pixel stage only. In the last row the message
  // begins with the word error, with no blank before it, and is not taken for a listed code
  // although it contains X4502.
  struct Case {
    bool vertex;
    const char* errors;
    bool fallsBack;
  } cases[] = {
      {false, "memory(9,2): error X4500: overlapping register semantics", true},
      {false, "memory(9,2): error X4510: too many temporaries", true},
      {false, "memory(9,2): error X4502: too many instructions", true},
      {false, "memory(9,2): error X5608: too many texture indirections", true},
      {false, "memory(9,2): error X5500: too many arithmetic instructions", true},
      {false, "memory(9,2): error X4507: too many constants", true},
      {false, "memory(9,2): error X3004: undeclared identifier", false},
      {true, "memory(3,1): error X4502: too many instructions", true},
      {true, "memory(3,1): error X4500: overlapping register semantics", false},
      {true, "error X4502 without the leading blank", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.errors);
    CProgramDriver d;
    TScriptedCompile refused;
    refused.ok = false;
    refused.errors = c.errors;
    (c.vertex ? d.vertexAnswers : d.pixelAnswers).push_back(refused);
    // The fallback's pixel compile reports its two samplers.
    TScriptedCompile fallbackPixel;
    fallbackPixel.samplers = {"Sampler0", "Sampler1"};
    // For a refused pixel compile this is the second answer in the queue, after the refusal. For a
    // refused vertex compile it is the first, because the tree's own pixel compile never runs.
    // Either way it reaches the fallback's pixel compile; where no fallback happens it stays
    // unused.
    d.pixelAnswers.push_back(fallbackPixel);
    CNodePtr root(SLTest::textureTree());
    SL::CShaderProgram program;
    testing::internal::CaptureStderr();
    // The result is false even when the fallback has filled the program. A caller that wants to
    // know whether there is something to draw must ask isPresent.
    EXPECT_FALSE(SL::generateProgram(root.get(), program, &d, true, SL::CShaderBuildDesc()));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(contains(log, c.errors));
    EXPECT_EQ(program.isPresent(), c.fallsBack);
    if (c.fallsBack) {
      // One vertex compile belongs to the tree itself and one to the fallback. In the vertex rows
      // only the first is refused.
      EXPECT_EQ(d.callsStartingWith("compileVertexShader").size(), 2u);
      EXPECT_TRUE(contains(d.vertexSources.back(), "FogGradient")) << "same fog flag";
      bool pattern = false;
      // Every slot is searched, so the test does not depend on which sampler the pattern gets.
      for (const SL::CShaderTexturePtr& t : program.textures) pattern |= heldName(t.get()) == "complex shader";
      EXPECT_TRUE(pattern) << "the fallback's pattern texture is bound";
    } else {
      const std::string& text = c.vertex ? d.vertexSources.back() : d.pixelSources.back();
      // A program text missing from the log gives npos, which is not less than any position, so
      // this check also fails when the text was not logged. The error itself was found above.
      EXPECT_LT(log.find(text), log.find(c.errors)) << "the program text, then the error";
      EXPECT_EQ(d.callsStartingWith("compileVertexShader").size(), 1u);
    }
  }
}

// A tree deeper than a program may nest, or whose shared inputs would write more text than a
// program takes, is refused before generation and drawn with the fallback tree: its own program
// never reaches the compiler.
TEST(GenerateProgram, ATreeTooDeepOrTooLargeForAProgramFallsBack) {
  // Each entry wraps the one before it, and both vectors start from the same leaf. They keep every
  // level alive: the cases below hold raw pointers into them, and popping the deep one from the
  // back at the end releases one level at a time, outermost first, instead of the whole chain in
  // nested releases.
  std::vector<CNodePtr> deep{CNodePtr(SLTest::textureTree())}, large{deep.front()};
  // Each step adds one level above the leaf, so the last entry lies as many levels above it as the
  // limit counts.
  for (size_t i = 0; i < SL::kMaxGeneratedTreeDepth; ++i)
    deep.push_back(i % 2 ? SL::complement(deep.back().get()) : SL::negate(deep.back().get()));
  // Each level uses the level below it twice. In memory that is one more level per step, but
  // written out as text the leaf is repeated 2 to the power of 64 times, so the size has to be
  // judged without writing the text. This tree must give the size error and not the depth error.
  for (size_t i = 0; i < 64; ++i) large.push_back(SL::mul(large.back().get(), large.back().get()));
  struct Case {
    const CNode* root;
    const char* error;
  } cases[] = {{deep.back().get(), "Shade tree is too deep"}, {large.back().get(), "Shade tree is too large"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    CProgramDriver d;
    TScriptedCompile fallbackPixel;
    fallbackPixel.samplers = {"Sampler0", "Sampler1"};
    d.pixelAnswers.push_back(fallbackPixel);
    SL::CShaderProgram program;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(SL::generateProgram(c.root, program, &d, false, SL::CShaderBuildDesc()));
    EXPECT_TRUE(contains(testing::internal::GetCapturedStderr(), c.error));
    // The single vertex compile is the fallback's. If the tree's own text had been sent there
    // would be two, and the queued pixel answer could have gone to the wrong program.
    EXPECT_EQ(d.callsStartingWith("compileVertexShader").size(), 1u);
    EXPECT_TRUE(program.isPresent());
    bool pattern = false;
    for (const SL::CShaderTexturePtr& t : program.textures) pattern |= heldName(t.get()) == "complex shader";
    EXPECT_TRUE(pattern) << "the fallback's pattern texture is bound";
  }
  while (!deep.empty()) deep.pop_back();
}

TEST(GenerateProgram, ARefusedFallbackTreeStopsAfterOneFallback) {
  CProgramDriver d;
  TScriptedCompile refused;
  refused.ok = false;
  refused.errors = "error X4510: too many temporaries";
  // X4510 is a listed code, so the refusal of the fallback would itself qualify for a fallback.
  // Three refusals are queued and only two may be taken, one for the tree and one for its
  // fallback; a third would mean that the fallback is retried.
  d.pixelAnswers = {refused, refused, refused};
  CNodePtr root(SLTest::textureTree());
  SL::CShaderProgram program;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SL::generateProgram(root.get(), program, &d, false, SL::CShaderBuildDesc()));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(d.callsStartingWith("compilePixelShader").size(), 2u);
  EXPECT_FALSE(program.isPresent());
}

// A texture coordinate register tN belongs to generator N. Where that generator is projective, a
// texcrd that reads its xyz is rewritten to write xy only and to read through _dw.xyw. Other
// instructions and other registers keep their text.
TEST(ListingPatch, ProjectiveCoordinatesFetchWithDivide) {
  SL::CTexCoordGenStd* plain = new SL::CTexCoordGenStd(1, 0);
  SL::CTexCoordGenStd* projective = new SL::CTexCoordGenStd(16, 0);
  projective->projective = true;
  const std::vector<SL::CTexCoordGenPtr> generators = {plain, projective};
  // Register t1 is projective and t0 is not. The texld on t1 stays as it is, while both texcrd
  // lines after it change, the last one without a line end. In t12 the whole number has to be
  // read: stopping at the first digit would take it for t1 and patch it. Generator 12 does not
  // exist, so that line is kept. A mask that is already xy, a listing cut off after the register
  // letter and an empty listing also come back unchanged.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"texcrd r0.xyz, t1\n", "texcrd r0.xy, t1_dw.xyw\n"},
      {"texcrd r0.xyz, t0\n", "texcrd r0.xyz, t0\n"},
      {"texld r2, t1\ntexcrd r3.xyz, t1\ntexcrd r4.xyz, t1",
       "texld r2, t1\ntexcrd r3.xy, t1_dw.xyw\ntexcrd r4.xy, t1_dw.xyw"},
      {"texcrd r0.xyz, t12\n", "texcrd r0.xyz, t12\n"},
      {"texcrd r0.xy, t1\n", "texcrd r0.xy, t1\n"},
      {"texcrd r", "texcrd r"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    SL::patchProjectiveTexcrd(text, generators);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

TEST(ListingPatch, AppliedOnlyForPs14) {
  // A projective screen-space fetch (coordinate 0) on both targets.
  for (int ps20 : {0, 1}) {
    CProgramDriver d;
    TScriptedCompile p;
    // Both targets get this same listing, and its texcrd line would match the patch in either.
    // Only the target in the description decides, not the version named in the listing.
    p.assembly = "ps_1_4\ntexcrd r0.xyz, t0\n";
    d.pixelAnswers.push_back(p);
    static const float kRows[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}};
    SL::CTexCoordGenStd* g = new SL::CTexCoordGenStd(16, 0);
    g->projective = true;
    g->addConstantRows(kRows);
    CNode* fetch = new CNode;
    fetch->kind = SL::kNodeTexFetch;
    fetch->texture = SLTest::texture2D("screen");
    fetch->texCoordGen = g;
    CNodePtr root(fetch);
    SL::CShaderBuildDesc desc;
    desc.targetPS20 = ps20;
    const SL::CProgramTexts t = textsOf(root.get(), desc, false);
    // Without a projective generator at index 0 there would be nothing to patch, and the ps_2_0
    // half would pass without testing anything.
    ASSERT_FALSE(t.generators.empty());
    ASSERT_TRUE(t.generators[0]->projective);
    SL::CShaderProgram program;
    ASSERT_TRUE(SL::generateProgram(root.get(), program, &d, false, desc));
    EXPECT_EQ(program.renderStates.pixelShader->text, ps20 ? p.assembly : "ps_1_4\ntexcrd r0.xy, t0_dw.xyw\n");
  }
}

// A shader whose five programs are filled by hand: program i has its MVP at
// register 10 i.
struct CHandFilledShader {
  Util::CSmartPtr<SL::CShaderShadeTree> shader = new SL::CShaderShadeTree;
  // Programs not named in the list keep an empty vertex text and so count as absent.
  CHandFilledShader(std::initializer_list<int> filled) {
    for (int i : filled) {
      shader->programs[i].vertexShader.text = "vs_1_1";
      shader->programs[i].mvpRegister = 10 * i;
    }
  }
  // The first register of the model-view-projection upload, -1 for none.
  int usedProgram(CProgramDriver& d) {
    // Calls left from an earlier setup would otherwise be found first.
    d.calls.clear();
    SL::CShadingContext context;
    shader->setup(&d, context);
    std::vector<std::string> v = d.callsStartingWith("setVertexShaderConstant(");
    if (v.empty()) return -1;
    // The logged call reads like setVertexShaderConstant(30,...). Behind the bracket stoi takes 30
    // and stops at the comma, and 30 / 10 gives program 3.
    return std::stoi(v[0].substr(std::string("setVertexShaderConstant(").size())) / 10;
  }
};

// Program 0 is the main one with fog and 1 without, 3 and 4 are the same for the second pair, and
// 2 is the alternate. The alternate mode wins over the second pair and ignores fog, as the row
// with both modes set shows.
TEST(ShadeTreeShader, ProgramChoiceByFogAndModes) {
  CHandFilledShader s({0, 1, 2, 3, 4});
  CProgramDriver d;
  struct Case {
    bool alternate, second, fog;
    int program;
  } cases[] = {
      {false, false, true, 0}, {false, false, false, 1}, {true, false, true, 2},
      {true, true, false, 2},  {false, true, true, 3},   {false, true, false, 4},
  };
  for (const Case& c : cases) {
    // The modes stay on the shader from one row to the next, so each row sets or clears both.
    c.alternate ? s.shader->setAlternateMode() : s.shader->clearAlternateMode();
    c.second ? s.shader->setSecondPairMode() : s.shader->clearSecondPairMode();
    d.fog = c.fog;
    EXPECT_EQ(s.usedProgram(d), c.program) << c.alternate << c.second << c.fog;
    if (!c.alternate) {
      // The argument is true for no fog, the opposite of the driver's flag. The call follows the
      // second pair mode but is not compared in alternate mode, whose states have their own
      // getter, checked after the loop.
      EXPECT_EQ(&s.shader->getRenderStates(!c.fog), &s.shader->programs[c.program].renderStates);
    }
  }
  EXPECT_EQ(&s.shader->getAlternateRenderStates(), &s.shader->programs[2].renderStates);
  EXPECT_TRUE(s.shader->hasAlternateProgram());
  EXPECT_TRUE(s.shader->hasSecondPair());
}

// Asking for the alternate mode without an alternate program draws nothing: setup does not go back
// to the main pair, although that one is filled. Compiling is independent of the mode and creates
// the two filled programs.
TEST(ShadeTreeShader, AnUnfilledProgramIsSkippedWhole) {
  CHandFilledShader s({0, 1});
  CProgramDriver d;
  EXPECT_FALSE(s.shader->hasAlternateProgram());
  EXPECT_FALSE(s.shader->hasSecondPair());
  s.shader->setAlternateMode();
  d.calls.clear();
  SL::CShadingContext context;
  s.shader->setup(&d, context);
  EXPECT_TRUE(d.calls.empty()) << "no upload to a negative register, no empty vertex shader";
  s.shader->compile(&d);
  EXPECT_EQ(d.callsStartingWith("createVertexShader").size(), 2u) << "only the two filled programs";
}

// The order is vertex shader, pixel constants, vertex constants, MVP, fog gradient and last the
// render states.
TEST(ShaderProgramSetup, UploadOrderAndRegisters) {
  SL::CShaderProgram program;
  program.vertexShader.text = "vs_1_1";
  program.mvpRegister = 0;
  program.fogGradientRegister = 4;
  // The scaler's three rows go to the two registers its program reads (the third belongs to the
  // next constant).
  program.pixelConstants = {{new SL::CShaderParamConstant(1, 2, 3, 4), 3, 1},
                            {new SL::CShaderParamTexScaler(5, 6, 7), 5, 2}};
  // The binding leaves room for 120 registers, but the upload follows the bones in the context: 5
  // bones of 3 rows make 15 registers.
  program.vertexConstants = {{new SL::CShaderParamBoneArray, 10, 120}};
  program.renderStates.pixelShader = new Driver3D::CPixelShader("ps_2_0");
  SL::CShadingContext context;
  // Sixteen different values show the row order: register 0 gets 1 to 4 and register 3 gets 13 to
  // 16, with no transposing.
  context.mvp = Util::CMatrix4(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  context.fogGradient = Util::CVector4(0, 0, 0.5f, 0.25f);
  for (int b = 0; b < 5; ++b) {
    Util::CMatrix34 m;
    m.t = Util::CVector(float(b), 0, 0);
    context.bones.push_back(m);
  }
  CProgramDriver d;
  program.setup(&d, context);
  std::vector<std::string> expected = {"setVertexShader(shader)", "setPixelShaderConstant(3,1,2,3,4)",
                                       "setPixelShaderConstant(5,5,0,0,0)", "setPixelShaderConstant(6,0,6,0,0)",
                                       "setVertexShaderConstant(10,"};
  std::vector<std::string> bones;
  for (const std::string& c : d.calls)
    if (c.rfind("setVertexShaderConstant(", 0) == 0) bones.push_back(c);
  // Five bones of three rows: registers 10 to 24, then the MVP rows and the fog gradient.
  ASSERT_EQ(bones.size(), 15u + 4u + 1u);
  for (int k = 0; k < 15; ++k) EXPECT_EQ(bones[k].find(Util::format("setVertexShaderConstant(%d,", 10 + k)), 0u);
  EXPECT_EQ(bones[15], "setVertexShaderConstant(0,1,2,3,4)");
  EXPECT_EQ(bones[18], "setVertexShaderConstant(3,13,14,15,16)");
  EXPECT_EQ(bones[19], "setVertexShaderConstant(4,0,0,0.5,0.25)");
  // The entries are compared as prefixes, so the last one accepts whatever values the first bone
  // row holds.
  for (size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(d.calls[k].find(expected[k]), 0u) << d.calls[k];
  EXPECT_EQ(d.calls.back(), "setRenderStates");
  // The pixel shader has no call of its own; it reaches the driver inside the state block.
  EXPECT_EQ(d.lastStates.pixelShader.get(), program.renderStates.pixelShader.get());
}

// A shader texture that answers a texture chosen by the test.
class CSwitchTexture : public SL::CShaderTexture {
 public:
  SL::TTypeId getTypeId() const override { return SL::TTypeId{1, 2}; }
  uint32_t getTextureKind() const override { return 0; }
  Driver3D::CTexture* getTexture(SL::CShadingContext&) const override { return current; }
  std::string getClassName() const override { return "CSwitchTexture"; }
  // Not owned, so the test must keep the texture alive while it is set here.
  Driver3D::CTexture* current = nullptr;
};

// The position in the list is the sampler number. Textures are asked for again at each setup, so
// the second call must clear sampler 0 instead of keeping the texture from the first.
TEST(ShaderProgramSetup, SamplerTexturesFollowTheShaderTextures) {
  SL::CShaderProgram program;
  program.vertexShader.text = "vs_1_1";
  CSwitchTexture* sw = new CSwitchTexture;
  Util::CSmartPtr<Driver3D::CTexture> a(new SLTest::CNamedTexture2D("a")), b(new SLTest::CNamedTexture2D("b"));
  program.textures = {sw, nullptr, new SL::CShaderTextureFromPtr(b.get())};
  SL::CShadingContext context;
  CProgramDriver d;
  sw->current = a.get();
  program.setup(&d, context);
  EXPECT_EQ(d.lastStates.textures[0].get(), a.get());
  EXPECT_EQ(d.lastStates.textures[1].get(), nullptr) << "a null entry is skipped";
  EXPECT_EQ(d.lastStates.textures[2].get(), b.get());
  EXPECT_TRUE(d.callsStartingWith("setVertexShaderConstant").empty()) << "no MVP register, no upload";
  sw->current = nullptr;
  program.setup(&d, context);
  EXPECT_EQ(d.lastStates.textures[0].get(), nullptr) << "a null texture leaves its sampler empty";
}

// The program without fog is generated first but stored at index 1; the one with fog goes to index
// 0. A default description makes neither the second pair nor the alternate program.
TEST(BuildShadeTreeShader, MainPairWithoutThenWithFog) {
  CProgramDriver d;
  CNodePtr root(SLTest::textureTree());
  SL::CShaderPtr shader;
  ASSERT_TRUE(SL::buildShadeTreeShader(root.get(), shader, &d, SL::CShaderBuildDesc()));
  ASSERT_EQ(d.vertexSources.size(), 2u);
  EXPECT_FALSE(contains(d.vertexSources[0], "FogGradient"));
  EXPECT_TRUE(contains(d.vertexSources[1], "FogGradient"));
  auto* tree = dynamic_cast<SL::CShaderShadeTree*>(shader.get());
  ASSERT_TRUE(tree);
  EXPECT_TRUE(tree->programs[0].isPresent() && tree->programs[1].isPresent());
  EXPECT_FALSE(shader->hasSecondPair());
  EXPECT_FALSE(shader->hasAlternateProgram());

  // One failed generation: false, and the shader is stored all the same.
  TScriptedCompile refused;
  refused.ok = false;
  refused.errors = "error X3000: syntax error";
  // Only one refusal is queued, so it meets the first generation, the one without fog. X3000 leads
  // to no fallback, so program 1 stays empty, and the generation with fog still runs and fills
  // program 0.
  d.vertexAnswers.push_back(refused);
  SL::CShaderPtr second;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(SL::buildShadeTreeShader(root.get(), second, &d, SL::CShaderBuildDesc()));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(second);
  EXPECT_FALSE(dynamic_cast<SL::CShaderShadeTree*>(second.get())->programs[1].isPresent());
  EXPECT_TRUE(dynamic_cast<SL::CShaderShadeTree*>(second.get())->programs[0].isPresent());
}

// Through the real HLSL layer: a skinned material's bone palette is bound by
// its pre-shader name, and the program's MVP and parameters come from the
// compiler's own tables.
TEST(GenerateProgram, RealCompilerTablesForASkinnedTexture) {
  CProgramDriver d;
  d.realCompile = true;
  CNodePtr root(SLTest::textureTree());
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = SLTest::withSets(
      Driver3D::kFormatPosition | Driver3D::kFormatNormal | Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights,
      2, true);
  // Puts the bone palette into the description as its first pre-shader parameter, which the array
  // size check below reads back.
  SL::addSkinning(desc, false);
  SL::CShaderProgram program;
  std::string log;
  testing::internal::CaptureStderr();
  const bool ok = SL::generateProgram(root.get(), program, &d, true, desc);
  log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ok) << log;
  // The compiler chooses the registers, so the test asks only that both constants were found,
  // since -1 stands for a missing one.
  EXPECT_GE(program.mvpRegister, 0);
  EXPECT_GE(program.fogGradientRegister, 0);
  ASSERT_EQ(program.vertexConstants.size(), 1u);
  EXPECT_EQ(program.vertexConstants[0].param->getArraySize(), desc.preShaderParams[0].param->getArraySize());
  ASSERT_EQ(program.textures.size(), 1u);
  EXPECT_EQ(heldName(program.textures[0].get()), "diffuse.tga");
}

}  // namespace
