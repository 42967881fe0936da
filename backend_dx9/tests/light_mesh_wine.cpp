// Meshes lit by an omni light (shadows off) through the scene render on the
// Direct3D 9 driver under Wine, both pixel shader model levels, the back
// buffer compared with the CPU evaluation of light_expectation.h:
// - merged instances drawn through the static batches' light rows (a part
//   of row 2 and a part of row 3, both lit by their material's per-light
//   shader) give the pixels the same instances gave unmerged;
// - a skinned strip, bent by its bones, skinned once by the vertex program
//   (24 bones) and once on the CPU (44 bones, past the palette), is lit at
//   every interior pixel: the light pass's positions meet the depth pass's
//   exactly (depth test equal).
// - a floor described as text (a mesh with the light rows' vertex data: the
//   light's colour in colour 1, the tangent, the light's position and
//   1 / radius), written as a scene file and read back: baked with
//   light_rows=1, it is lit through row 3 onto its base pass by the light
//   pass of a point light and by a merged light's light map naming the
//   floor's row; under an ordinary light's light map, baked or not, the
//   light's own pass lights it. Under an ordinary spot's light map in a
//   shadow-map mode, with an ambient term and a box casting onto it, a baked
//   floor shows its ambient term alone in the box's shadow and the light
//   added to it elsewhere (at model 1.4 the light draws in passes after row
//   1 drew the base); a floor left as it is under two such spots shows
//   both lights added to its ambient term, each left out in its shadow (at
//   model 1.4 the second light's passes add to the first light's).
// Tolerance against the evaluation, per channel of 255: 10, as for the lit
// quad (the cosine from a 128-texel cube map of 8-bit texels, the light
// vector normalised per vertex and interpolated); merged against unmerged:
// 3 (the same programs from world-space and object-space vertices).
#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "backend_dx9/tests/engine_scene_fixture.h"
#include "backend_dx9/tests/light_expectation.h"
#include "anim/track_set.h"
#include "engine/bone.h"
#include "engine/engine_classes.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/model.h"
#include "engine/omni_light.h"
#include "engine/scene_description.h"
#include "engine/scene_writer.h"
#include "engine/static_batch_baking.h"
#include "engine/static_batches.h"
#include "engine/tests/test_quad.h"
#include "sl/builders.h"
#include "util/format.h"
#include "util/memory_files.h"
#include "util/memory_stream.h"

using namespace BackendTest;
using namespace Driver3D;
using Util::CVector;

namespace {

const int kSize = 64;
const int kTolerance = 10;
const int kMergedTolerance = 3;
const float kDepth = 2.0f;  // every surface lies at z 2, facing the camera

const TLight kLight{CVector(0.3f, 0.4f, 0.5f), 4.0f, {1.0f, 0.85f, 0.7f}};

// Position, normal, tangent (set 0); with the palette elements when skinned.
TVertexFormat litFormat(bool skinned) {
  const TVertexFormat format = kFormatPosition | kFormatNormal | texCoordCountFormat(1) | texCoordSetFormat(0, 3);
  return skinned ? format | kFormatSkinPalette | kFormatSkinWeights : format;
}

// Vertices at the given places facing -z, each on bone bones[i] (weight 1)
// when skinned.
std::vector<uint8_t> facingVertices(TVertexFormat format, const std::vector<CVector>& places,
                                    const std::vector<uint8_t>& bones) {
  const uint32_t size = getVertexSize(format);
  std::vector<uint8_t> data(places.size() * size, 0);
  for (size_t i = 0; i < places.size(); ++i) {
    uint8_t* v = &data[i * size];
    const auto put = [&](uint32_t element, const void* value, size_t bytes) {
      std::memcpy(v + getVertexElementOffset(element, format), value, bytes);
    };
    const float normal[3] = {0, 0, -1}, tangent[3] = {1, 0, 0};
    put(kElementPosition, &places[i].x, 12);
    put(kElementNormal, normal, sizeof normal);
    put(kElementTexCoord0, tangent, sizeof tangent);
    if (format & kFormatSkinPalette) {
      const uint8_t palette[4] = {bones[i], 0, 0, 0};
      const float weights[3] = {1, 0, 0};
      put(kElementSkinPalette, palette, sizeof palette);
      put(kElementSkinWeights, weights, sizeof weights);
    }
  }
  return data;
}

Util::CSmartPtr<Engine::CMaterial> litMaterial(const TMaterial& m, bool doubleSided = false) {
  Engine::CMaterialDesc d;
  d.double_sided = doubleSided;
  d.diffuse = SL::constant(m.kd[0], m.kd[1], m.kd[2], 1);
  if (m.ka > 0) d.ambient = SL::constant(m.ka, m.ka, m.ka, 1);
  return new Engine::CMaterial(d);
}

Engine::COmniLight* addLight(Engine::CScene& scene, const TLight& l) {
  auto* light = new Engine::COmniLight;
  light->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, l.position));
  light->radius = l.radius;
  light->color = Util::CRGBA(int(std::lround(l.color[0] * 255)), int(std::lround(l.color[1] * 255)),
                             int(std::lround(l.color[2] * 255)), 255);
  scene.addInstance(light);
  return light;
}

