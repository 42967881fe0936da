#include "engine/shader_lua.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "lua_test_support.h"
#include "sl/lua_shading.h"

namespace {

using namespace EngineTest;

// A scripted shader whose programs declare vertex constant "rows3" (three
// rows at c4), pixel constants "tint" (c0) and "gain" (c1), and sampler
// "image" twice (samplers 0 and 2) beside "other" (1).
class ShaderLuaTest : public ::testing::Test, public CLuaContextFixture {
 protected:
  ShaderLuaTest() {
    driver.realCompile = false;
    SL::registerLuaShadingAPI(lua);
  }
  void scriptCompiles() {
    SLTest::TScriptedCompile vertex, pixel;
    vertex.constants = {{"rows3", {4, 3}}};
    pixel.constants = {{"tint", {0, 1}}, {"gain", {1, 1}}};
    pixel.samplers = {"image", "other", "image"};
    driver.vertexAnswers = {vertex};
    driver.pixelAnswers = {pixel};
  }
  // A shader made by create_shader from a table with that setup body.
  Util::CSmartPtr<Engine::CShaderLua> make(const std::string& setupBody, const std::string& extra = "") {
    lua.runChunk("T = {} T.tex = tex('t.tga') function T:setup(c) " + setupBody +
                     " end return create_shader({ Name = 'probe', VertexShader = 'vs', PixelShader = 'ps'" + extra +
                     ", setup = T.setup })",
                 "make");
    Util::CSmartPtr<Engine::CShaderLua> shader = dynamic_cast<Engine::CShaderLua*>(lua.toRefCounted(-1));
    lua_settop(L(), 0);
    return shader;
  }
  std::string setupError(Engine::CShaderLua& shader) {
    try {
      shader.setup(&driver, context.shadingContext);
    } catch (const std::exception& e) {
      return e.what();
    }
    return std::string();
  }
  const char* kAll =
      "set_vs_constant('rows3', CMatrix34()) set_ps_constant('tint', 1, 0, 0, 1) set_ps_constant('gain', 2) "
      "set_sampler('image', T.tex) set_sampler('other', T.tex)";
};

TEST_F(ShaderLuaTest, SetupSetsEveryConstantAndSamplerAndSendsTheBlock) {
  scriptCompiles();
  auto shader = make(kAll);
  ASSERT_TRUE(shader);
  EXPECT_EQ(driver.callsStartingWith("compileVertexShader").at(0),
            "compileVertexShader(vs_1_1,DIRECT3D=1 VS_1_1=1 PS_1_4=1)");
  driver.calls.clear();
  EXPECT_EQ(setupError(*shader), "");
  EXPECT_EQ(driver.callsStartingWith("setVertexShaderConstant(4,").size(), 1u);
  EXPECT_EQ(driver.callsStartingWith("setVertexShaderConstant(6,").size(), 1u);
  // One name bound at two sampler indices is set at both.
  const Driver3D::CRenderStates& block = shader->getRenderStates(true);
  EXPECT_NE(block.textures[0].get(), nullptr);
  EXPECT_EQ(block.textures[0].get(), block.textures[2].get());
  EXPECT_EQ(shader->getRenderStates(false).textures[2].get(), block.textures[0].get());
  EXPECT_EQ(driver.lastStates.textures[2].get(), block.textures[0].get());
  // create_shader's defaults: no culling, no depth test or writes, no blend.
  EXPECT_EQ(block.cullMode, Driver3D::kCullNone);
  EXPECT_FALSE(block.isDepthTestEnabled());
  EXPECT_FALSE(block.isDepthWriteEnabled());
  EXPECT_FALSE(block.isBlendingEnabled());
  EXPECT_EQ(lua.getTop(), 0);
}

TEST_F(ShaderLuaTest, SetupErrors) {
  struct {
    const char* body;
    const char* text;
  } const cases[] = {
      {"set_vs_constant('rows3', CMatrix34()) set_ps_constant('tint', 1, 0, 0, 1) "
       "set_sampler('image', T.tex) set_sampler('other', T.tex)",
       "While setupping a lua shader, constant 'gain' wasn't setupped in shader 'probe'"},
      {"set_vs_constant('rows3', 1, 2, 3, 4)",
       "Size mismatch for shader param 'rows3' in shader 'probe', expected number of rows is 3, given number was 1\n"
       "'rows3' lists 3 rows (its registers up to the last one the vertex program reads), the value given makes 1; "
       "the setters make 1 row (1 to 4 numbers, a CVector, a CVector4), 3 rows (a CMatrix3, a CMatrix34) or 4 rows "
       "(a CMatrix4, set_vs_constant_mvp).\n"},
      {"set_ps_constant('nothing', 1)", "Couldn't find constant names 'nothing' in shader 'probe'"},
      {"set_sampler('nope', T.tex)", "Trying to set unknown sampler 'nope' in shader 'probe'"},
      {"set_vs_constant('rows3', CMatrix34()) set_ps_constant('tint', 1, 0, 0, 1) set_ps_constant('gain', 2) "
       "set_sampler('image', T.tex)",
       "While setupping a lua shader, sampler 'other' wasn't setupped in shader 'probe'"},
      {"error('script broke')", "script broke"},
      // A value no setter takes: one text with the call's line, the shader,
      // the constant, what was given and what a value makes.
      {"set_ps_constant('tint', 1, 2, 3, 4, 5)",
       "(In C function 'set_ps_constant' called from '?' at line 1) : Bad value for constant 'tint' in shader "
       "'probe' : 5 numbers given, a value makes 1 row (1 to 4 numbers, a CVector, a CVector4), 3 rows (a CMatrix3, a "
       "CMatrix34) or 4 rows (a CMatrix4, set_vs_constant_mvp)"},
      {"set_ps_constant('tint', 'red')", "Bad value for constant 'tint' in shader 'probe' : string given, a value"},
      {"set_ps_constant('tint', nil)", "Bad value for constant 'tint' in shader 'probe' : nil given, a value"},
      {"set_vs_constant('rows3', CRGBA(1, 2, 3, 4))",
       "Bad value for constant 'rows3' in shader 'probe' : CRGBA given, a value"},
      {"set_ps_constant('tint', 1, 'x')", "Bad value for constant 'tint' in shader 'probe' : number, string given"},
      {"set_ps_constant('tint')", "Bad value for constant 'tint' in shader 'probe' : no value given"},
      {"set_ps_constant(T.tex, 1)", "Bad type for argument 1 of function 'In C function 'set_ps_constant' called"},
      // A NaN or infinite element is refused as draw_quad refuses one, naming the argument.
      {"set_ps_constant('tint', 1, 0/0, 0, 1)",
       "Bad type for argument 3 of function 'In C function 'set_ps_constant' called from '?' at line 1', expectedType "
       "is finite number, argument of type 'number' found instead"},
      {"set_ps_constant('gain', -1/0)",
       "Bad type for argument 2 of function 'In C function 'set_ps_constant' called "
       "from '?' at line 1', expectedType is finite number"},
      {"set_ps_constant('tint', CVector4(0, 0, 0, 0/0))",
       "Bad type for argument 2 of function 'In C function 'set_ps_constant' called from '?' at line 1', expectedType "
       "is CVector4 of finite numbers"},
      {"local m = CMatrix34() m:setTrans(CVector(1/0, 0, 0)) set_vs_constant('rows3', m)",
       "Bad type for argument 2 of function 'In C function 'set_vs_constant' called from '?' at line 1', expectedType "
       "is CMatrix34 of finite numbers"},
  };
  for (const auto& c : cases) {
    scriptCompiles();
    auto shader = make(c.body);
    ASSERT_TRUE(shader);
    lua_pushinteger(L(), 5);  // a caller's value stays
    const std::string error = setupError(*shader);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    EXPECT_EQ(lua.getTop(), 1) << c.body;
    lua_settop(L(), 0);
    // The set-up is cleared: setters outside one are refused.
    EXPECT_EQ(SL::currentLuaShaderSetup().shader, nullptr);
    std::string outside;
    Util::CVector4 row;
    EXPECT_FALSE(shader->setConstantFromLua(false, "tint", &row, 1, outside));
    EXPECT_EQ(outside, "Trying to set constant outside of shader setup");
    EXPECT_FALSE(shader->setSamplerFromLua("image", nullptr, outside));
    EXPECT_EQ(outside, "Trying to set a sampler outside of shader setup");
  }
  // The unknown sampler's text lists the samplers there are.
  scriptCompiles();
  auto shader = make("set_sampler('nope', T.tex)");
  EXPECT_NE(setupError(*shader).find("\n Available samplers are : \nimage\nother\n"), std::string::npos);
  // A table that loses its method after create_shader: the draw names the shader and `setup`.
  scriptCompiles();
  shader = make(std::string(kAll) + " self.setup = nil");
  EXPECT_EQ(setupError(*shader), "");
  EXPECT_EQ(setupError(*shader),
            "Lua scripted shader  probe : its 'setup' must be a function (function T:setup(context)), nil found "
            "instead");
}

// Scripted shaders compiled by the HLSL layer.
class ShaderLuaCompiledTest : public ::testing::Test, public CLuaContextFixture {
 protected:
  ShaderLuaCompiledTest() { SL::registerLuaShadingAPI(lua); }
  // The error of making a shader from these programs, then of drawing with
  // it, whose setup runs `setupBody`.
  std::string errorOfShader(const std::string& vertexText, const std::string& pixelText,
                            const std::string& setupBody = "") {
    const std::string made =
        errorOf("T = { Name = 'glow', VertexShader = [[\n" + vertexText + "]], PixelShader = [[\n" + pixelText +
                "]] }\nfunction T:setup(c) " + setupBody + " end\nS = create_shader(T)");
    if (!made.empty()) return made;
    driver.util3D.setup(driver);
    return errorOf("draw_quad(S, 0, 0, 1, 1)");
  }
};

const char* const kQuadVertexProgram =
    "float4x4 mvp;\n"
    "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
    "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = mul(pos, mvp); o.uv = uv; return o; }\n";
const char* const kTintPixelProgram = "float4 tint;\nfloat4 main() : COLOR { return tint; }\n";

// The compiler's errors name the shader and the program whose text holds
// them, at the line of that text (the first line after "[[").
TEST_F(ShaderLuaCompiledTest, CompileErrorsNameTheShaderAndItsProgram) {
  std::string commas;  // a chain of 100,000 commas overflowed the compile thread's stack
  for (int i = 0; i < 100000; ++i) commas += "r, ";
  struct {
    const char* vertex;
    std::string pixel;
    const char* text;
  } const cases[] = {
      {"float4x4 mvp;\nfloat4 main(float4 pos : POSITION) : POSITION { return mul(pos, mvp) + ; }\n", kTintPixelProgram,
       "Lua scripted shader  glow : vertex shader parse error : \n glow.VertexShader(2,1): error X3000: "},
      {kQuadVertexProgram, "float4 tint;\n\nfloat4 main() : COLOR { return tint + q; }\n",
       "Lua scripted shader  glow : pixel shader parse error : \n glow.PixelShader(3,1): error X3000: "},
      {kQuadVertexProgram,
       "float4 tint;\nfloat4 main() : COLOR { float4 r = tint;\n r = (" + commas + "tint); return r; }\n",
       "Lua scripted shader  glow : pixel shader parse error : \n glow.PixelShader(3,12293): error X3000: expression "
       "too complex"},
  };
  for (const auto& c : cases) {
    const std::string error = errorOfShader(c.vertex, c.pixel);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
    EXPECT_EQ(error.find("memory("), std::string::npos) << error;
  }
}

// Constants whose tables list a row count no setter makes: what the
// constant lists, what the value made, and what the setters make.
TEST_F(ShaderLuaCompiledTest, SizeMismatchOfACountNoSetterMakes) {
  const std::string formsThenRefusal =
      "the setters make 1 row (1 to 4 numbers, a CVector, a CVector4), 3 rows (a CMatrix3, a CMatrix34) or 4 rows (a "
      "CMatrix4, set_vs_constant_mvp). No value sets 2 rows: make the program read '";
  struct {
    const char* vertex;
    const char* pixel;
    const char* setup;
    std::string text;
  } const cases[] = {
      // float4 a[3] read at a[1] lists 2 rows.
      {kQuadVertexProgram, "float4 a[3];\nfloat4 main() : COLOR { return a[1]; }\n",
       "set_vs_constant_mvp('mvp') set_ps_constant('a', 1, 2, 3, 4)",
       "expected number of rows is 2, given number was 1\n'a' lists 2 rows (its registers up to the last one the "
       "pixel program reads), the value given makes 1; " +
           formsThenRefusal +
           "a' up to a row that makes it 1, 3 or 4 rows long, or split it into constants of those sizes.\n"},
      // mul (pos, M).xy reads the first two of M's four columns.
      {"float4x4 M;\nfloat4 main(float4 pos : POSITION) : POSITION { return float4(mul(pos, M).xy, 0, 1); }\n",
       kTintPixelProgram, "set_vs_constant_mvp('M') set_ps_constant('tint', 1, 1, 1, 1)",
       "expected number of rows is 2, given number was 4\n'M' lists 2 rows (its registers up to the last one the "
       "vertex program reads), the value given makes 4; " +
           formsThenRefusal + "M' up to"},
  };
  for (const auto& c : cases) {
    const std::string error = errorOfShader(c.vertex, c.pixel, c.setup);
    EXPECT_NE(error.find(c.text), std::string::npos) << error;
  }
}

TEST_F(ShaderLuaTest, CompileFailuresAreReportedAndTriedAgain) {
  SLTest::TScriptedCompile vertex, badPixel, pixel;
  badPixel.ok = false;
  badPixel.errors = "error X1: nope";
  pixel.samplers = {};
  driver.vertexAnswers = {vertex, vertex};
  driver.pixelAnswers = {badPixel, pixel};
  lua.runChunk("T = {} function T:setup(c) end", "t");
  const std::string error =
      errorOf("create_shader({ Name = 'bad', VertexShader = 'vs', PixelShader = 'ps', setup = T.setup })");
  EXPECT_NE(error.find("Lua scripted shader  bad : pixel shader parse error : \n error X1: nope"), std::string::npos)
      << error;
  // The same sources compile next time.
  EXPECT_EQ(errorOf("S = create_shader({ Name = 'bad', VertexShader = 'vs', PixelShader = 'ps', setup = T.setup })"),
            "");
}

TEST_F(ShaderLuaTest, CreateShaderArgumentsAndModels) {
  lua.runChunk("T = {} function T:setup(c) end", "t");
  struct {
    const char* call;
    const char* text;
  } const cases[] = {
      {"create_shader({ VertexShader = 'vs', PixelShader = 'ps', TargetPSModel = 'ps_2_0' })",
       "ps_1_4 was selected, can't create a shader with model : ps_2_0"},
      {"create_shader({ PixelShader = 'ps' })",
       "'Vertex Shader' field not found, or bad type  while parsing lua scripted shader.\n"},
      {"create_shader({ VertexShader = 'vs', TargetVSModel = true })",
       "String expected for'VertexShaderModel' field,  while parsing lua scripted shader.\n"},
      {"create_shader({ VertexShader = 'vs', TargetPSModel = {} })",
       "String expected for'PixelShaderModel' field,  while parsing lua scripted shader.\n"},
      {"create_shader(3)", "'Shade tree' or 'lua scripted shader'"},
      {"create_shader({ VertexShader = 'vs', PixelShader = 'ps' }, 10)", "argument 2"},
      {"create_shader()", ""},
      // Every draw calls `setup`: a table without that method is refused where the script makes it.
      {"create_shader({ Name = 'bare', VertexShader = 'vs', PixelShader = 'ps' })",
       "(In C function 'create_shader' called from main chunk at line 1) : Lua scripted shader  bare : its 'setup' "
       "must "
       "be a function (function T:setup(context)), nil found instead"},
      {"create_shader({ VertexShader = 'vs', PixelShader = 'ps', setup = 5 })",
       "Lua scripted shader  <unamed shader> : its 'setup' must be a function (function T:setup(context)), number "
       "found instead"},
  };
  context.shaderModel = 0;
  for (const auto& c : cases) {
    const std::string error = errorOf(c.call);
    EXPECT_NE(error, "") << c.call;
    EXPECT_NE(error.find(c.text), std::string::npos) << c.call << " -> " << error;
  }
  // A shade tree makes a generated shader with the same states.
  lua.runChunk("return create_shader(color(1, 0, 0, 1))", "tree");
  auto* tree = dynamic_cast<SL::CShaderShadeTree*>(lua.toRefCounted(-1));
  ASSERT_NE(tree, nullptr);
  EXPECT_FALSE(tree->getRenderStates(true).isDepthTestEnabled());
  EXPECT_EQ(tree->getRenderStates(false).cullMode, Driver3D::kCullNone);
  EXPECT_FALSE(tree->getRenderStates(false).isBlendingEnabled());
  lua_settop(L(), 0);
  // Blend factors other than (1, 0) enable blending.
  lua.runChunk("return create_shader({ VertexShader = 'vs', PixelShader = 'ps', setup = T.setup }, 3, 5)", "blend");
  auto* shader = dynamic_cast<SL::CShader*>(lua.toRefCounted(-1));
  ASSERT_NE(shader, nullptr);
  EXPECT_TRUE(shader->getRenderStates(false).isBlendingEnabled());
  EXPECT_EQ(shader->getRenderStates(false).getSrcBlend(), 3u);
  EXPECT_EQ(shader->getRenderStates(true).getDestBlend(), 5u);
  lua_settop(L(), 0);
}

TEST_F(ShaderLuaTest, DrawQuadArgumentsAndRegistration) {
  EXPECT_NE(errorOf("draw_quad(1, 2, 3, 4)").find("argument"), std::string::npos);
  EXPECT_NE(errorOf("draw_quad(tex('a.tga'), 0, 0, 1, 1)").find("Shader"), std::string::npos);
  // A NaN or infinite corner is refused, naming the argument.
  lua.runChunk("S = create_shader(color(1, 0, 0, 1))", "tree");
  for (const char* call : {"draw_quad(S, 0/0, 0, 1, 1)", "draw_quad_reverse(S, 0, 0, 1, 1/0)"}) {
    const std::string error = errorOf(call);
    EXPECT_NE(error.find("Bad type for argument "), std::string::npos) << error;
    EXPECT_NE(error.find("expectedType is finite number"), std::string::npos) << error;
  }
  // A new state takes the functions away from the previous one.
  Util::CLuaState other;
  context.setLuaState(&other);
  EXPECT_NE(errorOf("draw_quad(1, 2, 3, 4, 5)").find("nil"), std::string::npos);
  lua_getglobal(other.getStatePointer(), "create_shader");
  EXPECT_TRUE(lua_isfunction(other.getStatePointer(), -1));
  lua_settop(other.getStatePointer(), 0);
  context.setLuaState(&lua);
  // A context that goes first takes its functions with it.
  {
    Engine::CSceneRenderContext shortLived;
    shortLived.setLuaState(&other);
  }
  lua_getglobal(other.getStatePointer(), "draw_quad");
  EXPECT_TRUE(lua_isnil(other.getStatePointer(), -1));
  lua_settop(other.getStatePointer(), 0);
}

// A function the script kept works only while its context is attached to the
// state: once the context is released (the viewer's shutdown releases it
// before the state closes and runs the last finalizers) or deleted, it raises
// a Lua error instead of drawing through it.
TEST_F(ShaderLuaTest, KeptFunctionsRaiseOnceTheContextIsReleasedOrDeleted) {
  scriptCompiles();
  auto shader = make(kAll);
  ASSERT_TRUE(shader);
  for (const bool deleted : {false, true}) {
    SCOPED_TRACE(deleted ? "deleted" : "released");
    Util::CLuaState other;
    auto kept = std::make_unique<Engine::CSceneRenderContext>();
    kept->driver = &driver;
    kept->setLuaState(&other);
    lua_State* L = other.getStatePointer();
    other.pushRefCounted(shader.get());
    lua_setglobal(L, "S");
    other.runChunk("draw, create = draw_quad, create_shader", "keep");
    if (deleted)
      kept.reset();
    else
      kept->setLuaState(nullptr);
    for (const char* call : {"draw(S, 0, 0, 1, 1)", "create({VertexShader = 'vs', PixelShader = 'ps'})"}) {
      std::string error;
      try {
        other.runChunk(call, "kept");
      } catch (const std::exception& e) {
        error = e.what();
      }
      EXPECT_NE(error.find("the render context of this function was released"), std::string::npos) << call;
      lua_settop(L, 0);
    }
  }
}

TEST_F(ShaderLuaTest, DrawQuadSetsTheShaderUpAndDrawsTheRectangle) {
  scriptCompiles();
  auto shader = make(kAll);
  ASSERT_TRUE(shader);
  driver.util3D.setup(driver);
  lua.pushRefCounted(shader.get());
  lua_setglobal(L(), "S");
  driver.calls.clear();
  EXPECT_EQ(errorOf("draw_quad_reverse(S, 0.25, 0.5, 0.5, 0.25)"), "");
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 1u);
  // v runs from 1 at the top to 0 at the bottom.
  auto* buffer = static_cast<Driver3DTest::CFakeVertexBuffer*>(driver.util3D.getTexturedBuffer());
  const std::vector<float> v = buffer->lastFloats();
  ASSERT_GE(v.size(), 5u);
  EXPECT_FLOAT_EQ(v[0], 0.75f);  // the top right corner first: (x + width, y), u 1, v 1
  EXPECT_FLOAT_EQ(v[1], 0.5f);
  EXPECT_FLOAT_EQ(v[3], 1.0f);
  EXPECT_FLOAT_EQ(v[4], 1.0f);
}

