#include "engine/shadow_volume_pass.h"

#include <cmath>
#include <memory>
#include <string>

#include "driver3d/driver.h"
#include "driver3d/shader.h"
#include "engine/engine_vertex_programs.h"
#include "engine/shadow_limits.h"
#include "engine/shadow_lookup.h"
#include "engine/shadow_volumes.h"
#include "engine/silhouette.h"
#include "util/file_watcher.h"
#include "util/log.h"

namespace Engine {

using Driver3D::CRenderStates;
using Driver3D::IDriver;

void CShadowVolumeBuffers::ensure(IDriver& driver) {
  if (!vertices) vertices = driver.createVertexBuffer(Driver3D::kFormatPosition, 0, IDriver::kUsageStreamed);
  if (!indices) indices = driver.createIndexBuffer(0, IDriver::kUsageStreamed);
}

bool isEmptyRect(const TScreenRect& rect) { return !(rect.width > 0.0f) || !(rect.height > 0.0f); }

void scissorTo(IDriver& driver, const TScreenRect& rect) {
  driver.setScissorRect(rect.left, rect.top, rect.width, rect.height);
}

namespace {

// The shared ranges of every volume draw (kept between frames).
CShadowVolumeGeometry& sharedGeometry() {
  static CShadowVolumeGeometry geometry;
  return geometry;
}

const Util::CMatrix34& casterWorld(const CInstance& instance) {
  return instance.mode == CInstance::ModeMerged ? Util::g_identityMatrix34 : instance.getWorldMatrix();
}

void drawWithCull(IDriver& driver, const CRenderStates& states, uint32_t cull) {
  CRenderStates copy = states;
  copy.setCullMode(cull);
  driver.setRenderStates(copy);
}

}  // namespace

void drawShadowVolumes(CSceneRenderContext& context, const TShadowLight& light, const std::vector<CLightInfo*>& casters,
                       const CRenderStates& first, const CRenderStates& second) {
  IDriver& driver = *context.driver;
  CShadowVolumeBuffers& buffers = *light.buffers;
  buffers.ensure(driver);
  if (!buffers.vertices || !buffers.indices) return;
  CShadowVolumeGeometry& geometry = sharedGeometry();
  geometry.reset(casters.size());

  uint32_t vertexCount = 0, indexCount = 0;
  for (CLightInfo* link : casters) {
    if (!link->silhouetteValid) {
      link->getInstance()->computeSilhouette(CSilhouette::kCapVertices, context, link->lightPosition,
                                             link->silhouetteEdges, link->capIndices);
      link->silhouetteValid = true;
    }
    CShadowVolumeGeometry::countCaster(link->silhouetteEdges.size(), link->capIndices.size(), vertexCount, indexCount);
  }
  if (vertexCount == 0 && indexCount == 0) return;

  uint16_t* indices = buffers.indices->lockDynamic(indexCount);
  auto* vertices = static_cast<Util::CVector*>(vertexCount ? buffers.vertices->lockDynamic(vertexCount) : nullptr);
  if (!indices || (vertexCount && !vertices)) {
    if (indices) buffers.indices->unlock();
    if (vertices) buffers.vertices->unlock();
    return;
  }
  uint32_t vertexCursor = 0, indexCursor = 0;
  for (size_t c = 0; c < casters.size(); ++c) {
    const CLightInfo& link = *casters[c];
    geometry.writeCaster(c, link.lightPosition, casterWorld(*link.getInstance()), link.silhouetteEdges, link.capIndices,
                         vertices, indices, vertexCursor, indexCursor);
  }
  buffers.indices->unlock();
  if (vertices) buffers.vertices->unlock();

  driver.setVertexShader(&positionVertexShader());
  const uint32_t cullCCW = Driver3D::kCullCounterClockwise, cullCW = Driver3D::kCullClockwise;

  // Sides, from the volume buffer.
  if (vertexCount) {
    for (int pass = 0; pass < 2; ++pass) {
      driver.setVertexBuffer(buffers.vertices);
      drawWithCull(driver, pass == 0 ? first : second, pass == 0 ? cullCCW : cullCW);
      for (size_t c = 0; c < casters.size(); ++c) {
        if (geometry.sideBegin(c) == geometry.sideEnd(c)) continue;
        driver.setWorldMatrix(casterWorld(*casters[c]->getInstance()));
        driver.setVertexShaderConstantModelViewProj(0);
        for (uint32_t r = geometry.sideBegin(c); r < geometry.sideEnd(c); ++r) {
          const TShadowRange& range = geometry.sideRanges()[r];
          driver.drawIndexedTriangles(buffers.indices, range.firstIndex, range.triangleCount, range.baseVertex);
        }
      }
    }
  }

  // Caps, from each caster's own vertices: far (pushed out), then near.
  for (int cap = 0; cap < 2; ++cap) {
    const bool far = cap == 0;
    for (int pass = 0; pass < 2; ++pass) {
      const uint32_t cull = (pass == 0) == far ? cullCW : cullCCW;
      drawWithCull(driver, pass == 0 ? first : second, cull);
      for (size_t c = 0; c < casters.size(); ++c) {
        const TShadowRange& range = geometry.capRange(c);
        if (range.triangleCount == 0) continue;
        CInstance& instance = *casters[c]->getInstance();
        uint32_t baseVertex = 0;
        instance.bindVertexBuffer(context, baseVertex);
        driver.setVertexShader(&positionVertexShader());
        driver.setWorldMatrix(far ? geometry.farCap(c) : casterWorld(instance));
        driver.setVertexShaderConstantModelViewProj(0);
        driver.drawIndexedTriangles(buffers.indices, range.firstIndex, range.triangleCount, baseVertex);
      }
    }
  }
}

// --- mode 1 ---------------------------------------------------------------------

namespace {

struct TStencilStates {
  CRenderStates increment, decrement;
  TStencilStates() {
    for (CRenderStates* states : {&increment, &decrement}) {
      states->enableBlending(false);
      states->setColorWriteMask(0);
      states->enableDepthWrite(false);
      states->depthFunc = Driver3D::kCmpLess;
      states->enableStencil(true);
      states->stencilFunc = Driver3D::kCmpAlways;
      states->stencilRef = 0;
      states->stencilMask = 255;
      states->stencilWriteMask = 255;
      states->stencilFail = Driver3D::kStencilKeep;
      states->stencilPass = Driver3D::kStencilKeep;
    }
    increment.stencilDepthFail = Driver3D::kStencilIncr;
    decrement.stencilDepthFail = Driver3D::kStencilDecr;
  }
};

}  // namespace

void clearStencil(CSceneRenderContext& context, const TScreenRect& region) {
  scissorTo(*context.driver, region);
  context.driver->clear(IDriver::kClearStencil, nullptr, 1.0f, 0);
  context.stencilCleared = true;
}

void stencilShadowPass(CSceneRenderContext& context, const TScreenRect& region, const TShadowLight& light,
                       const std::vector<CLightInfo*>& casters) {
  if (isEmptyRect(region)) return;
  static const TStencilStates states;
  scissorTo(*context.driver, region);
  context.setDepthRange();
  drawShadowVolumes(context, light, casters, states.increment, states.decrement);
  context.setDepthRange();
}

// --- mode 2 ---------------------------------------------------------------------

namespace {

const char* const kCoverageVertexProgram = "light_spheric_coverage.vs";
const char* const kCoveragePixelProgram = "light_spheric_coverage.ps";

// Samplers of the coverage program.
enum TCoverageSampler : uint32_t { kSamplerViewCoord = 0, kSamplerAngle = 1, kSamplerArea = 2, kSamplerPacked = 3 };

struct TCoverageStates {
  CRenderStates countAdd, countSubtract;
  TCoverageStates() {
    const uint8_t step = TShadowLimits::kVBufferStep;
    for (CRenderStates* states : {&countAdd, &countSubtract}) {
      states->setConstantColor(Util::CRGBA(step, step, step, step));
      states->setAdditiveBlending();
      states->enableDepthWrite(false);
      states->depthFunc = Driver3D::kCmpGreaterEqual;
    }
    countAdd.setBlendOp(Driver3D::kBlendOpAdd);
    countSubtract.setBlendOp(Driver3D::kBlendOpRevSubtract);
  }
};

// The wedge programs and blocks, made once per run of the program. The
// programs are read through the program's file access (disk, then the
// show's archive), as the assembler's own file reading sees only the disk;
// a program that cannot be read or assembled leaves the wedges out (logged).
struct TWedgeResources {
  std::unique_ptr<Driver3D::CVertexShader> vertexProgram;
  CRenderStates shading;
  bool made = false, usable = false;

