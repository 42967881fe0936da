// The test instance of the drawing tests: a quad over [-1, 1]^2 at object
// z 0 facing -z (towards a camera at the origin looking along +z), one
// material group, its own vertex buffer (position, normal, tangent in set 0,
// coordinates in set 1; or the elements of another format), and a log of the
// passes that draw it.
#pragma once

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/vertex_format.h"
#include "engine/instance.h"
#include "engine/layout.h"
#include "engine/material.h"
#include "engine/scene.h"
#include "engine/material_base.h"
#include "engine/scene_render_context.h"
#include "sl/builders.h"
#include "sl/shader.h"
#include "util/geometry.h"

namespace EngineTest {

inline Driver3D::TVertexFormat quadFormat() {
  using namespace Driver3D;
  return kFormatPosition | kFormatNormal | texCoordCountFormat(2) | texCoordSetFormat(0, 3) | texCoordSetFormat(1, 2);
}

class CQuadInstance : public Engine::CInstance {
 public:
  CQuadInstance(const std::string& name, Engine::CMaterialBase* material, std::vector<std::string>* log = nullptr)
      : log(log) {
    m_name = name;
    materials.push_back(material);
  }
  ~CQuadInstance() override { delete m_buffer; }
  std::string getClassName() const override { return "CQuadInstance"; }
  void computeBBox(Util::CAABBox& box) override {
    Util::CAABBox(Util::CVector(-1, -1, -0.1f), Util::CVector(1, 1, 0.1f)).transform(getWorldMatrix(), box);
  }
  unsigned getGroupCount() const override { return unsigned(materials.size()); }
  Engine::CMaterialBase* getGroupMaterial(unsigned group) override { return materials[group].get(); }
  int getGeometryVertexFormat() const override { return int(format); }

  void drawAll(Engine::CSceneRenderContext& context, Engine::CMaterialBase* material) override {
    note("depth", context);
    // Like a mesh, the depth pass lays down the opaque groups only.
    if (!material || (!materials.empty() && materials[0]->getDesc(context).transparent)) return;
    SL::CShader* shader = material->getUnlitPassShader(context, format, 0, nullptr, 128);
    shader->getRenderStates(true).setCullMode(Driver3D::kCullNone);
    shader->getRenderStates(false).setCullMode(Driver3D::kCullNone);
    draw(context, shader);
  }
  void drawGroup(Engine::CSceneRenderContext& context, unsigned group, SL::CShader* shader) override {
    note(std::string(shader->getRenderStates(true).isBlendingEnabled() ? "blended " : "") + "group" +
             std::to_string(group),
         context);
    if (onDraw) onDraw(context);
    shader->getRenderStates(true).setCullMode(Driver3D::kCullNone);
    shader->getRenderStates(false).setCullMode(Driver3D::kCullNone);
    draw(context, shader);
  }
  void update(Engine::CSceneRenderContext& context) override { note("update", context); }

  // The quad's buffer, made by its first draw.
  Driver3D::IVertexBuffer* getBuffer() const { return m_buffer; }

  std::vector<Util::CSmartPtr<Engine::CMaterialBase>> materials;
  std::vector<std::string>* log;
  // The vertex elements (set before the first draw): of position, normal,
  // tangent (set 0, three floats) and coordinates (the next set), those it
  // holds.
  Driver3D::TVertexFormat format = quadFormat();
  std::function<void(Engine::CSceneRenderContext&)> onDraw;