// The images a script's tex functions make before the show are uploaded at
// its start (the player's start calls uploadScriptTextures and keeps on for
// the script's start (), whose images the last call uploads), each once; one
// made later is left to its first draw, and a state the context left keeps
// no link to it.
TEST_F(ShaderLuaTest, ImagesMadeBeforeTheStartAreUploadedThen) {
  lua.runChunk(
      "A = tex('a.tga') B = tex_normal('b.tga') C = tex_cube({'1', '2', '3', '4', '5', '6'}) "
      "D = tex_lua_2d(1, 1, function() return 0, 0, 0, 0 end, 'd')",
      "before");
  driver.util3D.setup(driver);
  context.initResources();
  driver.calls.clear();
  context.uploadScriptTextures(true);
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 3u);  // the files, not the Lua texture
  // Each is drawn once, unseen, in a frame of its own (the device takes a
  // texture in at its first draw, which would otherwise stall the show).
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 3u);
  EXPECT_EQ(driver.callsStartingWith("beginScene").size(), 1u);
  EXPECT_EQ(driver.callsStartingWith("endScene").size(), 1u);
  EXPECT_EQ(driver.lastStates.colorWriteMask, 0u);
  EXPECT_FALSE(driver.lastStates.isDepthWriteEnabled());
  EXPECT_TRUE(driver.callsStartingWith("clear").empty());  // no scripted shader drew on the target
  driver.calls.clear();
  lua.runChunk("S = tex('s.tga')", "start");
  context.uploadScriptTextures();
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);  // start ()'s, once
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 1u);
  EXPECT_NE(driver.lastStates.textures[0].get(), nullptr);
  driver.calls.clear();
  lua.runChunk("E = tex('e.tga')", "after");
  context.uploadScriptTextures();
  EXPECT_TRUE(driver.callsStartingWith("uploadTexture").empty());
  EXPECT_TRUE(driver.callsStartingWith("drawTriangle").empty());

  // A new state starts keeping again; the state left behind tells nobody.
  Util::CLuaState other;
  Util::openLuabind(other.getStatePointer());
  Util::registerMathBindings(other.getStatePointer());
  context.setLuaState(&other);
  SL::registerLuaShadingAPI(other);
  other.runChunk("F = tex('f.tga')", "other");
  lua.runChunk("G = tex('g.tga')", "left");
  context.uploadScriptTextures();
  EXPECT_EQ(driver.callsStartingWith("uploadTexture").size(), 1u);
  context.setLuaState(&lua);
  context.release();  // the buffers initResources made
}

