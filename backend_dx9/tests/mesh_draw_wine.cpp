// Meshes drawn through the real Direct3D 9 driver under Wine: a strip bent by
// two bones, skinned once by the vertex program from the bone palette and
// once on the CPU into the dynamic vertex-buffer pool, must give the same
// pixels, with its corners where the bones put them; merged instances drawn
// from the static batches' rows (directly, and through the scene's render)
// must cover the pixels the unmerged instances cover. Materials are plain
// colours drawn with their unlit pass.
#include "backend_dx9/tests/backend_fixture.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "anim/track_set.h"
#include "engine/bone.h"
#include "engine/engine_vertex_programs.h"
#include "engine/frustum.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/scene.h"
#include "engine/scene_description.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "engine/static_batch_baking.h"
#include "engine/static_batches.h"
#include "sl/builders.h"
#include "util/format.h"
#include "util/lua_bindings.h"
#include "util/lua_state.h"
#include "util/memory_files.h"
#include "util/memory_stream.h"

using namespace BackendTest;
using namespace Driver3D;

namespace {

// The frame is 64 by 64 pixels, so one clip-space unit is 32 pixels and a shift of 0.05 moves an
// edge by 1.6 pixels. The probe points below are chosen against this size and have to be worked
// out again if it changes.
const int kSize = 64;
const int kTolerance = 4;
// Must match the diffuse colour CMeshFixture gives its material: 0x20, 0xC0 and 0x40, each divided
// by 255.
const uint32_t kGreen = 0x20C040;

// A light that always asks for shadow casters: instances that cast shadows
// for it skin on the CPU.
class CCasterLight : public Engine::CLight {
 public:
  // The strip's coordinates stay within 1 of the origin, so a box reaching 100 each way encloses
  // it with its bones in any pose used here.
  void computeBBox(Util::CAABBox& box) override {
    box = Util::CAABBox(Util::CVector(-100, -100, -100), Util::CVector(100, 100, 100));
  }
  bool usesCasters(Engine::CSceneRenderContext&) override { return true; }
};

// Driver, render context and plain green material shared by the first two tests. Members are
// destroyed in reverse order, so the context goes before the driver it points to; keep driver
// declared first.
struct CMeshFixture {
  CPlenorix driver;
  // Not deleted here. It is fetched after openDriver, and frame() reads the pixels back through
  // its real device.
  CForwardingDevice* device = nullptr;
  bool ok = false;
  Engine::CSceneRenderContext context;
  Util::CSmartPtr<Engine::CMaterial> material{new Engine::CMaterial};

  // When the driver does not open, the constructor returns early with ok false and no driver in
  // the context. main therefore tests ok before it runs anything on the fixture.
  CMeshFixture() {
    ok = openDriver(driver, windowedMode(kSize, kSize));
    device = lastDevice();
    if (!ok) return;
    driver.resetRenderStates();
    context.driver = &driver;
    context.shaderModel = 1;
    context.shadingContext.driver = &driver;
    // The CPU skinning path writes its vertices into this pool, so it has to be set up before
    // testSkinningPaths draws.
    context.dynamicVBPool.reset(IDriver::kUsageDynamicDefault, 1000);
    material->desc.diffuse = SL::constant(0x20 / 255.f, 0xC0 / 255.f, 0x40 / 255.f, 1);
    material->desc.double_sided = true;
    material->desc.lighted = false;  // row 1 draws the unlit colour
  }
  // The destructor body runs before any member is destroyed, so the pool lets go of its buffers
  // while the driver still exists.
  ~CMeshFixture() { context.dynamicVBPool.clear(); }

  // Object space through the world matrix is clip space: identity view and
  // projection.
  void place(const Util::CMatrix34& world) {
    // The world matrix goes to the driver first, because the combined matrix fetched next is built
    // from it. Fetching earlier would leave the shading context with the previous placement.
    driver.setWorldMatrix(world);
    driver.getModelViewProjMatrix(context.shadingContext.mvp);
    context.shadingContext.updateWorldMatrix();
  }
  // Clears, places at the identity, runs draw, and reads the frame back.
  CFrame frame(const std::function<void()>& draw) {
    const uint32_t black = 0xFF000000;
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &black, 1.0f, 0);
    Util::CMatrix4 identity;
    identity.setIdentity();
    // View and projection are set before place(), which reads the combined matrix. A draw callback
    // may call place() again to move an object, as testMergedRows does, and the next frame starts
    // from the identity once more.
    driver.setViewMatrix(Util::g_identityMatrix34);
    driver.setProjectionMatrix(identity);
    place(Util::g_identityMatrix34);
    draw();
    return CFrame(device->real);
  }
};