struct CFixture : CEngineSceneFixture {
  CFixture() : CEngineSceneFixture(kSize, 0xFF000000) {
    if (ok) context.createDefaultTextures();
  }
};

// Every pixel of the frame whose point on the plane z = kDepth is `inside`
// shows the CPU evaluation of `material` under `lights` (normal towards the
// camera; a light left out where `shadowed` from it), and there are more
// than `least` of them, of which at least `leastShadowed` in some shadow.
void checkLitPixels(const CFrame& frame, const TMaterial& material, const std::function<bool(const CVector&)>& inside,
                    size_t least, const std::string& what,
                    const std::function<bool(const CVector&, const TLight&)>& shadowed = nullptr,
                    size_t leastShadowed = 0, const std::vector<TLight>& lights = {kLight}) {
  size_t count = 0, inShadow = 0, wrong = 0;
  std::string first;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      const CVector p = pointOf(x, y, kSize, kDepth);
      if (!inside(p)) continue;
      ++count;
      std::vector<TLight> reaching;
      for (const TLight& l : lights)
        if (!shadowed || !shadowed(p, l)) reaching.push_back(l);
      inShadow += reaching.size() < lights.size();
      const uint32_t expected = litColor(p, CVector(0, 0, -1), CVector(0, 0, 0), material, reaching),
                     got = frame.at(UINT(x), UINT(y));
      if (closeTo(got, expected, kTolerance)) continue;
      if (!wrong++)
        first = Util::format(" (first at (%d, %d): ", x, y) + hex(got) + ", expected " + hex(expected) + ")";
    }
  check(count > least && inShadow >= leastShadowed && wrong == 0,
        what +
            Util::format(": %u of %u (%u in shadow) not lit as evaluated", unsigned(wrong), unsigned(count),
                         unsigned(inShadow)) +
            first);
}

// A light-row part in row `row` for each base-row part of the instance, lit
// by the material's per-light shader, and the instance's ranges there.
void addLightRowParts(Engine::CStaticBatches& batches, Engine::CMeshInstance& instance, uint32_t row) {
  using Engine::CStaticBatches;
  for (const Engine::CMeshInstance::TBatchRange& base : instance.batchRanges[CStaticBatches::kRowBase]) {
    const CStaticBatches::CPart& from = *batches.getRow(CStaticBatches::kRowBase)[base.part];
    CStaticBatches::CPart& part = batches.addPart(row);
    part.vertexFormat = from.vertexFormat;
    part.material = from.material;
    part.useLitMaterial = true;
    part.vertexCount = from.vertexCount;
    part.vertexData = from.vertexData;
    part.ranges = from.ranges;
    instance.batchRanges[row].push_back({uint32_t(batches.getRow(row).size() - 1), base.range});
  }
}