// The device compiles a program for each shader pair and kind of image at the
// first draw that way: each image made before the show is also drawn through
// every scripted shader made before it that samples, the image on each of
// its samplers and the shader's own states (colour written), on the back
// buffer, copied aside before and put back after; the binding is put back.
// The script's setup does not run. The start's images are drawn through the
// shaders init made; after the last upload none is kept.
TEST_F(ShaderLuaTest, ImagesAreDrawnUnseenThroughTheScriptedShadersThatSample) {
  scriptCompiles();
  Util::CSmartPtr<Engine::CShaderLua> shader = make("error('setup ran')");  // also makes T.tex
  driver.util3D.setup(driver);
  context.initResources();
  driver.calls.clear();
  context.uploadScriptTextures(true);
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 2u);  // unseen, then through the shader
  EXPECT_EQ(driver.callsStartingWith("setRenderTarget(null,null,0)").size(), 1u);
  EXPECT_TRUE(driver.callsStartingWith("clear").empty());
  // The back buffer is kept in a target of its size before the draws and put back after them.
  const std::vector<std::string> copies = driver.callsStartingWith("copyRenderTargetRects");
  EXPECT_EQ(copies,
            (std::vector<std::string>{"copyRenderTargetRects(back,target)", "copyRenderTargetRects(target,back)"}));
  EXPECT_EQ(driver.callsStartingWith("createRenderTarget2D(1,640,").size(), 1u);
  const auto at = [&](const std::string& call) {
    return std::find(driver.calls.begin(), driver.calls.end(), call) - driver.calls.begin();
  };
  EXPECT_LT(at("copyRenderTargetRects(back,target)"), at("beginScene"));
  EXPECT_GT(at("copyRenderTargetRects(target,back)"), at("endScene"));
  ASSERT_EQ(driver.callsStartingWith("setRenderTargets").size(), 1u);
  EXPECT_EQ(driver.calls.back(), "setRenderTargets");  // the binding put back last
  Driver3D::CTexture* image = driver.lastStates.textures[0].get();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->getName(), "@fileTexRGBA@:t.tga");
  for (int sampler : {1, 2}) EXPECT_EQ(driver.lastStates.textures[sampler].get(), image) << sampler;
  EXPECT_EQ(driver.lastStates.pixelShader.get(), shader->getRenderStates(true).pixelShader.get());
  EXPECT_NE(driver.lastStates.colorWriteMask, 0u);

  // An image of a kind drawn through the shader already gets its unseen draw only.
  driver.calls.clear();
  lua.runChunk("START = tex('start.tga')", "start");
  context.uploadScriptTextures();
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 1u);
  EXPECT_TRUE(driver.callsStartingWith("copyRenderTargetRects").empty());
  EXPECT_EQ(driver.lastStates.textures[0]->getName(), "@fileTexRGBA@:start.tga");
  // A shader made once images are no longer kept is not drawn through either.
  driver.calls.clear();
  lua.runChunk("LATE = tex('late.tga')", "tick");
  context.uploadScriptTextures();
  EXPECT_TRUE(driver.callsStartingWith("drawTriangle").empty());
  context.release();
}