// Pixel of clip-space (x, y).
UINT px(float x) { return UINT((x + 1) * 0.5f * kSize); }
// Rows count downwards while clip-space y points up, hence 1 - y. The result is truncated: y =
// 0.85 gives 0.15 * 32 = 4.8, row 4. An x of 1 or a y of -1 would give 64, one past the last
// pixel, so probes must stay inside.
UINT py(float y) { return UINT((1 - y) * 0.5f * kSize); }

// Three columns of two vertices at x = -0.6, 0, 0.6, y from -0.5 to 0.5: the
// left column follows bone 0, the middle both halves, the right bone 1.
Util::CSmartPtr<Engine::CMesh> bentStrip(Engine::CMaterialBase* material) {
  const TVertexFormat format = kFormatPosition | kFormatSkinPalette | kFormatSkinWeights;
  const uint32_t size = getVertexSize(format);
  std::vector<uint8_t> data(6 * size, 0);
  for (int v = 0; v < 6; ++v) {
    uint8_t* p = &data[v * size];
    // Vertices run down each column before moving right: 0 and 1 are column 0, 2 and 3 column 1, 4
    // and 5 column 2. Even ones are the top, odd ones the bottom, which is also the order a
    // triangle strip needs.
    const int column = v / 2;
    const float pos[3] = {-0.6f + 0.6f * column, v % 2 ? -0.5f : 0.5f, 0};
    // Column 0 gets bones 0, 0 with weights 1, 0; column 1 gets bones 0, 1 with weights 0.5, 0.5;
    // column 2 gets bones 1, 1 with weights 1, 0. In the outer columns the second entry has no
    // effect because its weight is zero.
    const uint8_t palette[4] = {uint8_t(column == 2 ? 1 : 0), uint8_t(column == 0 ? 0 : 1), 0, 0};
    const float weights[3] = {column == 1 ? 0.5f : 1.0f, column == 1 ? 0.5f : 0.0f, 0};
    std::memcpy(p + getVertexElementOffset(kElementPosition, format), pos, 12);
    std::memcpy(p + getVertexElementOffset(kElementSkinPalette, format), palette, 4);
    std::memcpy(p + getVertexElementOffset(kElementSkinWeights, format), weights, 12);
  }
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->name = "bent";
  mesh->setVertices(format, 6, data);
  Engine::CPrimitiveSet set;
  set.indices = {0, 1, 2, 3, 4, 5};
  // A strip is given as first index and triangle count: six indices from 0 make four triangles.
  set.strips = {{0, 4}};
  mesh->addGroup(material, set);
  // The same weighting again, as skin groups instead of vertex elements. There is one group per
  // column, in vertex order, and weights holds boneCount values for each of its two vertices, so
  // 2, 4 and 2 values. Both descriptions must be changed together, or the two skinning paths would
  // bend the strip differently.
  std::vector<Engine::CSkinGroup> skin(3);
  skin[0].boneCount = 1;
  skin[0].weights = {1, 1};
  skin[1].boneCount = 2;
  skin[1].bones[1] = 1;
  skin[1].weights = {0.5f, 0.5f, 0.5f, 0.5f};
  skin[2].boneCount = 1;
  skin[2].bones[0] = 1;
  skin[2].weights = {1, 1};
  // The names stand in bone index order, root 0 and tip 1. setBones in testSkinningPaths passes
  // its bones in the same order.
  mesh->setSkin(skin, {"root.", "tip."});
  mesh->computeBounds();
  return mesh;
}