// Two square meshes, one without ambient term (its light part in row 2,
// which replaces the colour below) and one with (row 3, which adds), drawn
// unmerged and then merged. The first is double sided and turns its back
// to the camera (counter-clockwise on the screen): the depth pass and row 0
// keep its back faces, or the light passes (depth test equal) never reach
// them.
void testMergedLightRows(CFixture& f, const std::string& level) {
  const TMaterial matte{{0.8f, 0.6f, 0.4f}, 0.0f}, glowing{{0.3f, 0.7f, 0.9f}, 0.15f};
  const TVertexFormat format = litFormat(false);
  EngineTest::CQuadScene scene;
  scene.defaultShadowMode = 0;
  scene.defaultStaticShadowMode = 0;
  const std::vector<CVector> front = {{-0.45f, 0.45f, 0}, {0.45f, 0.45f, 0}, {-0.45f, -0.45f, 0}, {0.45f, -0.45f, 0}},
                             back = {front[1], front[0], front[3], front[2]};
  std::vector<Engine::CMeshInstance*> instances;
  for (const TMaterial* m : {&matte, &glowing}) {
    Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
    mesh->name = m == &matte ? "matte" : "glowing";
    mesh->setVertices(format, 4, facingVertices(format, m == &matte ? back : front, {}));
    mesh->computeBounds();
    Engine::CPrimitiveSet set;
    set.indices = {0, 1, 2, 3};
    set.strips = {{0, 2}};
    mesh->addGroup(litMaterial(*m, m == &matte).get(), set);
    auto* instance = static_cast<Engine::CMeshInstance*>(mesh->createInstance(&scene));
    instance->setLocalMatrix(
        Util::CMatrix34(Util::g_identityMatrix3, CVector(m == &matte ? -0.5f : 0.5f, 0.0f, kDepth)));
    scene.addInstance(instance);
    instances.push_back(instance);
  }
  addLight(scene, kLight);
  const CFrame unmerged = f.draw(scene);

  Engine::bakeStaticBatches(scene, instances, f.context);
  addLightRowParts(scene.getStaticBatches(), *instances[0], Engine::CStaticBatches::kRowLight);
  addLightRowParts(scene.getStaticBatches(), *instances[1], Engine::CStaticBatches::kRowLightAdd);
  scene.getStaticBatches().drawCalls = 0;
  const CFrame merged = f.draw(scene);
  const uint32_t calls = scene.getStaticBatches().drawCalls;
  // The second frame again: what the first merged frame's shaders left.
  const CFrame again = f.draw(scene);

  const std::string what = level + " merged light rows";
  for (int y : {27, 32, 37}) {
    for (int x : {19, 25, 29, 35, 40, 45}) {
      const TMaterial& m = x < 32 ? matte : glowing;
      const uint32_t expected =
          litColor(pointOf(x, y, kSize, kDepth), CVector(0, 0, -1), CVector(0, 0, 0), m, {kLight});
      for (const CFrame* frame : {&unmerged, &merged, &again}) {
        const uint32_t got = frame->at(UINT(x), UINT(y));
        check(closeTo(got, expected, kTolerance),
              what + Util::format(" (%s): pixel (%d, %d) ", frame == &unmerged ? "unmerged" : "merged", x, y) +
                  hex(got) + ", expected " + hex(expected));
      }
    }
  }
  size_t differing = 0;
  for (size_t i = 0; i < unmerged.pixels.size() && i < merged.pixels.size(); ++i)
    differing += !closeTo(unmerged.pixels[i], merged.pixels[i], kMergedTolerance) +
                 !closeTo(unmerged.pixels[i], again.pixels[i], kMergedTolerance);
  check(calls == 6, what + Util::format(": one draw call per part of rows 0 to 3 (two, two, one, one): %u", calls));
  check(!merged.pixels.empty() && differing == 0,
        what + Util::format(": the merged frames equal the unmerged one (%u pixels differ)", unsigned(differing)));
}

// A strip of `bones` columns from x -1.6 to 1.6, y -0.8 to 0.8, each column
// on its own bone; bone k lifts its column by 0.3 sin(0.7 k).
struct TStrip {
  int bones;
  float columnX(int k) const { return -1.6f + 3.2f * float(k) / float(bones - 1); }
  static float lift(int k) { return 0.3f * std::sin(0.7f * float(k)); }
  // Whether p lies inside the bent strip by at least margin.
  bool inside(const CVector& p, float margin) const {
    if (p.x < columnX(0) + margin || p.x > columnX(bones - 1) - margin) return false;
    const float s = (p.x - columnX(0)) / (columnX(1) - columnX(0));
    const int k = std::min(bones - 2, int(s));
    const float t = s - float(k), dy = lift(k) + (lift(k + 1) - lift(k)) * t;
    // The lift changes along the edge: keep the margin perpendicular to it.
    const float slope = (lift(k + 1) - lift(k)) / (columnX(1) - columnX(0));
    const float m = margin * std::sqrt(1.0f + slope * slope);
    return p.y < 0.8f + dy - m && p.y > -0.8f + dy + m;
  }
};