// The draws through the scripted shaders go by shader and kind of image, not
// by image: 50 images in colour and a cube through 8 shaders that sample are
// 16 draws (the old count per image stopped at 256, leaving shaders none);
// each shader that samples nothing is drawn once too, even without images;
// a shader or image that start () adds is drawn with the kinds and shaders
// before it, and no pair twice.
TEST_F(ShaderLuaTest, TheDrawsThroughTheScriptedShadersGoByShaderAndKindOfImage) {
  SLTest::TScriptedCompile sampling;
  sampling.samplers = {"image"};
  driver.vertexAnswers.clear();
  driver.pixelAnswers.assign(8, sampling);  // then two that sample nothing
  std::string chunk =
      "IMAGES = {} for i = 1, 50 do IMAGES[i] = tex('i' .. i .. '.tga') end\n"
      "CUBE = tex_cube({'1', '2', '3', '4', '5', '6'})\n"
      "local function setup() end\nSHADERS = {}\n"
      "for i = 1, 10 do SHADERS[i] = create_shader({ Name = 's' .. i, VertexShader = 'vs', "
      "PixelShader = 'ps', setup = setup }) end\n";
  driver.util3D.setup(driver);
  context.initResources();
  context.uploadScriptTextures(true);  // the player's start: nothing yet
  lua.runChunk(chunk, "init");
  driver.calls.clear();
  context.uploadScriptTextures(true);
  // 51 unseen draws, 8 x 2 through the samplers' shaders, 2 through the others.
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 51u + 16u + 2u);
  EXPECT_EQ(driver.callsStartingWith("copyRenderTargetRects").size(), 2u);
  std::map<const Driver3D::CPixelShader*, std::set<uint32_t>> kinds;  // textures' types per shader
  for (const auto& states : driver.drawnStates)
    if (states.colorWriteMask != 0 && states.textures[0])
      kinds[states.pixelShader.get()].insert(states.textures[0]->getType());
  EXPECT_EQ(kinds.size(), 8u);
  for (const auto& k : kinds) EXPECT_EQ(k.second, (std::set<uint32_t>{Driver3D::kTexture2D, Driver3D::kTextureCube}));

  // start (): a new shader goes through every kind so far.
  driver.pixelAnswers.assign(1, sampling);
  lua.runChunk(
      "START = tex('s.tga') NEW = create_shader({ Name = 'new', VertexShader = 'vs', PixelShader = 'ps', "
      "setup = function() end })",
      "start");
  driver.calls.clear();
  context.uploadScriptTextures();
  // The image's unseen draw (a kind drawn through every shader already), the new shader with each kind.
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 1u + 2u);
  // No image: the shaders that sample nothing are still drawn once each.
  context.setLuaState(&lua);
  driver.pixelAnswers.clear();
  context.uploadScriptTextures(true);
  lua.runChunk("A = create_shader({ Name = 'a', VertexShader = 'vs', PixelShader = 'ps', setup = function() end })",
               "again");
  driver.calls.clear();
  context.uploadScriptTextures();
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 1u);
  EXPECT_EQ(driver.callsStartingWith("copyRenderTargetRects").size(), 2u);
  context.release();
}