 private:
  // "<pass> <name> [min, max]" with the driver's depth range.
  void note(const std::string& pass, Engine::CSceneRenderContext& context) {
    if (!log) return;
    float minZ = 0, maxZ = 0;
    context.driver->getDepthRange(minZ, maxZ);
    char range[64];
    std::snprintf(range, sizeof range, " [%g, %g]", minZ, maxZ);
    log->push_back(pass + " " + m_name + range);
  }
  void draw(Engine::CSceneRenderContext& context, SL::CShader* shader) {
    Driver3D::IDriver& driver = *context.driver;
    if (!m_buffer) m_buffer = makeBuffer(driver);
    shader->setup(&driver, context.shadingContext);
    driver.setVertexBuffer(m_buffer);
    driver.drawTriangleStrip(0, 2);
  }
  Driver3D::IVertexBuffer* makeBuffer(Driver3D::IDriver& driver) const {
    using namespace Driver3D;
    const uint32_t sets = getNumTexCoordSets(format);
    const bool tangent = sets > 0 && getTexCoordSetSize(0, format) == 3;
    IVertexBuffer* vb = driver.createVertexBuffer(format, 4, IDriver::kUsageManaged);
    uint8_t* base = static_cast<uint8_t*>(vb->lock(0));
    const uint32_t size = getVertexSize(format);
    const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (int i = 0; i < 4; ++i) {
      uint8_t* v = base + i * size;
      const auto put = [&](uint32_t element, const void* data, size_t bytes) {
        std::memcpy(v + getVertexElementOffset(element, format), data, bytes);
      };
      const float pos[3] = {corners[i][0], corners[i][1], 0}, normal[3] = {0, 0, -1}, tangentVector[3] = {1, 0, 0};
      const float uv[2] = {corners[i][0] > 0 ? 1.f : 0.f, corners[i][1] > 0 ? 0.f : 1.f};
      put(kElementPosition, pos, sizeof pos);
      if (format & kFormatNormal) put(kElementNormal, normal, sizeof normal);
      if (tangent) put(kElementTexCoord0, tangentVector, sizeof tangentVector);
      if (sets > (tangent ? 1u : 0u)) put(kElementTexCoord0 + (tangent ? 1 : 0), uv, sizeof uv);
    }
    vb->unlock();
    return vb;
  }

  Driver3D::IVertexBuffer* m_buffer = nullptr;
};

// The test quad as a lit mesh would be: lightable, with an ambient pass, its
// material's specularity in the shading context.
class CLitQuadInstance : public CQuadInstance {
 public:
  using CQuadInstance::CQuadInstance;
  bool isLightable(Engine::CSceneRenderContext&) override { return true; }
  bool needsAmbientPass(Engine::CSceneRenderContext&) override { return true; }
  void drawGroup(Engine::CSceneRenderContext& context, unsigned group, SL::CShader* shader) override {
    context.shadingContext.specularFactor = materials[group]->getDesc(context).specularity;
    CQuadInstance::drawGroup(context, group, shader);
  }
};

// A scene with two linear layouts that deletes its instances.
class CQuadScene : public Engine::CScene {
 public:
  CQuadScene() {
    setLayout(new Engine::CLinearLayout);
    setLightLayout(new Engine::CLinearLayout);
  }
  ~CQuadScene() override { clear(); }
  // A quad at (x, y, z), scaled in x and y.
  CQuadInstance* quad(const std::string& name, Engine::CMaterialBase* material, std::vector<std::string>* log,
                      const Util::CVector& at, float scale = 1.0f) {
    CQuadInstance* q = new CQuadInstance(name, material, log);
    Util::CMatrix3 m;
    m.setIdentity();
    m.setScale(Util::CVector(scale, scale, 1));
    q->setLocalMatrix(Util::CMatrix34(m, at));
    addInstance(q);
    return q;
  }
};

// The benchmarks' scene: count quads in rows of 40 at depth z with four
// materials in turn (lit and unlit, diffuse and emissive terms).
inline std::vector<CQuadInstance*> fillBenchScene(CQuadScene& scene, int count, float z) {
  Util::CSmartPtr<Engine::CMaterialBase> materials[4];
  for (int i = 0; i < 4; ++i) {
    Engine::CMaterialDesc d;
    d.lighted = i % 2 == 0;
    d.diffuse = SL::constant(0.25f * i, 0.5f, 1, 1);
    d.emissive = SL::constant(0.1f, 0.1f, 0.1f * i, 0);
    materials[i] = new Engine::CMaterial(d);
  }
  std::vector<CQuadInstance*> quads;
  for (int i = 0; i < count; ++i)
    quads.push_back(
        scene.quad("q.", materials[i % 4].get(), nullptr, Util::CVector(float(i % 40 - 20), float(i / 40 - 12), z)));
  return quads;
}

}  // namespace EngineTest