void testSkinnedStrip(CFixture& f, const std::string& level, int boneCount) {
  const TStrip strip{boneCount};
  const TMaterial material;
  const TVertexFormat format = litFormat(true);
  Util::CSmartPtr<Engine::CMesh> mesh(new Engine::CMesh);
  EngineTest::CQuadScene scene;
  scene.defaultShadowMode = 0;
  scene.defaultStaticShadowMode = 0;
  std::vector<CVector> places;
  std::vector<uint8_t> palette;
  std::vector<Engine::CSkinGroup> skin(static_cast<size_t>(boneCount));
  std::vector<std::string> names;
  std::vector<Engine::CInstance*> bones;
  for (int k = 0; k < boneCount; ++k) {
    const float x = strip.columnX(k);
    // Bottom then top: the strip's triangles turn clockwise on the screen,
    // its front faces (the depth pass culls the others).
    places.insert(places.end(), {CVector(x, -0.8f, 0), CVector(x, 0.8f, 0)});
    palette.insert(palette.end(), {uint8_t(k), uint8_t(k)});
    skin[size_t(k)].boneCount = 1;
    skin[size_t(k)].bones[0] = uint16_t(k);
    skin[size_t(k)].weights = {1, 1};
    names.push_back(Util::format("bone%d.", k));
    auto* bone = new Engine::CBone;
    bone->localBox = Util::CAABBox(CVector(x - 0.05f, -0.85f, -0.05f), CVector(x + 0.05f, 0.85f, 0.05f));
    bone->setLocalMatrix(Util::CMatrix34(Util::g_identityMatrix3, CVector(0, TStrip::lift(k), kDepth)));
    scene.addInstance(bone);
    bones.push_back(bone);
  }
  mesh->name = "strip";
  mesh->setVertices(format, uint32_t(places.size()), facingVertices(format, places, palette));
  Engine::CPrimitiveSet set;
  for (uint16_t i = 0; i < places.size(); ++i) set.indices.push_back(i);
  set.strips = {{0, uint32_t(places.size() - 2)}};
  mesh->addGroup(litMaterial(material).get(), set);
  mesh->setSkin(skin, names);
  mesh->computeBounds();
  auto* instance = static_cast<Engine::CMeshInstance*>(mesh->createInstance(&scene));
  scene.addInstance(instance);
  instance->setBones(bones);
  addLight(scene, kLight);
  const CFrame frame = f.draw(scene);

  const bool palettePath = boneCount <= int(Engine::TMeshLimits::kPaletteSize);
  const std::string what = level + Util::format(" strip of %d bones, ", boneCount) + (palettePath ? "palette" : "CPU");
  check(instance->getSkinPath(f.context) ==
            (palettePath ? Engine::CMeshInstance::kSkinPalette : Engine::CMeshInstance::kSkinCPU),
        what + ": skinned by the intended path");
  const float pixel = 2.0f * kDepth / float(kSize);
  checkLitPixels(
      frame, material, [&](const CVector& p) { return strip.inside(p, 1.5f * pixel); }, 800,
      what + ": interior pixels");
}

// How a described floor gets the light: baked (with light_rows=1 or
// without) or left as it is, under a merged light (mode=1) or an ordinary
// one, with or without a light map (its ranges after target=). With a
// shadow-map mode the floor has an ambient term and receives shadows, the
// light is a spot in that mode (static_shadow_mode=1) and a box casts onto
// the floor; with a second spot, kSecondSpot lights it too.
struct TFloorCase {
  const char* what;
  const char* bake;  // the floor instance's baking attributes
  bool mergedLight;
  const char* lightMap;  // null: no light map
  int shadowMode = 0;
  bool secondSpot = false;
};
const TFloorCase kFloorCases[] = {
    {"baked floor under a light pass (its row 3)", " bake=1 light_rows=1", false, nullptr},
    {"baked floor under a merged light's light map (row 3)", " bake=1 light_rows=1", true, "row3=0:0"},
    // The light's own pass lights the map's target: a merged one from the
    // world-space geometry its depth was drawn from.
    {"baked floor under an ordinary light's light map (the light pass)", " bake=1 light_rows=1", false, "row3=0:0"},
    {"floor under an ordinary light's light map (the light pass)", "", false, ""},
    // Shadow maps at model 1.4 draw in passes (every map mode acts as 4): the
    // shadow term into destination alpha, then the light weighted by it,
    // added to the base pass that row 1 drew before the lights.
    {"baked floor under an ordinary spot's light map, shadow map (mode 4)", " bake=1 light_rows=1", false, "row3=0:0",
     4},
    {"floor baked without light rows under an ordinary spot's light map naming no range, shadow map (mode 8)",
     " bake=1", false, "", 8},
    // The spot drawn second adds to the first one's pass.
    {"floor under two ordinary spots, shadow map (mode 4)", "", false, nullptr, 4, true},
};