// A target the script holds at the start (taken in init or start (), or reserved for a tick) is
// sampled through its shaders as an image is: each scripted shader that samples is drawn with
// each kind of colour target of the pool (2D or cube, buffer type), the target on its samplers,
// as with images; depth targets are not sampled, and a kind already drawn is not drawn again.
TEST_F(ShaderLuaTest, TheScriptedShadersAreDrawnWithEachKindOfTargetHeldAtTheStart) {
  SLTest::TScriptedCompile sampling;
  sampling.samplers = {"image"};
  driver.vertexAnswers.clear();
  driver.pixelAnswers.assign(1, sampling);
  driver.util3D.setup(driver);
  context.initResources();
  context.renderTargetPool.setDriver(&driver);
  context.renderTargetPool.setScreenSize(640, 480);
  context.uploadScriptTextures(true);  // the player's start: nothing yet
  lua.runChunk("S = create_shader({ Name = 's', VertexShader = 'vs', PixelShader = 'ps', setup = function() end })",
               "init");
  context.renderTargetPool.reservePow2RT2D(Driver3D::CTexture::DepthStencilBuffer, 256, 1);
  context.renderTargetPool.reservePow2RT2D(Driver3D::CTexture::ColorBufferFP16, 256, 1);
  Driver3D::CTexture* taken = context.renderTargetPool.allocScreenSizedRT(Driver3D::CTexture::ColorBuffer);
  ASSERT_NE(taken, nullptr);
  driver.calls.clear();
  context.uploadScriptTextures();
  std::set<uint32_t> sampled;  // buffer types of the targets drawn through the shader
  for (const auto& states : driver.drawnStates)
    if (states.pixelShader.get() && states.textures[0]) {
      EXPECT_EQ(states.textures[1].get(), nullptr);  // one sampler
      sampled.insert(states.textures[0]->getBufferType());
    }
  EXPECT_EQ(sampled, (std::set<uint32_t>{Driver3D::CTexture::ColorBuffer, Driver3D::CTexture::ColorBufferFP16}));
  EXPECT_EQ(driver.callsStartingWith("drawTriangle").size(), 2u);
  EXPECT_EQ(driver.callsStartingWith("copyRenderTargetRects").size(), 2u);  // the picture kept
  context.renderTargetPool.free(taken);
  context.renderTargetPool.releaseAll();
  context.release();
}

}  // namespace
