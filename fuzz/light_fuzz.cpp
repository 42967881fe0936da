// Reads light records from arbitrary bytes. The first byte chooses the
// reader: 0 a 'ligh' block alone, 1 an omni light ('omni', point, spot or
// merged), 2 a light material ('lmtl' with a stored shade tree), 3 a Lua
// light material ('lmtl' with script name and text), 4 a light material as an
// object reference (the class name picks the kind), 5 an omni light's
// relations (dependants and light maps with their meshes and targets), 6 a
// mesh instance's relations (its light entries name lights by reference);
// relations start with the reading instance's own identifier.
// Whatever reads without an error is written, read and written again: the two
// writes must agree byte for byte. The lights of what was read are then
// refreshed as the scene render does (boxes, shadow modes, links both ways,
// summaries), and a stored tree is generated into programs whose parameters
// are evaluated: none of it may trip on stored values.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "engine/light_params.h"
#include "engine/engine_classes.h"
#include "engine/layout.h"
#include "engine/light_map.h"
#include "engine/light_material.h"
#include "engine/mesh_instance.h"
#include "engine/model.h"
#include "engine/omni_light.h"
#include "engine/scene.h"
#include "engine/scene_render_context.h"
#include "fuzz_target.h"
#include "sl/builders.h"
#include "sl/program_generator.h"
#include "sl/shading_context.h"
#include "sl/shader_params.h"
#include "util/counted_ref_stream.h"
#include "util/memory_stream.h"

namespace {

enum TReaderKind : uint8_t {
  kReadLightBlock,
  kReadOmni,
  kReadLightMaterial,
  kReadLuaLightMaterial,
  kReadLightMaterialRef,
  kReadLightRelations,
  kReadMeshInstanceRelations,
  kNumReaders
};

// One reader's object and the scene it lives in (relations make instances
// that join the scene of the instance reading them).
struct TSubject {
  explicit TSubject(uint8_t kind) : kind(kind) {
    scene.setLayout(new Engine::CLinearLayout);
    scene.setLightLayout(new Engine::CLinearLayout);
    scene.setModelBank(new Engine::CModelBank);
    // The reading instance is one the lights it reads can reach and light:
    // a merged mesh instance at the origin, an omni light of radius 10.
    if (kind == kReadMeshInstanceRelations) {
      auto* lit = new Engine::CMeshInstance;
      lit->mode = Engine::CInstance::ModeMerged;
      lit->batchRanges[0] = {{0, 0}};
      instance = lit;
    } else {
      instance = light = new Engine::COmniLight;
      light->radius = 10;
    }
    scene.addInstance(instance);
  }

  void serial(Util::IMStream& stream) {
    switch (kind) {
      case kReadLightBlock:
        light->Engine::CLight::serial(stream);
        break;
      case kReadOmni:
        light->serial(stream);
        break;
      case kReadLightMaterial:
      case kReadLuaLightMaterial:
        if (!material) {
          if (kind == kReadLightMaterial)
            material = new Engine::CLightMaterial;
          else
            material = new Engine::CLightMaterialLua;
        }
        material->serial(stream);
        break;
      case kReadLightMaterialRef:
        Util::serialCountedPtr(stream, material);
        break;
      default:
        // As in a scene file, the instance's own identifier comes first, so
        // that its relations can name it.
        if (!stream.serialObjectIdOf(instance)) throw std::runtime_error("identifier in use");
        instance->serialRelations(stream);
        break;
    }
  }