// The shadowed cases: the floor's ambient term (white, no diffuse term), the
// spot's frustum (looking along +z; it holds the floor and the box) and the
// box, whose shadow falls on the floor's lower left, mostly beside its own
// picture.
const float kFloorAmbient = 0.2f;
const char* const kSpotParams = "-0.15,0.15,0.15,-0.15,0.1,10";
const CVector kBoxCentre(0.0f, 0.1f, 1.2f);
const float kBoxHalf = 0.12f;
// A dimmer spot mirroring kLight's place, its shadow on the lower right:
// the two lights and the ambient term stay below white over most of the
// floor.
const TLight kSecondSpot{CVector(-0.3f, 0.4f, 0.5f), 4.0f, {0.1f, 0.2f, 0.3f}};

// Whether the segment from a to b passes through the box.
bool segmentMeetsBox(const CVector& a, const CVector& b) {
  const float from[3] = {a.x - kBoxCentre.x, a.y - kBoxCentre.y, a.z - kBoxCentre.z},
              step[3] = {b.x - a.x, b.y - a.y, b.z - a.z};
  float enter = 0.0f, leave = 1.0f;
  for (int i = 0; i < 3; ++i) {
    if (step[i] == 0.0f) {
      if (std::fabs(from[i]) > kBoxHalf) return false;
      continue;
    }
    float t0 = (-kBoxHalf - from[i]) / step[i], t1 = (kBoxHalf - from[i]) / step[i];
    if (t0 > t1) std::swap(t0, t1);
    enter = std::max(enter, t0);
    leave = std::min(leave, t1);
    if (enter > leave) return false;
  }
  return true;
}