void testSkinningPaths(CMeshFixture& f) {
  Engine::CScene scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  Util::CSmartPtr<Engine::CMesh> mesh = bentStrip(f.material.get());
  auto* root = new Engine::CBone;
  auto* tip = new Engine::CBone;
  // The bones are not parented to each other, so the tip's world offset is just this 0.4. The
  // right column rises by 0.4, the middle one by half of it, 0.2, and the left one stays.
  tip->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(0, 0.4f, 0)));
  scene.addInstance(root);
  scene.addInstance(tip);
  auto* instance = static_cast<Engine::CMeshInstance*>(mesh->createInstance(&scene));
  scene.addInstance(instance);
  instance->setBones({root, tip});
  // Bone offsets are set as local matrices, so the world matrices have to be brought up to date
  // before anything is drawn.
  scene.updateWorldMatrices();
  scene.clearDirtyList();

  // A separate material with the same description, handed to drawAll in both frames. The name is
  // legal for a variable because override is a keyword only in certain positions.
  Util::CSmartPtr<Engine::CMaterial> override(new Engine::CMaterial);
  override->desc = f.material->desc;
  check(instance->useHardwareSkinning(f.context) == 1, "no shadow casting: the palette skins");
  const CFrame palette = f.frame([&] { instance->drawAll(f.context, override.get()); });

  // The light is added only after the palette frame has been taken. From here on the instance has
  // a shadow-casting light, which turns useHardwareSkinning from 1 to 0, so the two halves of this
  // test cannot be swapped.
  auto* light = new CCasterLight;
  scene.addInstance(light);
  scene.updateWorldMatrices();
  scene.clearDirtyList();
  instance->castShadows = true;
  light->stampVisible();
  instance->refreshLights(f.context);
  check(instance->useHardwareSkinning(f.context) == 0, "casting shadows: the CPU skins");
  const CFrame cpu = f.frame([&] { instance->drawAll(f.context, override.get()); });

  // Corners: the left column stays (y -0.5 to 0.5), the right one moved up
  // by 0.4 (y -0.1 to 0.9).
  struct TProbe {
    float x, y;
    bool covered;
  } const probes[] = {{-0.55f, -0.45f, true}, {-0.55f, 0.45f, true}, {-0.55f, 0.6f, false},
                      {0.55f, 0.85f, true},   {0.55f, -0.05f, true}, {0.55f, -0.2f, false}};
  // The strip's edges slope between columns. At x = 0.55 the top is 0.7 + 0.2 * 0.55 / 0.6, about
  // 0.88, and the bottom about -0.12, so 0.85 and -0.05 are covered and -0.2 is not. At x = -0.55
  // the range is about -0.48 to 0.52, which leaves 0.6 outside.
  for (const TProbe& p : probes) {
    const uint32_t expected = p.covered ? kGreen : 0;
    for (const CFrame* frame : {&palette, &cpu}) {
      const uint32_t got = frame->at(px(p.x), py(p.y));
      check(closeTo(got, expected, kTolerance),
            Util::format("%s skinning at (%.2f, %.2f): ", frame == &palette ? "palette" : "CPU", p.x, p.y) + hex(got) +
                ", expected " + hex(expected));
    }
  }
  size_t differing = 0;
  for (size_t i = 0; i < palette.pixels.size() && i < cpu.pixels.size(); ++i)
    differing += !closeTo(palette.pixels[i], cpu.pixels[i], kTolerance);
  // Up to 128 of the 4096 pixels may differ, since the two paths compute positions separately and
  // edge pixels can fall either way. The test for an empty frame is needed because the loop above
  // would then count no differences at all.
  check(!palette.pixels.empty() && differing <= 2 * kSize,
        Util::format("palette and CPU skinning agree (%u pixels differ)", unsigned(differing)));
}