  uint8_t kind;
  Engine::CScene scene;
  Engine::CInstance* instance = nullptr;  // owned by the scene
  Engine::COmniLight* light = nullptr;
  Engine::CLightMaterialBasePtr material;
};

bool readAll(TSubject& subject, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    subject.serial(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::vector<uint8_t> writeAll(TSubject& subject) {
  Util::CMemoryStream stream(true);
  stream.setSequentialIds(true);
  subject.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

// Dependants are written by name, then by first use: two of one name that
// the relations made themselves may come out in either order.
bool writtenInOneOrder(const Engine::CInstance& instance) {
  std::set<std::string> names;
  for (const Engine::CInstance* dependant : instance.getDependants())
    if (!names.insert(dependant->getName()).second) return false;
  return true;
}

// What the scene render asks of the lights it has read, before it draws:
// world matrices, boxes, shadow modes, the links to the instances they
// touch (both sides of the refresh) and their summaries.
void useLights(Engine::CScene& scene) {
  Engine::CSceneRenderContext context;
  scene.updateWorldMatrices();
  std::vector<Engine::CInstance*> instances(scene.getInstances().begin(), scene.getInstances().end());
  for (Engine::CInstance* instance : instances) {
    auto* light = dynamic_cast<Engine::COmniLight*>(instance);
    if (!light) {
      instance->refreshLights(context);
      continue;
    }
    light->isUsable();
    light->getShadowMode(context);
    light->getStaticShadowMode();
    Util::CAABBox box;
    light->getLightBox(box);
    light->touchesBox(Util::CAABBox(Util::CVector(-1, -1, -1), Util::CVector(1, 1, 1)));
    light->refreshLitInstances(context);
    light->updateLinkFlags(context);
  }
}

// What the light shaders do with a stored tree: generate its programs for
// both pixel targets and evaluate the parameters they upload.
void useTree(Engine::CLightMaterialBase* material) {
  auto* stored = dynamic_cast<Engine::CLightMaterial*>(material);
  if (!stored) return;
  Engine::CSceneRenderContext context;
  SL::CNodePtr tree = stored->getShadeTree(context);
  if (!tree) return;
  SL::CShadingContext shading;
  for (int target = 0; target < 2; ++target) {
    SL::CShaderBuildDesc desc;
    desc.targetPS20 = target;
    SL::CProgramTexts texts;
    std::string error;
    if (!SL::generateProgramTexts(tree.get(), target == 1, desc, texts, error)) continue;
    for (const SL::TParamList* list : {&texts.vertexParams, &texts.pixelParams})
      for (const SL::CShaderParamPtr& param : *list) {
        if (!param) continue;
        std::vector<Util::CVector4> values(size_t(param->getNumRows()) * param->getArraySize());
        if (param->getUsedArraySize(shading) <= param->getArraySize()) param->evaluate(shading, values.data());
      }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (Driver3D::registerTextureClasses(), Engine::registerEngineClasses(), true);
  (void)registered;
  if (size == 0) return 0;
  const uint8_t kind = data[0] % kNumReaders;
  TSubject first(kind);
  if (!readAll(first, std::vector<uint8_t>(data + 1, data + size))) return 0;
  const std::vector<uint8_t> written = writeAll(first);
  TSubject second(kind);
  if (!readAll(second, written)) std::abort();
  if (writtenInOneOrder(*first.instance) && writeAll(second) != written) std::abort();
  useLights(first.scene);
  useTree(first.material.get());
  return 0;
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  Driver3D::registerTextureClasses();
  Engine::registerEngineClasses();
  auto seed = [&](const char* name, TSubject& subject) {
    const std::vector<uint8_t> bytes = writeAll(subject);
    Fuzz::writeSeed(directory, name, bytes.data(), bytes.size(), subject.kind);
  };
  // A tree of parameters, a projected image and the spot texture.
  auto* projected = new SL::CTexCoordGenStd(1, 0);
  projected->matrix = new SL::CShaderParamLocalToSpotCubeMap;
  SL::CNodePtr image(SL::vertexNormalNode(new Driver3D::CTexture2DFile("gobo.tga")));
  image->texCoordGen = projected;
  SL::CNodePtr spotImage(SL::lightVector(nullptr));
  spotImage->kind = SL::kNodeTexFetch;
  spotImage->texture = new SL::CShaderTextureSpot;
  SL::CNodePtr tree(SL::makeBinaryOp(
      SL::kOpMul, SL::mul(image.get(), spotImage.get()),
      SL::mul(SL::paramNode(new SL::CShaderParamConstant(1, 2, 3, 4)), SL::paramNode(new SL::CShaderParamLightColor)),
      false));

  TSubject block(kReadLightBlock);
  block.light->shadowMode = 4;
  block.light->staticShadowMode = 1;
  seed("light_block", block);
  // Versions 0 and 1: one i32 in place of the two modes.
  std::vector<uint8_t> older = writeAll(block);
  older.resize(older.size() - 4);
  for (uint8_t version : {0, 1}) {
    older[4] = version;
    Fuzz::writeSeed(directory, "light_block_v" + std::to_string(version), older.data(), older.size(), block.kind);
  }

  TSubject point(kReadOmni);
  point.light->color = Util::CRGBA(10, 20, 30, 40);
  point.light->radius = 5;
  point.light->lightMaterial = new Engine::CLightMaterialLua("lights.lua", "glow(1)");
  seed("omni_point", point);

  TSubject spot(kReadOmni);
  spot.light->spot = Engine::COmniLight::kSpotLight;
  spot.light->spotTexture = new Driver3D::CTexture2DFile("spot.tga");
  spot.light->lightMaterial = new Engine::CLightMaterial(tree.get(), false, true);
  spot.light->updateSpotFrustum();
  seed("omni_spot", spot);

  TSubject merged(kReadOmni);
  merged.light->mode = Engine::CInstance::ModeMerged;
  merged.light->mergedBox = Util::CAABBox(Util::CVector(-1, -2, -3), Util::CVector(1, 2, 3));
  seed("omni_merged", merged);

  TSubject stored(kReadLightMaterial);
  stored.material = new Engine::CLightMaterial(tree.get(), true, false);
  seed("light_material", stored);

  TSubject lua(kReadLuaLightMaterial);
  lua.material = new Engine::CLightMaterialLua("lights.lua", "{ attenuation_on = false }");
  seed("lua_light_material", lua);

  TSubject reference(kReadLightMaterialRef);
  reference.material = new Engine::CLightMaterial(tree.get());
  seed("light_material_reference", reference);

  // A light with a dependant and a light map of a mesh on a merged mesh
  // instance in its reach (so that the refresh links them).
  TSubject relations(kReadLightRelations);
  auto* dependant = new Engine::CMeshInstance;
  dependant->setName("lit.");
  dependant->mode = Engine::CInstance::ModeMerged;
  dependant->castShadows = true;
  dependant->batchRanges[0] = {{0, 0}};
  relations.scene.addInstance(dependant);
  relations.light->addDependant(dependant);
  Util::CSmartPtr<Engine::CLightMap> map(new Engine::CLightMap);
  map->mesh = new Engine::CMesh;
  map->target = dependant;
  map->ranges[0] = {{0, 1}};
  map->ranges[3] = {{2, 3}};
  relations.light->lightMaps = {map, map, nullptr};
  seed("light_relations", relations);

  // A mesh instance lit through rows 2 and 3 by a point light.
  TSubject entries(kReadMeshInstanceRelations);
  auto* lamp = new Engine::COmniLight;
  lamp->radius = 10;
  entries.scene.addInstance(lamp);
  auto& meshInstance = static_cast<Engine::CMeshInstance&>(*entries.instance);
  meshInstance.lightBatchRanges.resize(2);
  meshInstance.lightBatchRanges[0].light = lamp;
  meshInstance.lightBatchRanges[0].ranges = {{0, 0}, {1, 2}};
  meshInstance.lightBatchRanges[1].light = lamp;
  seed("mesh_instance_light_entries", entries);
}
