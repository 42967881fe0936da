#include "engine/scene.h"

#include <stdexcept>
#include <unordered_set>

#include "engine/instance.h"
#include "engine/layout.h"
#include "engine/light.h"
#include "engine/light_map.h"
#include "engine/mesh_instance.h"
#include "engine/scene_render_context.h"
#include "engine/static_batches.h"
#include "util/format.h"
#include "util/log.h"
#include "util/stream.h"

namespace Engine {

namespace {

// The least each stored record takes, bounding counts by the bytes left.
constexpr size_t kMinModelRecordBytes = sizeof(uint32_t) + sizeof(uint64_t);    // name length, id
constexpr size_t kMinInstanceRecordBytes = sizeof(uint8_t) + sizeof(uint64_t);  // kind, id
constexpr size_t kMinChildIndexBytes = sizeof(uint32_t);

// The bank's budget while a scene loads: nothing it caches is evicted.
constexpr uint32_t kLoadingBankBudget = 0x7FFFFFFF;

[[noreturn]] void refuse(const std::string& message) { throw std::runtime_error("Scene: " + message); }

}  // namespace

CScene::CScene() : m_staticBatches(new CStaticBatches) { m_currentViewId = allocateViewId(); }

CScene::~CScene() { clear(); }

void CScene::clear() {
  deleteAllInstances();
  releaseLoadLeftovers();
}

void CScene::releaseLoadLeftovers() { m_loadLeftovers.clear(); }

void CScene::setDrawingContext(CSceneRenderContext* context) { m_drawingContext = context; }

CSceneRenderContext* CScene::getDrawingContext() const { return m_drawingContext.get(); }

int CScene::nextViewId(const std::set<int>& inUse) {
  if (inUse.empty()) return 0;
  // Unsigned arithmetic: past the largest int the ids wrap without overflow.
  uint32_t id = uint32_t(*inUse.rbegin()) + 1u;
  while (int32_t(id) == -1 || inUse.count(int32_t(id))) ++id;
  return int32_t(id);
}

int CScene::allocateViewId() {
  const int id = nextViewId(m_viewIds);
  m_viewIds.insert(id);
  return id;
}

namespace {

// One load of a scene file: the state shared by its steps.
class CSceneLoader {
 public:
  CSceneLoader(CScene& scene, Util::IMStream& stream, CSceneRenderContext& context,
               std::vector<Util::CSmartPtr<IModel>>& leftovers)
      : m_scene(scene), m_stream(stream), m_context(context), m_leftovers(leftovers) {}

  void load();

 private:
  void readModels();
  void readInstances();
  void readModelInstance(uint32_t record);
  void readClassInstance(uint32_t record);
  void readHierarchy();
  void readRelations();
  IModel* findModel(const std::string& name) const;

