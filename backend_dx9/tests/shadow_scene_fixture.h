// Shadowed scenes drawn through the engine's scene render on the real
// driver: the lit plane that receives shadows, the square occluder that casts
// them (its own positions for the caps, a silhouette built from its two
// triangles, nothing drawn), the omni light, and the CPU evaluation of the
// light passes the pixels are compared with:
//   colour = clamp(Ka Kd) + clamp(Kd max(0, N . L) C A V),
//   A = 1 - min(1, |P - Lp|^2 / r^2), V the light's visibility (0 to 1).
#pragma once

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/light_expectation.h"
#include "driver3d/util3d.h"
#include "engine/material.h"
#include "engine/omni_light.h"
#include "engine/silhouette.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/memory_files.h"

namespace BackendTest {

// A square of half size `half` at depth z facing the camera (normal -z), in
// world space, lit and receiving shadows; its vertices are the test quad's
// format (position, normal, tangent, coordinates).
class CShadowPlane : public Engine::CInstance {
 public:
  static constexpr float kDiffuse[3] = {0.8f, 0.6f, 0.4f};
  static constexpr float kAmbient = 0.1f;

  CShadowPlane(const std::string& name, float z, float half) : m_z(z), m_half(half) {
    m_name = name;
    Engine::CMaterialDesc d;
    d.diffuse = SL::constant(kDiffuse[0], kDiffuse[1], kDiffuse[2], 1);
    d.ambient = SL::constant(kAmbient, kAmbient, kAmbient, 1);
    m_material = new Engine::CMaterial(d);
    receiveShadows = true;
  }
  ~CShadowPlane() override { delete m_buffer; }
  std::string getClassName() const override { return "CShadowPlane"; }
  void computeBBox(Util::CAABBox& box) override {
    Util::CAABBox(Util::CVector(-m_half, -m_half, m_z - 0.1f), Util::CVector(m_half, m_half, m_z + 0.1f))
        .transform(getWorldMatrix(), box);
  }
  bool isLightable(Engine::CSceneRenderContext&) override { return true; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return true; }
  unsigned getGroupCount() const override { return 1; }
  Engine::CMaterialBase* getGroupMaterial(unsigned) override { return m_material.get(); }
  int getGeometryVertexFormat() const override { return int(EngineTest::quadFormat()); }
  void drawAll(Engine::CSceneRenderContext& context, Engine::CMaterialBase* material) override {
    if (material) draw(context, material->getUnlitPassShader(context, EngineTest::quadFormat(), 0, nullptr, 128));
  }
  void drawGroup(Engine::CSceneRenderContext& context, unsigned, SL::CShader* shader) override {
    draw(context, shader);
  }

 private:
  void draw(Engine::CSceneRenderContext& context, SL::CShader* shader) {
    using namespace Driver3D;
    IDriver& driver = *context.driver;
    if (!m_buffer) {
      const TVertexFormat format = EngineTest::quadFormat();
      m_buffer = driver.createVertexBuffer(format, 4, IDriver::kUsageManaged);
      uint8_t* base = static_cast<uint8_t*>(m_buffer->lock(0));
      const uint32_t size = getVertexSize(format);
      const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
      for (int i = 0; i < 4; ++i) {
        uint8_t* v = base + i * size;
        const float pos[3] = {corners[i][0] * m_half, corners[i][1] * m_half, m_z}, normal[3] = {0, 0, -1},
                    tangent[3] = {1, 0, 0}, uv[2] = {corners[i][0] > 0 ? 1.f : 0.f, corners[i][1] > 0 ? 0.f : 1.f};
        std::memcpy(v + getVertexElementOffset(kElementPosition, format), pos, sizeof pos);
        std::memcpy(v + getVertexElementOffset(kElementNormal, format), normal, sizeof normal);
        std::memcpy(v + getVertexElementOffset(kElementTexCoord0, format), tangent, sizeof tangent);
        std::memcpy(v + getVertexElementOffset(kElementTexCoord0 + 1, format), uv, sizeof uv);
      }
      m_buffer->unlock();
    }
    shader->getRenderStates(true).setCullMode(kCullNone);
    shader->getRenderStates(false).setCullMode(kCullNone);
    shader->setup(&driver, context.shadingContext);
    driver.setVertexBuffer(m_buffer);
    driver.drawTriangleStrip(0, 2);
  }

  float m_z, m_half;
  Util::CSmartPtr<Engine::CMaterialBase> m_material;

 protected:
  Driver3D::IVertexBuffer* m_buffer = nullptr;  // made by the first draw
};

// A square of half size `half` in the plane z = z about (x, y), facing -z,
// in world space (identity world matrix): it casts shadows and draws nothing.
// With `moving` it has an animation binding, which makes it a dynamic caster.
class CSquareOccluder : public Engine::CInstance {
 public:
  CSquareOccluder(Driver3D::IDriver& driver, const std::string& name, float x, float y, float z, float half,
                  bool moving) {
    m_name = name;
    corners = {{x - half, y - half, z}, {x - half, y + half, z}, {x + half, y + half, z}, {x + half, y - half, z}};
    silhouette = Engine::CSilhouette::fromTriangles(corners, {0, 1, 2, 0, 2, 3});
    vertices = driver.createVertexBuffer(Driver3D::kFormatPosition, 4, Driver3D::IDriver::kUsageManaged);
    std::memcpy(vertices->lock(0), corners.data(), corners.size() * sizeof(Util::CVector));
    vertices->unlock();
    castShadows = true;
    if (moving) enableAnimation(true);
  }
  ~CSquareOccluder() override { delete vertices; }
  std::string getClassName() const override { return "CSquareOccluder"; }
  void computeBBox(Util::CAABBox& box) override {
    Util::CAABBox(corners[0], corners[2]).transform(getWorldMatrix(), box);
  }
  bool isLightable(Engine::CSceneRenderContext&) override { return true; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return false; }
  bool canCastShadow() const override { return true; }
  void computeSilhouette(int mode, Engine::CSceneRenderContext&, const Util::CVector& light,
                         std::vector<Engine::TSilhouetteEdge>& edges, std::vector<uint16_t>& caps) override {
    silhouette->build(mode, light, edges, caps);
  }
  void bindVertexBuffer(Engine::CSceneRenderContext& context, uint32_t& baseVertex) override {
    context.driver->setVertexBuffer(vertices);
    baseVertex = 0;
  }

