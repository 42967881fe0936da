#include "engine/mesh_description.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

#include "engine/bone.h"
#include "engine/lua_material.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/scene.h"
#include "engine/scene_description.h"
#include "engine/silhouette_builder.h"
#include "engine/scene_render_context.h"
#include "engine/static_batch_baking.h"
#include "engine/static_batches.h"

namespace Engine {

namespace {

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// Numbers of a comma-separated list (empty text: none).
std::vector<double> numbers(const CSceneTextRecord& record, const std::string& text) {
  std::vector<double> values;
  if (text.empty()) return values;
  for (const std::string& part : split(text, ',')) {
    const char* begin = part.c_str();
    char* end = nullptr;
    errno = 0;
    const bool hex = part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
    const double value = hex ? double(std::strtoull(begin, &end, 16)) : std::strtod(begin, &end);
    if (part.empty() || *end != '\0' || errno == ERANGE) record.fail("\"" + part + "\" is not a number");
    values.push_back(value);
  }
  return values;
}

uint32_t toIndex(const CSceneTextRecord& record, double value, double limit, const char* what) {
  if (value < 0 || value >= limit || value != double(uint64_t(value))) record.fail(std::string(what) + " out of range");
  return uint32_t(value);
}

// Element names in format order.
Driver3D::TVertexFormat parseFormat(const CSceneTextRecord& record, const std::string& text) {
  static const std::pair<const char*, Driver3D::TVertexFormat> kFixed[] = {
      {"position", Driver3D::kFormatPosition},   {"palette", Driver3D::kFormatSkinPalette},
      {"weights", Driver3D::kFormatSkinWeights}, {"normal", Driver3D::kFormatNormal},
      {"color0", Driver3D::kFormatColor0},       {"color1", Driver3D::kFormatColor1}};
  Driver3D::TVertexFormat format = 0;
  uint32_t sets = 0;
  for (const std::string& name : split(text, ',')) {
    bool found = false;
    for (const auto& fixed : kFixed) {
      if (name != fixed.first) continue;
      if (sets || format >= fixed.second) record.fail("format element " + name + " out of order");
      format |= fixed.second;
      found = true;
    }
    if (found) continue;
    if (name.size() == 3 && name[0] == 'u' && name[1] == 'v' && name[2] >= '1' && name[2] <= '4' && sets < 8) {
      format |= Driver3D::texCoordSetFormat(sets++, uint32_t(name[2] - '0'));
      continue;
    }
    record.fail("unknown format element \"" + name + "\"");
  }
  return format | Driver3D::texCoordCountFormat(sets);
}

void writeVertex(const CSceneTextRecord& record, Driver3D::TVertexFormat format, const std::vector<double>& values,
                 uint8_t* out) {
  int32_t offsets[Driver3D::kNumVertexElements];
  uint32_t sizes[Driver3D::kNumVertexElements];
  Driver3D::computeVertexLayout(format, offsets, sizes);
  size_t next = 0;
  auto take = [&]() {
    if (next >= values.size()) record.fail("vertex with too few numbers for its format");
    return values[next++];
  };
  for (uint32_t e = 0; e < Driver3D::kNumVertexElements; ++e) {
    if (offsets[e] < 0) continue;
    uint8_t* p = out + offsets[e];
    if (e == Driver3D::kElementSkinPalette) {
      for (int i = 0; i < 4; ++i) p[i] = uint8_t(toIndex(record, take(), 256, "palette index"));
    } else if (e == Driver3D::kElementColor0 || e == Driver3D::kElementColor1) {
      const uint32_t color = toIndex(record, take(), 4294967296.0, "colour");
      std::memcpy(p, &color, 4);
    } else {
      for (uint32_t i = 0; i < sizes[e] / 4; ++i) {
        const float f = float(take());
        std::memcpy(p + 4 * i, &f, 4);
      }
    }
  }
  if (next != values.size()) record.fail("vertex with more numbers than its format holds");
}

CMaterialBase* parseMaterial(const CSceneTextRecord& record, const std::string& text, std::string& name) {
  const std::vector<std::string> parts = split(text, ':');
  if (parts.size() < 2) record.fail("material needs NAME:KIND");
  name = parts[0];
  CMaterialBase* material = nullptr;
  if (parts[1] == "lua") {
    if (parts.size() < 4) record.fail("a Lua material needs NAME:lua:SCRIPT:FUNCTION");
    const size_t functionStart = parts[0].size() + parts[1].size() + parts[2].size() + 3;
    material = new CLuaMaterial(parts[2], text.substr(functionStart));
  } else if (parts[1] == "plain" && parts.size() == 2) {
    material = new CMaterial;
  } else if (parts[1] == "null" && parts.size() == 2) {
    material = new CNullMaterial;
  } else {
    record.fail("unknown material kind \"" + parts[1] + "\"");
  }
  material->name = name;
  return material;
}

std::vector<TPrimitiveRange> parseRanges(const CSceneTextRecord& record, const std::string& text) {
  std::vector<TPrimitiveRange> ranges;
  if (text.empty()) return ranges;
  for (const std::string& pair : split(text, ',')) {
    const std::vector<std::string> parts = split(pair, '/');
    if (parts.size() != 2) record.fail("range \"" + pair + "\" is not FIRST/TRIANGLES");
    TPrimitiveRange range;
    range.first = toIndex(record, numbers(record, parts[0]).at(0), 4294967296.0, "range start");
    range.triangles = toIndex(record, numbers(record, parts[1]).at(0), 4294967296.0, "triangle count");
    ranges.push_back(range);
  }
  return ranges;
}

}  // namespace

CMaterialBase* parseMaterialFromText(const CSceneTextRecord& record, const std::string& text) {
  std::string name;
  return parseMaterial(record, text, name);
}

IModel* createMeshFromText(const CSceneTextRecord& record) {
  std::unique_ptr<CMesh> mesh(new CMesh);  // counted once the bank takes it
  mesh->name = record.words[2];
  const std::string* formatText = record.find("format");
  if (!formatText) record.fail("a mesh needs format=");
  const Driver3D::TVertexFormat format = parseFormat(record, *formatText);
  const uint32_t size = Driver3D::getVertexSize(format);
  const std::vector<const std::string*> vertices = record.findAll("vertex");
  if (vertices.size() > 65536) record.fail("more vertices than 16-bit indices reach");
  std::vector<uint8_t> data(vertices.size() * size, 0);
  for (size_t v = 0; v < vertices.size(); ++v)
    writeVertex(record, format, numbers(record, *vertices[v]), &data[v * size]);
  mesh->setVertices(format, uint32_t(vertices.size()), std::move(data));

  std::map<std::string, CMaterialBasePtr> materials;
  for (const std::string* text : record.findAll("material")) {
    std::string name;
    CMaterialBasePtr material = parseMaterial(record, *text, name);
    if (!materials.emplace(name, material).second) record.fail("material " + name + " described twice");
  }
  for (const std::string* text : record.findAll("group")) {
    const std::vector<std::string> parts = split(*text, ':');
    if (parts.size() != 4) record.fail("group needs MATERIAL:INDICES:LISTS:STRIPS");
    CMaterialBase* material = nullptr;
    if (parts[0] != "none") {
      auto it = materials.find(parts[0]);
      if (it == materials.end()) record.fail("group names unknown material " + parts[0]);
      material = it->second.get();
    }
    CPrimitiveSet set;
    for (double index : numbers(record, parts[1]))
      set.indices.push_back(uint16_t(toIndex(record, index, 65536, "index")));
    set.lists = parseRanges(record, parts[2]);
    set.strips = parseRanges(record, parts[3]);
    const char* why = nullptr;
    if (!set.isValid(mesh->getVertexCount(), &why)) record.fail(why);
    mesh->addGroup(material, std::move(set));
  }

  std::vector<CSkinGroup> skin;
  for (const std::string* text : record.findAll("skin")) {
    const std::vector<std::string> parts = split(*text, ':');
    if (parts.size() != 3) record.fail("skin needs BONECOUNT:BONES:WEIGHTS");
    CSkinGroup group;
    group.boneCount = toIndex(record, numbers(record, parts[0]).at(0), 5, "bone count");
    const std::vector<double> bones = numbers(record, parts[1]);
    if (group.boneCount == 0 || bones.size() != group.boneCount) record.fail("skin group bone count mismatch");
    for (uint32_t k = 0; k < group.boneCount; ++k) group.bones[k] = uint16_t(toIndex(record, bones[k], 65536, "bone"));
    for (double w : numbers(record, parts[2])) group.weights.push_back(float(w));
    if (group.weights.size() % group.boneCount) record.fail("skin weights are not boneCount per vertex");
    skin.push_back(std::move(group));
  }
  if (!skin.empty() || record.has("bones")) {
    std::vector<std::string> names;
    if (const std::string* text = record.find("bones")) names = split(*text, ',');
    try {
      mesh->setSkin(std::move(skin), std::move(names));
    } catch (const std::invalid_argument& error) {
      record.fail(error.what());
    }
  }
  if (record.has("bounds")) {
    float b[6];
    record.readFloats("bounds", b, 6);
    mesh->setBounds(Util::CAABBox(Util::CVector(b[0], b[1], b[2]), Util::CVector(b[3], b[4], b[5])));
  } else {
    mesh->computeBounds();
  }
  if (record.has("silhouette") && *record.find("silhouette") != "0") {
    try {
      mesh->setSilhouette(buildMeshSilhouette(*mesh).get());
    } catch (const std::invalid_argument& error) {
      record.fail(std::string("silhouette: ") + error.what());
    }
  }
  return mesh.release();
}

CInstance* createBoneFromText(const CSceneTextRecord&) { return new CBone; }

void fillBoneFromText(CInstance& bone, const CSceneTextRecord& record) {
  if (!record.has("box")) return;
  float b[6];
  record.readFloats("box", b, 6);
  static_cast<CBone&>(bone).localBox = Util::CAABBox(Util::CVector(b[0], b[1], b[2]), Util::CVector(b[3], b[4], b[5]));
}

void fillMeshInstanceFromText(CInstance&, const CSceneTextRecord& record) {
  record.find("bones");
  record.readBool("bake", false);
  record.readBool("light_rows", false);
}

void linkMeshInstanceFromText(CInstance& instance, const CSceneTextRecord& record,
                              const std::function<CInstance*(const std::string&)>& findNamed) {
  const std::string* text = record.find("bones");
  if (!text) return;
  std::vector<CInstance*> bones;
  for (const std::string& name : split(*text, ',')) bones.push_back(findNamed(name));
  static_cast<CMeshInstance&>(instance).setBones(bones);
}

void bakeMarkedFromText(CScene& scene, const std::vector<std::pair<CInstance*, const CSceneTextRecord*>>& records) {
  std::vector<CMeshInstance*> marked, lit;
  for (const auto& entry : records) {
    const bool lightRows = entry.second->readBool("light_rows", false);
    if (!entry.second->readBool("bake", false)) {
      if (lightRows) entry.second->fail("light_rows=1 needs bake=1");
      continue;
    }
    auto* instance = dynamic_cast<CMeshInstance*>(entry.first);
    if (!instance) entry.second->fail("only mesh instances bake");
    if (instance->isSkinned()) entry.second->fail("a skinned instance cannot bake");
    // Baked parts keep light-map coordinate mode 0: the light set last.
    if (lightRows)
      if (const char* missing = CStaticBatches::missingLightData(instance->getMesh()->getVertexFormat(), 0))
        entry.second->fail("light_rows=1: the format of mesh " + instance->getMesh()->getRscKey() + " lacks " +
                           missing + ", which the light rows read");
    marked.push_back(instance);
    if (lightRows) lit.push_back(instance);
  }
  if (marked.empty()) return;
  CSceneRenderContext context;
  bakeStaticBatches(scene, marked, context, lit);
}

}  // namespace Engine