// Two quads drawn as instances, then baked and drawn from rows 0, 1 and 4.
void testMergedRows(CMeshFixture& f) {
  Engine::CScene scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  const TVertexFormat format = kFormatPosition;
  // Top left, top right, bottom left, bottom right: a strip over indices 0 to 3 gives triangles 0,
  // 1, 2 and 1, 2, 3, which fill the quad.
  const float corners[4][3] = {{-0.25f, 0.25f, 0}, {0.25f, 0.25f, 0}, {-0.25f, -0.25f, 0}, {0.25f, -0.25f, 0}};
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  mesh->name = "quad";
  mesh->setVertices(format, 4,
                    std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(corners),
                                         reinterpret_cast<const uint8_t*>(corners) + sizeof(corners)));
  mesh->computeBounds();
  Engine::CPrimitiveSet set;
  set.indices = {0, 1, 2, 3};
  set.strips = {{0, 2}};
  mesh->addGroup(f.material.get(), set);
  std::vector<Engine::CMeshInstance*> instances;
  // The quads end up at x from -0.75 to -0.25 and from 0.25 to 0.75, with y from 0 to 0.5. They do
  // not overlap, and each covers about 16 by 16 pixels.
  for (float x : {-0.5f, 0.5f}) {
    auto* instance = static_cast<Engine::CMeshInstance*>(mesh->createInstance(&scene));
    instance->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, Util::CVector(x, 0.25f, 0)));
    scene.addInstance(instance);
    instances.push_back(instance);
  }
  scene.updateWorldMatrices();
  scene.clearDirtyList();

  Util::CSmartPtr<Engine::CMaterial> override(new Engine::CMaterial);
  override->desc = f.material->desc;
  const CFrame separate = f.frame([&] {
    for (Engine::CMeshInstance* instance : instances) {
      // Drawn one by one, an instance needs its own world matrix in place first. The merged frames
      // below make no such call and keep the identity that frame() sets.
      f.place(instance->getWorldMatrix());
      instance->drawAll(f.context, override.get());
    }
  });

  // Baking comes after the unmerged frame, so that the reference picture is drawn without batches,
  // and after updateWorldMatrices, so that the instances are at their final places.
  Engine::bakeStaticBatches(scene, instances, f.context);
  Engine::CStaticBatches& batches = scene.getStaticBatches();
  for (uint32_t row : {0u, 1u}) {
    const CFrame merged = f.frame([&] {
      // The range lists are built afresh for each frame: reserveRanges prepares them for these
      // batches, the instances add their ranges, and only then can drawRow use them.
      Engine::CStaticBatchRanges lists;
      batches.reserveRanges(lists);
      for (Engine::CMeshInstance* instance : instances) instance->addStaticBatchRanges(f.context, batches, lists);
      // Row 0 is given the override material, while row 1 gets null.
      batches.drawRow(f.context, row, lists, nullptr, 0, false, row == 0 ? override.get() : nullptr);
    });
    size_t differing = 0;
    for (size_t i = 0; i < separate.pixels.size() && i < merged.pixels.size(); ++i)
      differing += !closeTo(separate.pixels[i], merged.pixels[i], kTolerance);
    // No differing pixel is allowed here. The count of green pixels keeps two black frames from
    // passing as equal; the quads should give about 512, far above 100.
    check(separate.count(kGreen) > 100 && differing == 0,
          Util::format("row %u draws the merged instances as they were drawn unmerged (%u pixels differ)", row,
                       unsigned(differing)));
  }
}