  std::vector<Util::CVector> corners;
  Engine::CSilhouettePtr silhouette;
  Driver3D::IVertexBuffer* vertices = nullptr;
};

struct TShadowLightDesc {
  Util::CVector position;
  float radius = 40.0f;
  float color[3] = {1.0f, 0.9f, 0.8f};
  int shadowMode = 1;
  float sourceRadius = 1.0f;
};

// A spot at the given position looking along +z (a 90-degree frustum; no
// spot texture, so it lights like a point light inside its frustum).
inline Engine::COmniLight* makeSpot(const TShadowLightDesc& desc) {
  auto* light = new Engine::COmniLight;
  light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, desc.position));
  light->radius = desc.radius;
  light->sourceRadius = desc.sourceRadius;
  light->color = Util::CRGBA(int(std::lround(desc.color[0] * 255)), int(std::lround(desc.color[1] * 255)),
                             int(std::lround(desc.color[2] * 255)), 255);
  light->shadowMode = desc.shadowMode;
  light->staticShadowMode = desc.shadowMode;
  light->spot = Engine::COmniLight::kSpotLight;
  light->updateSpotFrustum();
  return light;
}

// The colour at world point p of a surface facing -z with diffuse kd and
// ambient ka, lit by `light` with visibility v (attenuated or not).
inline uint32_t expectedColor(const Util::CVector& p, const TShadowLightDesc& light, float v, const float kd[3],
                              float ka, bool attenuated = true) {
  Util::CVector l = light.position - p;
  const float d2 = Util::CVector::dot(l, l);
  l.normalize();
  const float d = std::fmax(0.0f, -l.z);
  const float a = attenuated ? 1.0f - std::fmin(1.0f, d2 / (light.radius * light.radius)) : 1.0f;
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const float value = quantise(quantise(ka * kd[c]) + quantise(kd[c] * d * light.color[c] * a * v));
    out |= uint32_t(std::lround(value * 255.0f)) << (16 - 8 * c);
  }
  return out;
}

// The plane's colour.
inline uint32_t expectedPlaneColor(const Util::CVector& p, const TShadowLightDesc& light, float v) {
  return expectedColor(p, light, v, CShadowPlane::kDiffuse, CShadowPlane::kAmbient);
}

// The programs the shadow passes and the coordinate pre-pass read by name
// are files of the show: read from the source tree into the process's memory
// files (before the render context loads them). False when one is missing.
inline bool registerShadowPrograms() {
  static std::vector<uint8_t> files[3];
  const char* const names[3] = {"light_spheric_coverage.vs", "light_spheric_coverage.ps", "coord_tex.ps"};
  for (int i = 0; i < 3; ++i) {
    std::ifstream in(std::string(MORVANE_DATA_DIR) + "/" + names[i], std::ios::binary);
    files[i].assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (files[i].empty()) return false;
    Util::registerMemoryFile(names[i], &files[i]);
  }
  return true;
}

// The engine on the driver with both mode-2 targets ("view_space_coord_tex",
// "vbuffer") at the window's size, pixel shader model level 1, and the light
// textures.
struct CShadowSceneFixture : CEngineSceneFixture {
  Util::CSmartPtr<Driver3D::CTexture> coords, vbuffer;
  explicit CShadowSceneFixture(int size) : CEngineSceneFixture(size, 0xFF000000) {
    if (!ok) return;
    context.createDefaultTextures();
    context.shaderModel = 1;
    coords = driver.createRenderTarget2D(Driver3D::CTexture::ColorBufferFP16, size, size, "view_space_coord_tex");
    vbuffer = driver.createRenderTarget2D(Driver3D::CTexture::ColorBuffer, size, size, "vbuffer");
    ok = coords && vbuffer;
    if (!ok) return;
    coords->setPointNoMipmap();
    vbuffer->setPointNoMipmap();
    context.viewSpaceCoordTarget = coords;
    context.visibilityBuffer = vbuffer;
  }
};

// Draws texture over the whole back buffer, point sampled, without depth or
// scissor (inside a scene).
inline void drawTextureOnScreen(Driver3D::IDriver& driver, Driver3D::CTexture* texture) {
  using namespace Driver3D;
  CRenderStates show = flatStates();
  show.setColorOperation(0, kArgTexture, kArgDiffuse, kOpSelectArg1);
  show.setAlphaArg1(0, kArgTexture);
  show.setAlphaOp(0, kOpSelectArg1);
  show.depthFunc = kCmpAlways;
  show.enableDepthWrite(false);
  texture->setPointNoMipmap();
  show.textures[0] = texture;
  driver.setScissorRect(0, 0, 1, 1);
  driver.setRenderStates(show);
  driver.setVertexShader(nullptr);
  driver.setOrtho(1.0f, 1.0f, true);
  driver.setWorldMatrix(Util::g_identityMatrix34);
  driver.setViewMatrix(Util::g_identityMatrix34);
  driver.getUtil3D().drawTexturedRect(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1.0f);
}

}  // namespace BackendTest
