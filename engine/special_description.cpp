#include "engine/special_description.h"

#include <cstring>
#include <string>

#include "engine/mesh.h"
#include "engine/mesh_description.h"
#include "engine/metaball_auto.h"
#include "engine/scene_description.h"
#include "engine/volume_fog.h"

namespace Engine {

namespace {

Util::CAABBox readBox(const CSceneTextRecord& record, const Util::CAABBox& fallback) {
  if (!record.has("box")) return fallback;
  float f[6];
  record.readFloats("box", f, 6);
  return Util::CAABBox(Util::CVector(f[0], f[1], f[2]), Util::CVector(f[3], f[4], f[5]));
}

// A non-negative integer attribute up to limit.
uint32_t readCount(const CSceneTextRecord& record, const char* key, uint32_t fallback, uint32_t limit) {
  const int value = record.readInt(key, int(fallback));
  if (value < 0 || uint32_t(value) > limit) record.fail(std::string(key) + " must lie in 0.." + std::to_string(limit));
  return uint32_t(value);
}

void readRange(const CSceneTextRecord& record, const char* key, float& lo, float& hi) {
  float f[2] = {lo, hi};
  record.readFloats(key, f, 2);
  lo = f[0];
  hi = f[1];
}

}  // namespace

CMesh* makeBoxMesh(const Util::CAABBox& box) {
  CMesh* mesh = new CMesh;
  std::vector<uint8_t> data(8 * 12);
  for (int i = 0; i < 8; ++i) {
    const float p[3] = {(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                        (i & 4) ? box.max.z : box.min.z};
    std::memcpy(&data[12 * i], p, 12);
  }
  mesh->setVertices(Driver3D::kFormatPosition, 8, std::move(data));
  CPrimitiveSet triangles;
  triangles.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                       2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  triangles.lists.push_back({0, 12});
  mesh->addGroup(nullptr, std::move(triangles));
  mesh->setBounds(box);
  return mesh;
}

CInstance* createMetaballSystemFromText(const CSceneTextRecord&) { return new CMetaballSystem; }
CInstance* createMetaballSystemAutoFromText(const CSceneTextRecord&) { return new CMetaballSystemAuto; }

void fillMetaballSystemFromText(CInstance& instance, const CSceneTextRecord& record) {
  CMetaballSystem& system = static_cast<CMetaballSystem&>(instance);
  system.box = readBox(record, system.box);
  system.buildCaseTable(readCount(record, "grid", 0, TMetaballLimits::kMaxGridSize));
  if (const std::string* material = record.find("material"))
    system.setMaterial(parseMaterialFromText(record, *material));
  CMetaballSystemAuto* automatic = dynamic_cast<CMetaballSystemAuto*>(&system);
  if (!automatic) return;
  automatic->ballCount = readCount(record, "balls", 0, TMetaballLimits::kMaxBallCount);
  automatic->seed = uint32_t(record.readInt("seed", 0));
  readRange(record, "radius", automatic->radiusMin, automatic->radiusMax);
  readRange(record, "frequency", automatic->frequencyMin, automatic->frequencyMax);
  readRange(record, "amplitude", automatic->amplitudeMin, automatic->amplitudeMax);
}

CInstance* createMetaballFromText(const CSceneTextRecord&) { return new CMetaball; }

void fillMetaballFromText(CInstance& instance, const CSceneTextRecord& record) {
  record.readFloats("radius", &static_cast<CMetaball&>(instance).radius, 1);
}

CInstance* createVolumeFogLightFromText(const CSceneTextRecord&) { return new CVolumeFogLight; }

void fillVolumeFogLightFromText(CInstance& instance, const CSceneTextRecord& record) {
  CVolumeFogLight& light = static_cast<CVolumeFogLight&>(instance);
  if (record.has("color")) {
    float c[4];
    record.readFloats("color", c, 4);
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) {
      if (!(c[i] >= 0.0f && c[i] <= 255.0f)) record.fail("color components lie in 0..255");
      bytes[i] = uint8_t(c[i]);
    }
    light.fogColor = Util::CRGBA(bytes[0], bytes[1], bytes[2], bytes[3]);
  }
  record.readFloats("depth", &light.fogDepth, 1);
  if (record.has("box")) light.fogModel = makeBoxMesh(readBox(record, Util::CAABBox()));
}

}  // namespace Engine