// The box as a closed mesh: eight corners, twelve triangles turning
// clockwise seen from outside (the device's front faces).
std::string boxModel() {
  // Corner i: bit 0 x, bit 1 y, bit 2 z, each -1 or 1.
  const auto corner = [](int i) {
    return CVector((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
  };
  std::string text = "model CMesh box format=position,normal material=box:plain";
  for (int i = 0; i < 8; ++i) {
    const CVector c = corner(i), normal = c * (1.0f / std::sqrt(3.0f));
    text += Util::format(" vertex=%g,%g,%g,%g,%g,%g", kBoxHalf * c.x, kBoxHalf * c.y, kBoxHalf * c.z, normal.x,
                         normal.y, normal.z);
  }
  // Each face: its corners in turn around it, then flipped where the turn
  // does not face outwards.
  const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  std::string indices;
  for (const auto& f : faces) {
    const CVector a = corner(f[0]), outward = (a + corner(f[2])) * 0.5f;
    const CVector turn = CVector::cross(corner(f[1]) - a, corner(f[2]) - a);
    const bool flip = CVector::dot(turn, outward) < 0.0f;
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int k : order) indices += Util::format("%s%d", indices.empty() ? "" : ",", f[flip ? (4 - k) % 4 : k]);
  }
  return text + " group=box:" + indices + ":0/12:\n";
}

// The floor as a scene description: four vertices of half size 0.9 at z 2
// (the instance's place) facing the camera, each carrying the light rows'
// data: the light's colour (colour 1), the tangent and the light's position
// with 1 / radius.
std::string floorDescription(const TLight& l, const TFloorCase& c) {
  const uint32_t colour = 0xFF000000u | uint32_t(std::lround(l.color[0] * 255)) << 16 |
                          uint32_t(std::lround(l.color[1] * 255)) << 8 | uint32_t(std::lround(l.color[2] * 255));
  const bool shadowed = c.shadowMode != 0;
  std::string text = "shadows 0 0\nmodel CMesh floor format=position,normal,color1,uv3,uv4 material=floor:";
  text += shadowed ? "lua:ambient_floor.lua:ambient_floor()" : "plain";
  // The light's position is copied as written: in world space.
  const float corners[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
  for (const auto& corner : corners)
    text += Util::format(" vertex=%g,%g,0,0,0,-1,%u,1,0,0,%g,%g,%g,%g", 0.9 * corner[0], 0.9 * corner[1], colour,
                         l.position.x, l.position.y, l.position.z, 1.0 / l.radius);
  text += " group=floor:0,1,2,3::0/2\n";
  text += Util::format("instance Floor. model=floor pos=0,0,%g%s%s\n", kDepth, c.bake,
                       shadowed ? " receive_shadows=1" : "");
  if (shadowed)
    text += boxModel() + Util::format("instance Box. model=box pos=%g,%g,%g cast_shadows=1\n", kBoxCentre.x,
                                      kBoxCentre.y, kBoxCentre.z);
  const auto lamp = [&](const char* name, const TLight& light) {
    text += Util::format("instance %s class=COmniLight pos=%g,%g,%g radius=%g color=%d,%d,%d", name, light.position.x,
                         light.position.y, light.position.z, light.radius, int(std::lround(light.color[0] * 255)),
                         int(std::lround(light.color[1] * 255)), int(std::lround(light.color[2] * 255)));
    if (shadowed)
      text += Util::format(" spot=1 spot_params=%s shadow_mode=%d static_shadow_mode=1", kSpotParams, c.shadowMode);
    else
      text += " shadow_mode=0";
    text += c.mergedLight ? " mode=1\n" : "\n";
  };
  lamp("Lamp.", l);
  if (c.secondSpot) lamp("Lamp2.", kSecondSpot);
  if (c.lightMap) text += std::string("lightmap Lamp. target=Floor. ") + c.lightMap + "\n";
  return text;
}

void testDescribedFloor(CFixture& f, const std::string& level, const TFloorCase& c) {
  static const std::string materialText =
      Util::format("function ambient_floor() return { ambient = color(%g, %g, %g, 1) } end", kFloorAmbient,
                   kFloorAmbient, kFloorAmbient);
  static const std::vector<uint8_t> materialScript(materialText.begin(), materialText.end());
  Util::registerMemoryFile("ambient_floor.lua", &materialScript);
  Engine::registerEngineClasses();
  Util::CMemoryStream out(true);
  {
    EngineTest::CQuadScene described;
    described.setModelBank(new Engine::CModelBank);
    Anim::CTrackSet tracks;
    Engine::readSceneDescription(floorDescription(kLight, c), described, tracks);
    Engine::writeSceneFile(out, described, &tracks);
  }
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  EngineTest::CQuadScene scene;
  scene.setModelBank(new Engine::CModelBank);
  scene.serial(in, f.context);
  const CFrame frame = f.draw(scene);

  // The floor's surface: white (a plain material has no diffuse term), lit
  // by the light (which its vertices carry too), no ambient term; with
  // shadows, its ambient term, a light left out in the box's shadow from
  // it. Pixels within two of the box's picture or of a shadow's edge are
  // left out (a second shadow's edges leave fewer).
  TMaterial white;
  white.kd[0] = white.kd[1] = white.kd[2] = 1.0f;
  white.ka = c.shadowMode ? kFloorAmbient : 0.0f;
  const auto onFloor = [](const CVector& p) { return std::fabs(p.x) <= 0.85f && std::fabs(p.y) <= 0.85f; };
  std::vector<TLight> lights{kLight};
  if (c.secondSpot) lights.push_back(kSecondSpot);
  const auto shadowed = [](const CVector& p, const TLight& l) { return segmentMeetsBox(p, l.position); };
  const auto clearOfEdges = [&](const CVector& p) {
    const float pixel = 2.0f * kDepth / float(kSize);
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const CVector q = p + CVector(float(dx) * pixel, float(dy) * pixel, 0.0f);
        if (segmentMeetsBox(CVector(0, 0, 0), q)) return false;
        for (const TLight& l : lights)
          if (shadowed(q, l) != shadowed(p, l)) return false;
      }
    return true;
  };
  if (!c.shadowMode)
    checkLitPixels(frame, white, onFloor, 600, level + " described " + c.what + ": pixels");
  else
    checkLitPixels(
        frame, white, [&](const CVector& p) { return onFloor(p) && clearOfEdges(p); }, c.secondSpot ? 300 : 400,
        level + " described " + c.what + ": pixels", shadowed, 40, lights);
}

}  // namespace

int main() {
  installDeviceHook();
  {
    CFixture f;
    if (check(f.ok, "driver opened")) {
      for (int level : {0, 1}) {
        f.context.shaderModel = level;
        const std::string name = level ? "ps_2_0" : "ps_1_4";
        testMergedLightRows(f, name);
        for (int bones : {24, 44}) testSkinnedStrip(f, name, bones);
        for (const TFloorCase& c : kFloorCases) testDescribedFloor(f, name, c);
      }
    }
  }
  return WineCheck::finish();
}
