#include "engine/light_description.h"

#include <algorithm>

#include "driver3d/texture_kinds.h"
#include "engine/omni_light.h"
#include "engine/scene_description.h"

namespace Engine {

namespace {

// The face a spot projects on: it looks along +z in its own space.
constexpr uint32_t kSpotFace = 4;

// spot_texture=FILE (the +Z face) or six comma-separated files, +X, -X, +Y,
// -Y, +Z, -Z, an empty one leaving its face empty.
Util::CSmartPtr<Driver3D::CTexture> readSpotTexture(const CSceneTextRecord& record, const std::string& value) {
  std::vector<std::string> files;
  size_t start = 0;
  for (size_t comma; (comma = value.find(',', start)) != std::string::npos; start = comma + 1)
    files.push_back(value.substr(start, comma - start));
  files.push_back(value.substr(start));
  if (files.size() != 1 && files.size() != Driver3D::CCubicTexture::kNumFaces)
    record.fail("spot_texture=FILE or six files +X,-X,+Y,-Y,+Z,-Z");
  Util::CSmartPtr<Driver3D::CCubicTextureComposite> cube(new Driver3D::CCubicTextureComposite);
  bool any = false;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].empty()) continue;
    cube->setFace(files.size() == 1 ? kSpotFace : uint32_t(i), new Driver3D::CTexture2DFile(files[i]));
    any = true;
  }
  if (!any) record.fail("spot_texture names no file");
  return Util::CSmartPtr<Driver3D::CTexture>(cube.get());
}

}  // namespace

CInstance* createOmniLightFromText(const CSceneTextRecord&) { return new COmniLight; }

void fillOmniLightFromText(CInstance& instance, const CSceneTextRecord& record) {
  COmniLight& light = static_cast<COmniLight&>(instance);
  if (const std::string* color = record.find("color")) {
    float c[4] = {255, 255, 255, 255};
    const size_t n = std::count(color->begin(), color->end(), ',') == 2 ? 3 : 4;
    parseFloats(record, *color, c, n);
    for (float v : c)
      if (!(v >= 0.0f && v <= 255.0f)) record.fail("colour channels are bytes (0-255)");
    light.color = Util::CRGBA(int(c[0]), int(c[1]), int(c[2]), int(c[3]));
  }
  record.readFloats("radius", &light.radius, 1);
  record.readFloats("source_radius", &light.sourceRadius, 1);
  light.shadowMode = record.readInt("shadow_mode", light.shadowMode);
  light.staticShadowMode = record.readInt("static_shadow_mode", light.staticShadowMode);
  light.attenuationOn = record.readBool("attenuation", light.attenuationOn);
  light.spot = record.readInt("spot", light.spot);
  record.readFloats("spot_params", light.spotParams, 6);
  if (const std::string* texture = record.find("spot_texture")) {
    if (light.spot != COmniLight::kSpotLight) record.fail("spot_texture belongs to a spot (spot=1)");
    light.spotTexture = readSpotTexture(record, *texture);
  }
  light.shadowMapSize = record.readInt("shadow_map_size", light.shadowMapSize);
  record.readFloats("depth_bias", &light.depthBias, 1);
  light.invertCullInShadowMap = record.readBool("invert_cull", light.invertCullInShadowMap);
  float box[6] = {0, 0, 0, 0, 0, 0};
  record.readFloats("merged_box", box, 6);
  light.mergedBox = Util::CAABBox(Util::CVector(box[0], box[1], box[2]), Util::CVector(box[3], box[4], box[5]));
  const std::string* script = record.find("material_script");
  const std::string* text = record.find("material_text");
  if (script || text) {
    if (!script || !text) record.fail("a light material needs material_script and material_text");
    auto* material = new CLightMaterialLua(*script, *text);
    material->attenuation_on = record.readBool("material_attenuation", true);
    material->color_on = record.readBool("material_color", true);
    light.lightMaterial = material;
  }
  light.updateSpotFrustum();
}

}  // namespace Engine
