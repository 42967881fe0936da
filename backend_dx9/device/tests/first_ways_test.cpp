#include "backend_dx9/device/first_ways.h"

#include <gtest/gtest.h>

#include "driver3d/device_made_line.h"
#include "driver3d/texture.h"

namespace {

using Driver3D::CFirstDraws;
using Driver3D::CFirstWays;
using Driver3D::TWayKey;

TWayKey way(const std::string& pixel, uint32_t type, uint32_t format) {
  TWayKey key;
  key.vertexText = Driver3D::shaderTextHash("vs_1_1\nm4x4 oPos, v0, c0\n");
  key.pixelText = Driver3D::shaderTextHash(pixel);
  key.samplers[0].type = type;
  key.samplers[0].format = format;
  return key;
}

// Frames of 3 ms, as the show's after its start-up.
void frames(CFirstDraws& draws, double& t, int count) {
  for (int i = 0; i < count; ++i) {
    draws.onSceneBegin(t);
    draws.onFrameEnd(t += 0.003);
  }
}

// A way is its shaders and the kind on each sampler, not the image: its first draw gets a line,
// a later draw (the next, or after other ways) none; the same shaders with another kind of
// target (another buffer type) or image is another way. A way first drawn before the show, too
// early to judge, gets a second line at its first draw once it can be judged, and no more.
TEST(FirstWaysTest, EachWayIsNotedAtItsFirstDrawAndAgainOnceItCanBeJudged) {
  CFirstDraws draws;
  CFirstWays ways;
  double t = 1.0;
  const std::string grade = "ps_2_0\ntexld r0, t0, s0\n";
  const TWayKey colour = way(grade, Driver3D::kTexture2DRenderTarget, Driver3D::CTexture::ColorBuffer);
  const TWayKey half = way(grade, Driver3D::kTexture2DRenderTarget, Driver3D::CTexture::ColorBufferFP16);
  const TWayKey image = way(grade, Driver3D::kTexture2D, 21);
  EXPECT_TRUE(ways.takeDraw(colour, draws));  // before the show: too early to judge
  EXPECT_FALSE(ways.takeDraw(colour, draws));
  EXPECT_TRUE(ways.takeDraw(half, draws));
  EXPECT_FALSE(ways.takeDraw(colour, draws));
  frames(draws, t, 2 + Driver3D::kFirstDrawnJudgedFramesBefore);  // the start-up's two frames, then the show's
  EXPECT_TRUE(ways.takeDraw(colour, draws));                      // its first draw inside the show
  EXPECT_FALSE(ways.takeDraw(colour, draws));
  EXPECT_TRUE(ways.takeDraw(image, draws));  // a new way: judged at once
  EXPECT_FALSE(ways.takeDraw(image, draws));
  EXPECT_TRUE(ways.takeDraw(half, draws));
  EXPECT_FALSE(ways.takeDraw(colour, draws));
  EXPECT_TRUE(ways.takeDraw(way("ps_2_0\ntexld r1, t0, s0\n", Driver3D::kTexture2D, 21), draws));
  EXPECT_EQ(ways.size(), 4u);
}

// A way's line names its shaders and each sampler's kind in words that depend on nothing but
// the key and the texts (the same in every run); the key tells apart what the words do.
TEST(FirstWaysTest, AWaysNameIsItsShadersAndKinds) {
  const std::string vertex = "vs_1_1\nm4x4 oPos, v0, c0\n";
  const std::string pixel = "ps_2_0\ntexld r0, t0, s0\n";
  TWayKey key = way(pixel, Driver3D::kTexture2DRenderTarget, Driver3D::CTexture::ColorBuffer);
  key.samplers[2].type = Driver3D::kTextureCube;
  key.samplers[2].format = 21;
  const std::string name = Driver3D::wayDrawnName(key, vertex, pixel);
  EXPECT_EQ(name.rfind("pixel shader 'ps_2_0' (24 characters, #", 0), 0u) << name;
  EXPECT_NE(name.find(" after vertex shader 'vs_1_1' (25 characters, #"), std::string::npos) << name;
  EXPECT_NE(name.find(", sampling a 2D target of buffer type 1 (sampler 0), a cube texture of format 21 (sampler 2)"),
            std::string::npos)
      << name;
  TWayKey compressed = key;
  compressed.samplers[2].format = 0x35545844;  // a compressed format's four characters
  EXPECT_NE(Driver3D::wayDrawnName(compressed, vertex, pixel).find("a cube texture of format DXT5 (sampler 2)"),
            std::string::npos);
  EXPECT_EQ(name, Driver3D::wayDrawnName(key, vertex, pixel));
  const std::string other = "ps_2_0\ntexld r1, t0, s0\n";  // same first line and length
  TWayKey otherKey = key;
  otherKey.pixelText = Driver3D::shaderTextHash(other);
  EXPECT_NE(Driver3D::wayDrawnName(otherKey, vertex, other), name);
  TWayKey none = way(pixel, Driver3D::TSamplerKind::kNoImage, 0);
  none.vertexText = 0;
  EXPECT_NE(Driver3D::wayDrawnName(none, "", pixel).find(" after fixed-function vertices, sampling nothing"),
            std::string::npos);
}

// At its limit the record takes no new way (no line, no growth); the ways it holds keep theirs.
TEST(FirstWaysTest, TheRecordStopsAtItsLimit) {
  CFirstDraws draws;
  CFirstWays ways;
  for (size_t i = 0; i < Driver3D::TFirstWayLimits::kMaxWays; ++i)
    ASSERT_TRUE(ways.takeDraw(way("ps_2_0\n", Driver3D::kTexture2D, uint32_t(i)), draws));
  EXPECT_FALSE(ways.takeDraw(way("ps_2_0\n", Driver3D::kTexture2D, 1u << 20), draws));
  EXPECT_EQ(ways.size(), Driver3D::TFirstWayLimits::kMaxWays);
  double t = 1.0;
  frames(draws, t, 2 + Driver3D::kFirstDrawnJudgedFramesBefore);
  EXPECT_TRUE(ways.takeDraw(way("ps_2_0\n", Driver3D::kTexture2D, 7), draws));
}

}  // namespace