// Two green quads and a glass quad over one of them, drawn by the scene's
// render one by one, then baked into the static batches and drawn by its
// rows 0, 1 and 4: the same pixels, one draw call per row.
void testSceneRenderRows() {
  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(kSize, kSize)), "driver opened for the merged scene")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  // The pool gets its driver before initResources, and the shared vertex shaders are created
  // before the first render.
  context.renderTargetPool.setDriver(&driver);
  context.initResources();
  Engine::createSharedVertexShaders(driver);
  Engine::CFrustum frustum;
  // The half-width equals the near distance, 0.5, so at depth z the view reaches z to each side. A
  // point projects to x / z and y / z, which is how the probe positions below are found.
  frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
  context.camera = &frustum;
  {
    // The scene lives in an inner block so that it is gone before context.release() and before the
    // driver closes.
    Engine::CScene scene;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    const auto materialOf = [](float r, float g, float b, float a, bool transparent) {
      Util::CSmartPtr<Engine::CMaterial> material(new Engine::CMaterial);
      material->desc.lighted = false;
      material->desc.double_sided = true;
      material->desc.transparent = transparent;
      material->desc.diffuse = SL::constant(r, g, b, a);
      return material;
    };
    Util::CSmartPtr<Engine::CMaterial> green = materialOf(0x20 / 255.f, 0xC0 / 255.f, 0x40 / 255.f, 1, false);
    Util::CSmartPtr<Engine::CMaterial> glass = materialOf(0.25f, 0.25f, 0.25f, 0.5f, true);
    const float corners[4][3] = {{-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}};
    const std::vector<uint8_t> vertices(reinterpret_cast<const uint8_t*>(corners),
                                        reinterpret_cast<const uint8_t*>(corners) + sizeof(corners));
    std::vector<Engine::CMeshInstance*> instances;
    for (Engine::CMaterial* material : {green.get(), glass.get()}) {
      Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
      mesh->name = material == glass.get() ? "glass" : "quad";
      mesh->setVertices(kFormatPosition, 4, vertices);
      mesh->computeBounds();
      Engine::CPrimitiveSet set;
      set.indices = {0, 1, 2, 3};
      set.strips = {{0, 2}};
      mesh->addGroup(material, set);
      // The glass stands at depth 1.75, in front of the green quads at 2. On screen the left green
      // quad spans x from -0.625 to -0.125, and the glass about -0.57 to 0, so they overlap
      // without matching exactly.
      const std::vector<Util::CVector> places = material == glass.get()
                                                    ? std::vector<Util::CVector>{{-0.5f, 0.25f, 1.75f}}
                                                    : std::vector<Util::CVector>{{-0.75f, 0, 2}, {0.75f, 0, 2}};
      for (const Util::CVector& at : places) {
        auto* instance = static_cast<Engine::CMeshInstance*>(mesh->createInstance(&scene));
        instance->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, at));
        scene.addInstance(instance);
        instances.push_back(instance);
      }
    }
    // Both frames come from this one function, so the only thing that changes between them is the
    // baking. Pixels are read back after endScene.
    const auto draw = [&] {
      const uint32_t background = 0xFF202020;
      driver.beginScene();
      driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &background, 1.0f, 0);
      scene.render(context, false);
      driver.endScene();
      return CFrame(device->real);
    };
    const CFrame separate = draw();
    // The first draw has to come before this, as it is the reference. Unlike testMergedRows, this
    // test does not call updateWorldMatrices itself and leaves that to scene.render.
    Engine::bakeStaticBatches(scene, instances, context);
    Engine::CStaticBatches& batches = scene.getStaticBatches();
    // Set to zero after baking, so that the count covers the merged frame alone.
    batches.drawCalls = 0;
    const CFrame merged = draw();
    size_t differing = 0;
    for (size_t i = 0; i < separate.pixels.size() && i < merged.pixels.size(); ++i)
      differing += !closeTo(separate.pixels[i], merged.pixels[i], kTolerance);
    // This is pixel (24, 28), which lies under both the left green quad and the glass.
    const uint32_t blended = separate.at(px(-0.25f), py(0.1f));
    // Checks the reference picture first. A blended pixel that is neither plain green nor
    // background shows that the glass was drawn over the quad; without this, two frames both
    // lacking it would still compare equal.
    check(separate.count(kGreen) > 100 && !closeTo(blended, kGreen, kTolerance) && !closeTo(blended, 0x202020, 8),
          "the unmerged scene shows green quads and the glass over one: " + hex(blended));
    check(!merged.pixels.empty() && differing == 0,
          Util::format("the scene's render draws the merged instances as it drew them unmerged (%u pixels differ)",
                       unsigned(differing)));
    // The two green quads have to share a call in a row; drawn one by one they would need two.
    check(batches.drawCalls == 3, Util::format("one draw call per row (rows 0, 1, 4): %u", batches.drawCalls));
  }
  context.release();
}