  bool make(IDriver& driver) {
    if (made) return usable;
    made = true;
    try {
      std::string vertexText, pixelText;
      Util::readFileToString(kCoverageVertexProgram, vertexText);
      Util::readFileToString(kCoveragePixelProgram, pixelText);
      vertexProgram.reset(new Driver3D::CVertexShader(vertexText));
      driver.createVertexShader(vertexProgram.get());
      shading.pixelShader = new Driver3D::CPixelShader(pixelText);
      driver.createPixelShader(shading.pixelShader.get());
    } catch (const std::exception& e) {
      Util::log("The coverage programs could not be made (%s); mode 2 draws without its wedges\n", e.what());
      return false;
    }
    shading.setAdditiveBlending();
    shading.enableDepthWrite(false);
    shading.depthFunc = Driver3D::kCmpLessEqual;
    shading.textures[kSamplerAngle] = angleLookupTexture();
    shading.textures[kSamplerArea] = areaLookupTexture();
    shading.textures[kSamplerPacked] = packedLookupTexture();
    usable = true;
    return true;
  }
};

TWedgeResources& wedgeResources() {
  static TWedgeResources resources;
  return resources;
}

void drawCoverageWedges(CSceneRenderContext& context, const TShadowLight& light,
                        const std::vector<CLightInfo*>& casters) {
  IDriver& driver = *context.driver;
  if (!(light.sourceRadius > 0.0f) || !std::isfinite(1.0f / light.sourceRadius)) {
    static bool logged = false;
    if (!logged) Util::log("A light's source radius of %g leaves its coverage wedges out\n", light.sourceRadius);
    logged = true;
    return;
  }
  TWedgeResources& resources = wedgeResources();
  if (!resources.make(driver)) return;

  Driver3D::CTexture* coords = context.viewSpaceCoordTarget.get();
  coords->setPointNoMipmap();
  coords->setAddressUV(Driver3D::kAddressClamp, Driver3D::kAddressClamp);
  resources.shading.textures[kSamplerViewCoord] = coords;

  const float width = float(driver.getBackBufferWidth()), height = float(driver.getBackBufferHeight());
  driver.setVertexShaderConstant4f(4, width > 0 ? 0.9f / width + 1.0f : 1.0f, height > 0 ? 0.9f / height + 1.0f : 1.0f,
                                   0, 0);
  Util::CMatrix34 view;
  driver.getViewMatrix(view);
  const Util::CVector lightView = view.transformPoint(light.worldPosition);
  driver.setPixelShaderConstant(0, lightView.x, lightView.y, lightView.z, 1.0f);
  driver.setPixelShaderConstant(1, 1.0f / light.sourceRadius, 0, 0, 0);

  uint32_t edgeCount = 0;
  for (const CLightInfo* link : casters) edgeCount += uint32_t(link->silhouetteEdges.size());
  if (edgeCount == 0) return;
  CShadowVolumeBuffers& buffers = *light.buffers;

  for (int run = 0; run < 2; ++run) {
    uint16_t* indices = buffers.indices->lockDynamic(edgeCount * TShadowLimits::kWedgeIndices);
    auto* vertices =
        static_cast<Util::CVector*>(buffers.vertices->lockDynamic(edgeCount * TShadowLimits::kWedgeVertices));
    if (!indices || !vertices) {
      if (indices) buffers.indices->unlock();
      if (vertices) buffers.vertices->unlock();
      return;
    }
    for (const CLightInfo* link : casters)
      for (const TSilhouetteEdge& edge : link->silhouetteEdges) {
        buildCoverageWedge(link->lightPosition, edge.a, edge.b, light.sourceRadius, run, vertices, indices);
        vertices += TShadowLimits::kWedgeVertices;
        indices += TShadowLimits::kWedgeIndices;
      }
    buffers.indices->unlock();
    buffers.vertices->unlock();

    // Run 0 subtracts (culling counter-clockwise faces), run 1 adds (the other).
    const uint32_t op = run == 0 ? Driver3D::kBlendOpRevSubtract : Driver3D::kBlendOpAdd;
    const uint32_t cull = run == 0 ? Driver3D::kCullCounterClockwise : Driver3D::kCullClockwise;
    const uint32_t otherCull = run == 0 ? Driver3D::kCullClockwise : Driver3D::kCullCounterClockwise;
    CRenderStates markFront = resources.shading, markBack, shade = resources.shading;
    markFront.pixelShader = nullptr;
    for (auto& texture : markFront.textures) texture = nullptr;
    markFront.setBlendOp(op);
    markFront.setColorWriteMask(0);
    markFront.enableStencil(true);
    markFront.stencilFunc = Driver3D::kCmpAlways;
    markFront.stencilFail = Driver3D::kStencilKeep;
    markFront.stencilDepthFail = Driver3D::kStencilDecr;
    markFront.stencilPass = Driver3D::kStencilZero;
    markFront.stencilMask = markFront.stencilWriteMask = 255;
    markFront.setCullMode(cull);
    markBack = markFront;
    markBack.stencilDepthFail = Driver3D::kStencilIncr;
    markBack.stencilPass = Driver3D::kStencilKeep;
    markBack.setCullMode(otherCull);
    shade.setBlendOp(op);
    shade.setColorWriteMask(15);
    shade.enableStencil(true);
    shade.stencilFunc = Driver3D::kCmpEqual;
    shade.stencilRef = 1;
    shade.stencilMask = shade.stencilWriteMask = 255;
    shade.stencilFail = shade.stencilDepthFail = shade.stencilPass = Driver3D::kStencilKeep;
    shade.setCullMode(cull);

    driver.setVertexBuffer(buffers.vertices);
    driver.setVertexShader(resources.vertexProgram.get());
    uint32_t wedge = 0;
    for (const CLightInfo* link : casters) {
      if (link->silhouetteEdges.empty()) continue;
      driver.setWorldMatrix(casterWorld(*link->getInstance()));
      driver.setVertexShaderConstantModelViewProj(0);
      const Util::CMatrix34 modelView = driver.getModelViewMatrix();
      for (const TSilhouetteEdge& edge : link->silhouetteEdges) {
        const uint32_t firstIndex = wedge * TShadowLimits::kWedgeIndices;
        const uint32_t baseVertex = wedge * TShadowLimits::kWedgeVertices;
        const uint32_t triangles = TShadowLimits::kWedgeIndices / 3;
        driver.setRenderStates(markFront);
        driver.drawIndexedTriangles(buffers.indices, firstIndex, triangles, baseVertex);
        driver.setRenderStates(markBack);
        driver.drawIndexedTriangles(buffers.indices, firstIndex, triangles, baseVertex);
        const Util::CVector a = modelView.transformPoint(edge.a), b = modelView.transformPoint(edge.b);
        driver.setPixelShaderConstant(3, a.x, a.y, a.z, 1.0f);
        driver.setPixelShaderConstant(4, b.x, b.y, b.z, 1.0f);
        driver.setRenderStates(shade);
        driver.drawIndexedTriangles(buffers.indices, firstIndex, triangles, baseVertex);
        ++wedge;
      }
    }
  }
}

}  // namespace

void coverageShadowPass(CSceneRenderContext& context, const TScreenRect& region, const TShadowLight& light,
                        const std::vector<CLightInfo*>& casters, bool clear) {
  if (isEmptyRect(region) || !context.visibilityBuffer || !context.viewSpaceCoordTarget) return;
  static const TCoverageStates states;
  IDriver& driver = *context.driver;
  const bool fog = driver.isFogEnabled();
  driver.enableFog(false);
  driver.endScene();
  Driver3D::CRenderTargets saved;
  driver.getRenderTargets(saved);
  driver.setRenderTarget(context.visibilityBuffer.get(), saved.depth.get(), 0);
  context.setDepthRange();
  driver.beginScene();
  scissorTo(driver, region);
  if (clear) {
    const uint8_t c = TShadowLimits::kVBufferClear;
    const uint32_t color = Util::CRGBA(c, c, c, c).value;
    driver.clear(IDriver::kClearColor, &color, 1.0f, 0);
  }
  drawShadowVolumes(context, light, casters, states.countAdd, states.countSubtract);
  drawCoverageWedges(context, light, casters);
  driver.endScene();
  driver.setRenderTargets(saved);
  context.setDepthRange();
  driver.beginScene();
  driver.enableFog(fog);
  context.shadingContext.visibilityBuffer = context.visibilityBuffer.get();
}

}  // namespace Engine