  CScene& m_scene;
  Util::IMStream& m_stream;
  CSceneRenderContext& m_context;
  std::vector<Util::CSmartPtr<IModel>>& m_leftovers;
  CModelBank* m_bank = nullptr;
  std::vector<CInstance*> m_list;
  std::unordered_set<CInstance*> m_listed;
};

void CSceneLoader::load() {
  Util::log("Scene start = %d", int(m_stream.getPos()));
  if (!m_scene.getModelBank()) m_scene.setModelBank(new CModelBank);
  m_bank = m_scene.getModelBank();
  m_bank->setBudget(kLoadingBankBudget);
  m_stream.serialTag(Util::chunkTag("scne"));
  const int version = m_stream.serialVersion(CScene::kFileVersion);
  m_scene.clear();
  readModels();
  readInstances();
  readHierarchy();
  readRelations();
  m_stream.serialTag(Util::chunkTag("end_"));
  Util::log("Scene end = %d", int(m_stream.getPos()));
  if (version >= 1) {
    m_stream.serial(m_scene.defaultStaticShadowMode);
    m_stream.serial(m_scene.defaultShadowMode);
  } else {
    m_scene.defaultStaticShadowMode = m_scene.defaultShadowMode = 1;
  }
  m_scene.getStaticBatches().serial(m_stream);
  // The merged instances and the lights' light maps came before the
  // batches they name.
  std::string why;
  for (CInstance* instance : m_list) {
    if (auto* merged = dynamic_cast<CMeshInstance*>(instance))
      if (!merged->checkBatchRanges(m_scene.getStaticBatches(), why)) refuse(why);
    if (auto* light = dynamic_cast<CLight*>(instance))
      for (const Util::CSmartPtr<CLightMap>& map : light->lightMaps)
        if (map && !map->checkBatchRanges(m_scene.getStaticBatches(), why))
          refuse("Light '" + light->getName() + "': " + why);
  }
}

IModel* CSceneLoader::findModel(const std::string& name) const { return m_bank->findRsc(name); }

void CSceneLoader::readModels() {
  uint32_t count = 0;
  m_stream.serialCount(count, kMinModelRecordBytes);
  std::string name;
  for (uint32_t record = 0; record < count; ++record) {
    m_stream.serialString(name);
    IModel* model = nullptr;
    uint64_t id = 0;
    try {
      m_stream.serialPtr(model, id);
    } catch (...) {
      // Made before its data failed: kept alive like a discarded duplicate,
      // since the stream's map names it.
      if (model) m_leftovers.emplace_back(model);
      throw;
    }
    if (!model) refuse(Util::format("model record %u (\"%s\") is a null reference", record, name.c_str()));
    if (IModel* kept = findModel(name)) {
      if (kept == model) continue;  // the same model listed again
      // A duplicate: the bank's model stands for it from now on, also for
      // later references to its id.
      bool inserted;
      m_stream.lookupObjectId(id, inserted).set(kept);
      m_leftovers.emplace_back(model);
      continue;
    }
    if (model->getRscKey() != name || findModel(model->getRscKey())) {
      // Filing it would put it under another name than its record's or
      // replace a live model: it is discarded like a duplicate.
      Util::log("Scene: model record %u (\"%s\") holds model \"%s\": discarded", record, name.c_str(),
                model->getRscKey().c_str());
      m_leftovers.emplace_back(model);
      continue;
    }
    m_bank->addRsc(model);
    model->prepare(m_context);
  }
}

void CSceneLoader::readInstances() {
  m_stream.serialTag(Util::chunkTag("inst"));
  uint32_t count = 0;
  m_stream.serialCount(count, kMinInstanceRecordBytes);
  m_list.reserve(count);
  for (uint32_t record = 0; record < count; ++record) {
    uint8_t kind = 0;
    m_stream.serial(kind);
    if (kind != 0)
      readModelInstance(record);
    else
      readClassInstance(record);
    m_list.back()->prepare(m_context);
  }
}

void CSceneLoader::readModelInstance(uint32_t record) {
  std::string modelName;
  m_stream.serialString(modelName);
  IModel* model = findModel(modelName);
  if (!model) refuse(Util::format("instance record %u names unknown model \"%s\"", record, modelName.c_str()));
  CInstance* instance = model->createInstance(&m_scene);
  if (!instance) refuse(Util::format("instance record %u: model \"%s\" made no instance", record, modelName.c_str()));
  // Indexed once its chunk has given it its name.
  m_scene.addInstance(instance, false);
  m_list.push_back(instance);
  m_listed.insert(instance);
  instance->serial(m_stream);
  m_scene.indexName(instance);
  if (!m_stream.serialObjectIdOf(instance))
    refuse(Util::format("instance record %u (\"%s\") reuses an object id", record, instance->getName().c_str()));
}

void CSceneLoader::readClassInstance(uint32_t record) {
  CInstance* instance = nullptr;
  uint64_t id = 0;
  bool created = false;
  try {
    created = m_stream.serialPtr(instance, id);
  } catch (...) {
    if (instance) m_scene.addInstance(instance);  // made before its data failed: the scene owns it
    throw;
  }
  if (!instance) refuse(Util::format("instance record %u is a null reference", record));
  // An instance met before belongs to this scene when it was listed (or
  // adopted) already: listing it again is refused.
  if (!created && instance->getScene())
    refuse(Util::format("instance record %u (\"%s\") lists an instance twice", record, instance->getName().c_str()));
  m_scene.addInstance(instance);
  m_list.push_back(instance);
  m_listed.insert(instance);
}

void CSceneLoader::readHierarchy() {
  for (uint32_t parent = 0; parent < m_list.size(); ++parent) {
    uint32_t count = 0;
    m_stream.serialCount(count, kMinChildIndexBytes);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t child = 0;
      m_stream.serial(child);
      if (child >= m_list.size())
        refuse(Util::format("instance %u (\"%s\") names child %u of %u instances", parent,
                            m_list[parent]->getName().c_str(), child, unsigned(m_list.size())));
      if (!m_list[parent]->addChild(m_list[child]))
        refuse(Util::format("instance %u (\"%s\") cannot take instance %u (\"%s\") as a child: a cycle", parent,
                            m_list[parent]->getName().c_str(), child, m_list[child]->getName().c_str()));
    }
  }
}

void CSceneLoader::readRelations() {
  const size_t before = m_scene.getInstances().size();
  for (CInstance* instance : m_list) instance->serialRelations(m_stream);
  if (m_scene.getInstances().size() == before) return;
  // Instances first met in a relations block were adopted by the scene.
  for (CInstance* instance : m_scene.getInstances())
    if (!m_listed.count(instance)) instance->prepare(m_context);
}

}  // namespace

void CScene::serial(Util::IMStream& stream, CSceneRenderContext& context) {
  if (!stream.isReading()) throw std::logic_error("CScene::serial only reads; writeSceneFile writes scene files");
  CSceneLoader(*this, stream, context, m_loadLeftovers).load();
}

}  // namespace Engine