// A two-group mesh (a strip with a Lua material reading a Lua-made texture,
// a list with a flat Lua colour) described in text, written to a scene file, read back and drawn
// by the scene through the render context.
void testWrittenSceneWithLuaMaterials() {
  // The vectors are registered by address, so they are static and stay valid after the function
  // returns. They are filled before being registered.
  static std::vector<uint8_t> stone, warm;
  // Every texel is 200, 0, 0, so the strip must read back as 0xC80000 whatever its texture
  // coordinates are. The warm colour of 1, 0.5, 0 reads back as about 0xFF8000.
  const std::string stoneText =
      "function stone() local t = tex_lua_2d(2, 2, function(u, v) return 200, 0, 0, 255 end, 'stone texels') "
      "return { lighted = false, double_sided = true, diffuse = tex(t) } end";
  const std::string warmText =
      "function warm() return { lighted = false, double_sided = true, diffuse = color(1, 0.5, 0, 1) } end";
  stone.assign(stoneText.begin(), stoneText.end());
  warm.assign(warmText.begin(), warmText.end());
  Util::registerMemoryFile("stone.lua", &stone);
  Util::registerMemoryFile("warm.lua", &warm);

  CPlenorix driver;
  if (!check(openDriver(driver, windowedMode(kSize, kSize)), "driver opened for the scene")) return;
  CForwardingDevice* device = lastDevice();
  driver.resetRenderStates();
  // Declared before the context, which keeps a pointer to it, so the Lua state is destroyed after
  // the context.
  Util::CLuaState lua;
  Util::openLuabind(lua.getStatePointer());
  Util::registerMathBindings(lua.getStatePointer());
  lua.openLibraries();
  Engine::CSceneRenderContext context;
  context.driver = &driver;
  context.renderTargetPool.setDriver(&driver);
  context.setLuaState(&lua);
  context.initResources();
  Engine::createSharedVertexShaders(driver);
  Engine::CFrustum frustum;
  frustum.set(-0.5f, 0.5f, 0.5f, -0.5f, 0.5f, 100.0f);
  context.camera = &frustum;
  {
    // Six vertices in three columns at x = -0.5, 0 and 0.5. The stone group is a strip of two
    // triangles over vertices 0 to 3, and the warm group a list of two triangles over 2, 4, 3 and
    // 3, 4, 5. They share the middle column, so the colours meet at x = 0.
    const char* description =
        "model CMesh duo format=position,uv2 material=stone:lua:stone.lua:stone() material=warm:lua:warm.lua:warm() "
        "vertex=-0.5,0.5,0,0,0 vertex=-0.5,-0.5,0,0,1 vertex=0,0.5,0,1,0 vertex=0,-0.5,0,1,1 "
        "vertex=0.5,0.5,0,0,0 vertex=0.5,-0.5,0,1,1 group=stone:0,1,2,3::0/2 group=warm:2,4,3,3,4,5:0/2:\n"
        "instance Duo. model=duo pos=0,0,1.5\n";
    // Only these bytes pass from one scene to the other. The described scene is destroyed at the
    // end of the block, so what is drawn later has to come from the file contents.
    std::vector<uint8_t> bytes;
    {
      Engine::CScene described;
      described.setLayout(new Engine::CLinearLayout);
      described.setLightLayout(new Engine::CLinearLayout);
      // The description declares a model that an instance then refers to by name, so this scene is
      // given a model bank before the text is read.
      described.setModelBank(new Engine::CModelBank);
      Anim::CTrackSet tracks;
      Engine::readSceneDescription(description, described, tracks);
      Util::CMemoryStream out(true);
      out.setSequentialIds(true);
      Engine::writeSceneFile(out, described, &tracks);
      out.swapBuffer(bytes);
    }
    Engine::CScene scene;
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    Util::CMemoryStream in(false);
    // Swapping hands the written bytes to the reading stream without copying them; bytes no longer
    // holds the file afterwards.
    in.swapBuffer(bytes);
    scene.serial(in, context);
    scene.releaseLoadLeftovers();

    const uint32_t background = 0xFF202020;
    driver.beginScene();
    driver.clear(IDriver::kClearColor | IDriver::kClearDepth, &background, 1.0f, 0);
    scene.render(context, false);
    driver.endScene();
    const CFrame frame(device->real);
    // Two points of the strip (its texture is one colour), and the list.
    struct TProbe {
      UINT x, y;
      uint32_t color;
      const char* what;
    } const probes[] = {{24, 32, 0xC80000, "strip, first point"},
                        {30, 28, 0xC80000, "strip, second point"},
                        {38, 36, 0xFF8000, "list, flat Lua colour"},
                        {3, 3, 0x202020, "outside the mesh"}};
    // At depth 1.5 the mesh projects to a third of the view each way, about pixels 21 to 43, with
    // the colours meeting at column 32. Columns 24 and 30 are therefore in the strip, 38 is in the
    // list, and (3, 3) shows the background.
    for (const TProbe& p : probes) {
      const uint32_t got = frame.at(p.x, p.y);
      check(closeTo(got, p.color, 8), Util::format("written scene, %s at (%u, %u): ", p.what, p.x, p.y) + hex(got) +
                                          ", expected " + hex(p.color));
    }
  }
  context.release();
}

}  // namespace

int main() {
  // The hook goes in before any driver is opened, since the tests then ask lastDevice() for the
  // device to read frames from. The engine classes are registered before a scene file is read
  // back.
  installDeviceHook();
  Engine::registerEngineClasses();
  {
    // The block closes the fixture's driver before the remaining tests open their own. If it fails
    // to open, only the two tests that use the fixture are skipped.
    CMeshFixture f;
    if (check(f.ok, "driver opened")) {
      testSkinningPaths(f);
      testMergedRows(f);
    }
  }
  testWrittenSceneWithLuaMaterials();
  testSceneRenderRows();
  // The result of finish() becomes the exit code of the program.
  return WineCheck::finish();
}
