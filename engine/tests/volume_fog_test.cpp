/*
 * Checks the fog ramp's plane arithmetic, the ramp texture that the fog-volume material shares,
 * the passes of drawFog and the stored form of CVolumeFogLight. The drawing tests use CFogFixture,
 * where draws() runs one drawFog against a recording driver and counts its draw calls.
 * CStatesDriver keeps the render states of that run, so blending and stencil can be checked
 * without a real device.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "driver3d/tests/recording_driver.h"
#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/frustum.h"
#include "engine/material_base.h"
#include "engine/mesh.h"
#include "engine/scene_render_context.h"
#include "engine/volume_fog.h"
#include "sl/shader_texture.h"
#include "util/bitmap.h"
#include "util/memory_stream.h"

namespace {

using Engine::CVolumeFogLight;
using Util::CVector;
using Util::CVector4;

// The dot product with (x, y, z, 1). It is not clamped, so a ramp plane gives negative values
// before the slab.
float valueAt(const CVector4& plane, const CVector& p) {
  return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

TEST(VolumeFogRampTest, ThePlaneRampsFromZeroToOneAcrossTheSlab) {
  // Camera at (5, 1, 0) looking along world +x (view z -> world x).
  const Util::CMatrix3 rotation(0, 0, 1, 0, 1, 0, -1, 0, 0);  // columns: view x, y, z in world
  const Util::CMatrix34 camera(rotation, CVector(5, 1, 0));
  const Util::CMatrix34 view = camera.inverted();
  const CVector centre(15, 3, -2);
  // The centre lies 15 - 5 = 10 along the view axis, so the slab runs from depth 6 to depth 14.
  // The slope is 1 / 8 = 0.125 and the offset -6 * 0.125 = -0.75.
  const Engine::TFogRamp ramp = Engine::fogRampOf(view, centre, 4.0f);
  EXPECT_FLOAT_EQ(ramp.h, 10.0f);
  EXPECT_FALSE(ramp.cameraInside);
  EXPECT_FLOAT_EQ(ramp.viewPlane.z, 0.125f);
  EXPECT_FLOAT_EQ(ramp.viewPlane.w, -0.75f);
  EXPECT_NEAR(valueAt(ramp.worldPlane, CVector(11, 7, 9)), 0.0f, 1e-6f);   // depth h - m
  EXPECT_NEAR(valueAt(ramp.worldPlane, CVector(19, -3, 4)), 1.0f, 1e-6f);  // depth h + m
  EXPECT_NEAR(valueAt(ramp.worldPlane, CVector(15, 0, 0)), 0.5f, 1e-6f);

  // In an object's space the plane gives the same values.
  Util::CMatrix3 scaled;
  // The scale is uneven on purpose of the check: a plane goes to object space by the transposed
  // matrix, and under a pure rotation the inverse would give the same result.
  scaled.setScale(CVector(2, 3, 0.5f));
  const Util::CMatrix34 world(Util::CMatrix3::multiply(rotation, scaled), CVector(-1, 2, 7));
  const CVector4 local = Engine::planeInObjectSpace(ramp.worldPlane, world);
  for (const CVector& p : {CVector(0, 0, 0), CVector(1, -2, 3), CVector(4, 4, -4)})
    EXPECT_NEAR(valueAt(local, p), valueAt(ramp.worldPlane, world.transformPoint(p)), 1e-5f);

  // A camera within m of the centre's depth is inside the slab.
  EXPECT_TRUE(Engine::fogRampOf(view, centre, 10.5f).cameraInside);
  // The comparison is strict: at m = 10 the near edge is exactly at the camera, h < m fails and
  // the camera counts as outside.
  EXPECT_FALSE(Engine::fogRampOf(view, centre, 10.0f).cameraInside);
}

TEST(VolumeFogRampTest, TheMaterialAndTheLightReadOneRampDownV) {
  Driver3D::CTexture* ramp = Engine::fogVolumeRampTexture();
  Util::CBitmap& bitmap = static_cast<Driver3D::CTexture2D*>(ramp)->getBitmap();
  ASSERT_EQ(bitmap.getWidth(), 1u);
  ASSERT_EQ(bitmap.getHeight(), 128u);
  EXPECT_EQ(ramp->getName(), "fog_volume_ramp");
  EXPECT_EQ(ramp->minFilter, Driver3D::kFilterPoint);

  Driver3DTest::CRecordingDriver driver;
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.initResources();
  const Engine::CMaterialDesc& d = context.fogVolumeMaterial->getDesc(context);
  EXPECT_EQ(d.colorMask, 8) << "alpha only";
  // Minimum blending keeps the nearer ramp value: over a back face at 0.75, a surface at 0.5
  // leaves 0.5, so fog behind the surface is not counted.
  EXPECT_EQ(d.blendOp, int32_t(Driver3D::kBlendOpMin));
  ASSERT_TRUE(d.diffuse);
  auto* texture = dynamic_cast<SL::CShaderTextureFromPtr*>(d.diffuse->texture.get());
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->getTexture(context.shadingContext), ramp);
  context.release();
}

// A closed box mesh (12 triangles) over (-1, -1, -1) - (1, 1, 1).
Engine::CMesh* boxMesh() {
  auto* mesh = new Engine::CMesh;
  std::vector<uint8_t> data(8 * 12);
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick the corner: bit 0 for x, bit 1 for y, bit 2 for z, so 5 is (1, -1, 1).
    const float p[3] = {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f};
    std::memcpy(&data[12 * i], p, 12);
  }
  mesh->setVertices(Driver3D::kFormatPosition, 8, data);
  Engine::CPrimitiveSet triangles;
  triangles.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  triangles.lists.push_back({0, 12});
  mesh->addGroup(nullptr, triangles);
  // drawFog takes the slab's centre from these bounds, and computeBBox the light's world box.
  mesh->setBounds(Util::CAABBox(CVector(-1, -1, -1), CVector(1, 1, 1)));
  return mesh;
}

// Every render-state block applied, in order.
class CStatesDriver : public Driver3DTest::CRecordingDriver {
 public:
  std::vector<Driver3D::CRenderStates> applied;
  void setRenderStates(const Driver3D::CRenderStates& states) override {
    // Stored by value, because drawFog changes and reuses its state blocks between draws.
    applied.push_back(states);
    CRecordingDriver::setRenderStates(states);
  }
};

struct CFogFixture {
  CStatesDriver driver;
  Engine::CSceneRenderContext context;
  Engine::CFrustum camera;
  CVolumeFogLight light;
  CFogFixture() {
    context.driver = &driver;
    camera.set(-1, 1, 1, -1, 1, 1000);
    context.camera = &camera;
    context.shadingContext.viewMatrix = Util::g_identityMatrix34;  // camera at the origin looking along +z
    light.fogModel = boxMesh();
    light.fogDepth = 1.0f;
    place(CVector(0, 0, 10));
  }
  void place(const CVector& at) {
    light.setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
    // CTransformable::setLocalMatrix marks only the inverse stale. drawFog reads the world matrix,
    // so that is updated here and the cached box is marked for recomputing.
    light.updateWorldMatrix();
    light.setBBoxDirty();
  }
  size_t draws() {
    driver.calls.clear();
    driver.applied.clear();
    light.drawFog(context);
    return driver.callsStartingWith("draw").size();
  }
  bool anyStencil() const {
    for (const Driver3D::CRenderStates& s : driver.applied)
      if (s.isStencilEnabled()) return true;
    return false;
  }
};

TEST(VolumeFogLightTest, DrawsBackFrontAndCompositeWithStencilOnlyFromInsideTheSlab) {
  CFogFixture f;
  // The centre is at depth 10 and m is 1, so the camera is outside. No instance is linked to the
  // light, so the contents pass adds no draws.
  EXPECT_EQ(f.draws(), 3u) << "back faces, front faces, composite";
  EXPECT_FALSE(f.anyStencil());
  ASSERT_FALSE(f.driver.applied.empty());
  const Driver3D::CRenderStates& composite = f.driver.applied.back();
  EXPECT_EQ(composite.textureFactor, f.light.fogColor);
  EXPECT_EQ(composite.getSrcBlend(), uint32_t(Driver3D::kBlendDestAlpha));
  EXPECT_EQ(composite.getDestBlend(), uint32_t(Driver3D::kBlendInvDestAlpha));

  f.light.fogDepth = 10.5f;  // the camera is now inside the slab
  EXPECT_EQ(f.draws(), 5u) << "and the near-plane ramp and the composite of the cut pixels";
  EXPECT_TRUE(f.anyStencil());

  f.light.fogDepth = 1.0f;
  f.place(CVector(0, 0, -10));  // behind the camera
  EXPECT_EQ(f.draws(), 0u);
  f.place(CVector(100, 0, 10));  // off to the side
  EXPECT_EQ(f.draws(), 0u);
}

TEST(VolumeFogLightTest, LightsThatCannotDrawDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (float depth : {0.0f, -1.0f, nan}) {
    CFogFixture f;
    f.light.fogDepth = depth;
    // drawableMesh tests !(fogDepth > 0), which is also true for NaN, and drawFog then returns
    // before it touches the driver.
    EXPECT_EQ(f.draws(), 0u) << depth;
    EXPECT_TRUE(f.driver.calls.empty());
  }
  CFogFixture f;
  f.light.fogModel = nullptr;
  EXPECT_EQ(f.draws(), 0u);
  EXPECT_TRUE(f.driver.calls.empty());
}

TEST(VolumeFogLightTest, TheStoredFormSharesItsModelAndKeepsColourBytesInOrder) {
  Engine::registerEngineClasses();
  CVolumeFogLight a, b;
  a.fogColor = Util::CRGBA(10, 20, 30, 40);
  a.fogDepth = 7.5f;
  a.fogModel = boxMesh();
  b.fogModel = a.fogModel;
  Util::CMemoryStream out(true);
  a.serial(out);
  const uint64_t firstEnd = out.getPos();
  b.serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  // The tag VFOG is stored low byte first, so its letters appear backwards in the stream.
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "GOFV");

  Util::CMemoryStream in(false);
  std::vector<uint8_t> copy = bytes;
  in.swapBuffer(copy);
  CVolumeFogLight ra, rb;
  ra.serial(in);
  rb.serial(in);
  EXPECT_EQ(ra.fogColor, a.fogColor);
  EXPECT_EQ(ra.fogDepth, 7.5f);
  ASSERT_NE(ra.fogModel.get(), nullptr);
  EXPECT_EQ(ra.fogModel->getClassName(), "CMesh");
  EXPECT_EQ(rb.fogModel.get(), ra.fogModel.get()) << "the second reference shares the model";
  // Colour bytes R, G, B, A right after the light block, then the depth.
  const std::vector<uint8_t> lone = [&] {
    CVolumeFogLight c;
    c.fogColor = Util::CRGBA(10, 20, 30, 40);
    Util::CMemoryStream s(true);
    c.serial(s);
    std::vector<uint8_t> v;
    s.swapBuffer(v);
    return v;
  }();
  // c has no model, so the block ends with 4 colour bytes, 4 depth bytes and 8 bytes for the null
  // model. The colour therefore starts 16 bytes before the end.
  const size_t colour = lone.size() - 8 - 4 - 4;
  EXPECT_EQ(std::vector<uint8_t>(lone.begin() + colour, lone.begin() + colour + 4),
            (std::vector<uint8_t>{10, 20, 30, 40}));
  EXPECT_GT(firstEnd, 0u);
}

}  // namespace
