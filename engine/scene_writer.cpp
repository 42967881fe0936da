/*
 * Writes a scene to a stream as a fixed run of sections: models, instance records, child lists,
 * relations, static batches and tracks. The instance list is built once, and the records, child
 * lists and relations all follow its order; a child is stored as its position in that list. The
 * order of the stream calls is the file format, so moving one changes what a reader must expect.
 */
#include "engine/scene_writer.h"

#include <map>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "anim/track_set.h"
#include "engine/instance.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "engine/static_batches.h"
#include "util/stream.h"

namespace Engine {

namespace {

// The models to store, by name: the bank's (live and cached) and any an
// instance holds that the bank does not.
std::map<std::string, IModel*> collectModels(CScene& scene, const std::vector<CInstance*>& instances) {
  std::map<std::string, IModel*> models;
  if (CModelBank* bank = scene.getModelBank()) {
    // emplace keeps the first entry for a key, so for one name a live model wins over a cached
    // one, and both win over a model only an instance holds.
    for (const auto& entry : bank->getLiveMap()) models.emplace(entry.first, entry.second.get());
    for (IModel* model : bank->getLRUList()) models.emplace(model->getRscKey(), model);
  }
  for (CInstance* instance : instances)
    if (IModel* model = instance->getModel()) models.emplace(model->getRscKey(), model);
  return models;
}

}  // namespace

void writeSceneFile(Util::IMStream& stream, CScene& scene, Anim::CTrackSet* tracks, const TSceneWriteOptions& options) {
  if (stream.isReading()) throw std::invalid_argument("writeSceneFile needs a writing stream");
  if (options.version < 0 || options.version > CScene::kFileVersion)
    throw std::invalid_argument("writeSceneFile: no scene-file version " + std::to_string(options.version));

  std::vector<CInstance*> instances;
  instances.reserve(scene.getNameIndex().size());
  for (const auto& entry : scene.getNameIndex()) instances.push_back(entry.second);
  std::unordered_map<const CInstance*, uint32_t> indexOf;
  // With instances a, b and c, a parent whose only child is c stores the single number 2.
  for (uint32_t i = 0; i < instances.size(); ++i) indexOf[instances[i]] = i;

  stream.serialTag(Util::chunkTag("scne"));
  uint8_t version = uint8_t(options.version);
  stream.serial(version);

  const std::map<std::string, IModel*> models = collectModels(scene, instances);
  uint32_t count = uint32_t(models.size());
  stream.serial(count);
  for (const auto& entry : models) {
    std::string name = entry.first;
    IModel* model = entry.second;
    stream.serialString(name);
    stream.serialPtr(model);
  }

  stream.serialTag(Util::chunkTag("inst"));
  count = uint32_t(instances.size());
  stream.serial(count);
  for (CInstance* instance : instances) {
    uint8_t kind = instance->getModel() ? 1 : 0;
    stream.serial(kind);
    if (kind) {
      // This name has an entry in the model section, since collectModels adds the key of each
      // instance's model.
      std::string modelName = instance->getModel()->getRscKey();
      stream.serialString(modelName);
      instance->serial(stream);
      stream.serialObjectIdOf(instance);
    } else {
      stream.serialPtr(instance);
    }
  }

  // One list per instance, even an empty one, because only a list's position tells whose children
  // it holds. A child outside the name index has no position and throws, with the sections above
  // already written.
  for (CInstance* instance : instances) {
    std::vector<uint32_t> children;
    for (CInstance* child : instance->getChildren()) {
      auto it = indexOf.find(child);
      if (it == indexOf.end())
        throw std::invalid_argument("writeSceneFile: a child of \"" + instance->getName() + "\" is not in the scene");
      children.push_back(it->second);
    }
    stream.serialVector(children);
  }
  for (CInstance* instance : instances) instance->serialRelations(stream);
  stream.serialTag(Util::chunkTag("end_"));
  if (options.version >= 1) {
    stream.serial(scene.defaultStaticShadowMode);
    stream.serial(scene.defaultShadowMode);
  }
  scene.getStaticBatches().serial(stream);

  if (tracks) {
    tracks->serial(stream);
  } else {
    Anim::CTrackSet empty;
    empty.serial(stream);
  }
}

}  // namespace Engine
