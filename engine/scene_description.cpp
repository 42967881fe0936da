#include "engine/scene_description.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "anim/track.h"
#include "anim/track_set.h"
#include "engine/camera.h"
#include "engine/instance.h"
#include "engine/light_description.h"
#include "engine/light_map_description.h"
#include "engine/mesh_description.h"
#include "engine/mesh_instance.h"
#include "engine/probe_scene_text.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "engine/special_description.h"

namespace Engine {

// --- records -------------------------------------------------------------------

void CSceneTextRecord::fail(const std::string& message) const {
  throw std::runtime_error("line " + std::to_string(line) + ": " + message);
}

bool CSceneTextRecord::has(const std::string& key) const {
  for (const TAttribute& a : attributes)
    if (a.key == key) return true;
  return false;
}

const std::string* CSceneTextRecord::find(const std::string& key) const {
  const std::vector<const std::string*> all = findAll(key);
  if (all.size() > 1) fail("attribute " + key + " given twice");
  return all.empty() ? nullptr : all.front();
}

std::vector<const std::string*> CSceneTextRecord::findAll(const std::string& key) const {
  std::vector<const std::string*> values;
  for (const TAttribute& a : attributes) {
    if (a.key != key) continue;
    a.used = true;
    values.push_back(&a.value);
  }
  return values;
}

void parseFloats(const CSceneTextRecord& record, const std::string& text, float* out, size_t count) {
  size_t begin = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t end = std::min(text.find(',', begin), text.size());
    const std::string item = text.substr(begin, end - begin);
    char* stop = nullptr;
    errno = 0;
    const float value = std::strtof(item.c_str(), &stop);
    if (item.empty() || *stop != '\0' || errno == ERANGE || !std::isfinite(value))
      record.fail("\"" + text + "\" is not a list of " + std::to_string(count) + " numbers");
    out[i] = value;
    if (i + 1 < count && end == text.size())
      record.fail("\"" + text + "\" is not a list of " + std::to_string(count) + " numbers");
    begin = end + 1;
  }
  if (begin <= text.size()) record.fail("\"" + text + "\" is not a list of " + std::to_string(count) + " numbers");
}

void CSceneTextRecord::readFloats(const std::string& key, float* out, size_t count) const {
  if (const std::string* value = find(key)) parseFloats(*this, *value, out, count);
}

int parseInt(const CSceneTextRecord& record, const std::string& text) {
  char* stop = nullptr;
  errno = 0;
  const long n = std::strtol(text.c_str(), &stop, 10);
  if (text.empty() || *stop != '\0' || errno == ERANGE || n < INT32_MIN || n > INT32_MAX)
    record.fail("\"" + text + "\" is not an integer");
  return int(n);
}

int CSceneTextRecord::readInt(const std::string& key, int fallback) const {
  const std::string* value = find(key);
  return value ? parseInt(*this, *value) : fallback;
}

bool CSceneTextRecord::readBool(const std::string& key, bool fallback) const {
  const int n = readInt(key, fallback ? 1 : 0);
  if (n != 0 && n != 1) fail(key + " takes 0 or 1");
  return n == 1;
}

namespace {

// --- lines into records ----------------------------------------------------------

// Splits a line into words (quotes group, "#" outside quotes ends the line)
// and attributes (words key=value after the fixed words).
CSceneTextRecord splitLine(const std::string& text, int line) {
  CSceneTextRecord record;
  record.line = line;
  struct TWord {
    std::string text;
    size_t equals = std::string::npos;  // first "=" outside quotes
  };
  std::vector<TWord> words;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t' || text[i] == '\r') {
      ++i;
      continue;
    }
    if (text[i] == '#') break;
    TWord word;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\r' && text[i] != '#') {
      if (text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close == std::string::npos) record.fail("unclosed quote");
        word.text.append(text, i + 1, close - i - 1);
        i = close + 1;
        continue;
      }
      if (text[i] == '=' && word.equals == std::string::npos) word.equals = word.text.size();
      word.text += text[i++];
    }
    words.push_back(word);
  }
  if (words.empty()) return record;
  static const std::map<std::string, size_t> kFixedWords = {{"version", 2},  {"shadows", 3}, {"model", 3},
                                                            {"instance", 2}, {"track", 3},   {"lightmap", 2}};
  auto fixed = kFixedWords.find(words[0].text);
  if (fixed == kFixedWords.end()) record.fail("unknown record \"" + words[0].text + "\"");
  if (words.size() < fixed->second)
    record.fail(words[0].text + " needs " + std::to_string(fixed->second - 1) + " words");
  for (size_t w = 0; w < words.size(); ++w) {
    if (w < fixed->second) {
      record.words.push_back(words[w].text);
      continue;
    }
    if (words[w].equals == std::string::npos || words[w].equals == 0)
      record.fail("\"" + words[w].text + "\" is not an attribute key=value");
    CSceneTextRecord::TAttribute attribute;
    attribute.key = words[w].text.substr(0, words[w].equals);
    attribute.value = words[w].text.substr(words[w].equals + 1);
    record.attributes.push_back(attribute);
  }
  return record;
}

void checkAllUsed(const CSceneTextRecord& record) {
  for (const CSceneTextRecord::TAttribute& a : record.attributes)
    if (!a.used) record.fail("unknown attribute " + a.key + " for " + record.words[0]);
}

// --- classes ---------------------------------------------------------------------

CInstance* createCamera(const CSceneTextRecord&) { return new CCamera; }

void fillCamera(CInstance& instance, const CSceneTextRecord& record) {
  CCamera& camera = static_cast<CCamera&>(instance);
  if (!record.has("frustum")) return;
  float f[6];
  record.readFloats("frustum", f, 6);
  camera.getFrustum().set(f[0], f[1], f[3], f[2], f[4], f[5]);
}

std::vector<TSceneTextClass>& textClasses() {
  static std::vector<TSceneTextClass> classes = {
      {"CMesh", &createMeshFromText, nullptr, nullptr},
      {"CMeshInstance", nullptr, nullptr, &fillMeshInstanceFromText},
      {"CCamera", nullptr, &createCamera, &fillCamera},
      {"CBone", nullptr, &createBoneFromText, &fillBoneFromText},
      {"COmniLight", nullptr, &createOmniLightFromText, &fillOmniLightFromText},
      {"CPlanarProbe", &createPlanarProbeFromText, nullptr, nullptr},
      {"CCubicProbe", &createCubicProbeFromText, nullptr, nullptr},
      {"CCubicProbeInstance", nullptr, &createCubicProbeInstanceFromText, &fillProbeInstanceFromText},
      {"CPlanarProbeInstance", nullptr, &createPlanarProbeInstanceFromText, &fillProbeInstanceFromText},
      {"CLensFlare", &createLensFlareFromText, nullptr, nullptr},
      {"CVolumeFogLight", nullptr, &createVolumeFogLightFromText, &fillVolumeFogLightFromText},
      {"CMetaballSystem", nullptr, &createMetaballSystemFromText, &fillMetaballSystemFromText},
      {"CMetaballSystemAuto", nullptr, &createMetaballSystemAutoFromText, &fillMetaballSystemFromText},
      {"CMetaball", nullptr, &createMetaballFromText, &fillMetaballFromText},
  };
  return classes;
}

const TSceneTextClass* findTextClass(const std::string& name) {
  for (const TSceneTextClass& entry : textClasses())
    if (name == entry.name) return &entry;
  return nullptr;
}

// --- tracks ----------------------------------------------------------------------

template <class T>
constexpr size_t kComponents = 1;
template <>
constexpr size_t kComponents<Util::CVector> = 3;
template <>
constexpr size_t kComponents<Util::CQuat> = 4;

template <class T>
T parseValue(const CSceneTextRecord& record, const std::string& text) {
  float f[4];
  parseFloats(record, text, f, kComponents<T>);
  if constexpr (std::is_same<T, float>::value) {
    return f[0];
  } else if constexpr (std::is_same<T, Util::CVector>::value) {
    return Util::CVector(f[0], f[1], f[2]);
  } else {
    return Util::CQuat(f[0], f[1], f[2], f[3]);
  }
}

// "A:B:C" into its parts; exactly count of them.
std::vector<std::string> splitParts(const CSceneTextRecord& record, const std::string& text, size_t count) {
  std::vector<std::string> parts;
  size_t begin = 0;
  for (;;) {
    const size_t end = text.find(':', begin);
    parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  if (parts.size() != count) record.fail("key \"" + text + "\" needs " + std::to_string(count) + " parts");
  return parts;
}

float parseTime(const CSceneTextRecord& record, const std::string& text) { return parseValue<float>(record, text); }

template <class Key>
void checkAscending(const CSceneTextRecord& record, const std::vector<Key>& keys) {
  for (size_t i = 1; i < keys.size(); ++i)
    if (keys[i].time < keys[i - 1].time) record.fail("keys must come in ascending time");
}

template <class T>
Anim::CTrackBase* buildConst(const CSceneTextRecord& record) {
  const std::string* text = record.find("value");
  if (!text) record.fail("a constant track needs value=");
  const T value = parseValue<T>(record, *text);
  if constexpr (std::is_same<T, float>::value) {
    return new Anim::CTrackConstFloat(value);
  } else if constexpr (std::is_same<T, Util::CVector>::value) {
    return new Anim::CTrackConstVector(value);
  } else {
    return new Anim::CTrackConstQuat(value);
  }
}

template <class T>
Anim::CTrackBase* buildLinear(const CSceneTextRecord& record) {
  auto track = std::make_unique<Anim::CTrackLinear<T>>();
  for (const std::string* key : record.findAll("key")) {
    const std::vector<std::string> parts = splitParts(record, *key, 2);
    track->keys.push_back(Anim::TKey<T>{parseTime(record, parts[0]), parseValue<T>(record, parts[1])});
  }
  checkAscending(record, track->keys);
  return track.release();
}

template <class T>
Anim::CTrackBase* buildBezier(const CSceneTextRecord& record) {
  auto track = std::make_unique<Anim::CTrackBezier<T>>();
  for (const std::string* key : record.findAll("key")) {
    Anim::TBezierKey<T> k;
    if constexpr (std::is_same<T, Util::CQuat>::value) {
      const std::vector<std::string> parts = splitParts(record, *key, 2);
      k.time = parseTime(record, parts[0]);
      k.value = parseValue<T>(record, parts[1]);
    } else {
      const std::vector<std::string> parts = splitParts(record, *key, 4);
      k.time = parseTime(record, parts[0]);
      k.value = parseValue<T>(record, parts[1]);
      k.inTangent = parseValue<T>(record, parts[2]);
      k.outTangent = parseValue<T>(record, parts[3]);
    }
    track->keys.push_back(k);
  }
  checkAscending(record, track->keys);
  return track.release();
}

template <class T>
Anim::CTrackBase* buildSampled(const CSceneTextRecord& record) {
  auto track = std::make_unique<Anim::CTrackSampled<T>>();
  record.readFloats("start", &track->startTime, 1);
  record.readFloats("interval", &track->interval, 1);
  for (const std::string* sample : record.findAll("sample")) track->samples.push_back(parseValue<T>(record, *sample));
  track->span = track->samples.empty() ? 0.0f : float(track->samples.size() - 1);
  record.readFloats("span", &track->span, 1);
  return track.release();
}

struct TTrackBuilder {
  const char* name;
  Anim::CTrackBase* (*build)(const CSceneTextRecord& record);
};

const TTrackBuilder kTrackBuilders[] = {
    {"CTrackSampledFloat", &buildSampled<float>},        {"CTrackSampledVector", &buildSampled<Util::CVector>},
    {"CTrackSampledQuat", &buildSampled<Util::CQuat>},   {"CTrackLinearFloat", &buildLinear<float>},
    {"CTrackLinearVector", &buildLinear<Util::CVector>}, {"CTrackLinearQuat", &buildLinear<Util::CQuat>},
    {"CTrackBezierFloat", &buildBezier<float>},          {"CTrackBezierVector", &buildBezier<Util::CVector>},
    {"CTrackBezierQuat", &buildBezier<Util::CQuat>},     {"CTrackConstFloat", &buildConst<float>},
    {"CTrackConstQuat", &buildConst<Util::CQuat>},       {"CTrackConstVector", &buildConst<Util::CVector>},
};
static_assert(sizeof(kTrackBuilders) / sizeof(kTrackBuilders[0]) == Anim::g_trackClasses.size(),
              "one builder per track class");

// --- the description -------------------------------------------------------------

class CDescriptionReader {
 public:
  CDescriptionReader(CScene& scene, Anim::CTrackSet& tracks, std::map<std::string, int>* trackLines)
      : m_scene(scene), m_tracks(tracks), m_trackLines(trackLines) {}

  int read(const std::string& text);

 private:
  void readRecord(const CSceneTextRecord& record);
  void readModel(const CSceneTextRecord& record);
  void readInstance(const CSceneTextRecord& record);
  void readTrack(const CSceneTextRecord& record);
  void setCommonAttributes(CInstance& instance, const CSceneTextRecord& record);
  CInstance* findNamed(const CSceneTextRecord& record, const std::string& name) const;

  struct TLink {
    CInstance* instance;
    CSceneTextRecord record;
  };

  CScene& m_scene;
  Anim::CTrackSet& m_tracks;
  std::map<std::string, int>* m_trackLines;
  int m_version = CScene::kFileVersion;
  std::map<std::string, CInstance*> m_byName;  // the first instance of each name
  std::vector<TLink> m_links;                  // parents and dependants, set at the end
  std::vector<CSceneTextRecord> m_lightMaps;   // added once the batches are baked
};

int CDescriptionReader::read(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    CSceneTextRecord record = splitLine(line, ++number);
    if (record.words.empty()) continue;
    readRecord(record);
    checkAllUsed(record);
  }
  for (const TLink& link : m_links) {
    if (const std::string* parent = link.record.find("parent")) {
      if (!findNamed(link.record, *parent)->addChild(link.instance))
        link.record.fail("parent " + *parent + " would make a cycle");
    }
    for (const std::string* dependant : link.record.findAll("dependant"))
      link.instance->addDependant(findNamed(link.record, *dependant));
    linkProbeFromText(*link.instance, link.record,
                      [&](const std::string& name) { return findNamed(link.record, name); });
    if (dynamic_cast<CMeshInstance*>(link.instance))
      linkMeshInstanceFromText(*link.instance, link.record,
                               [&](const std::string& name) { return findNamed(link.record, name); });
  }
  std::vector<std::pair<CInstance*, const CSceneTextRecord*>> linked;
  for (const TLink& link : m_links) linked.emplace_back(link.instance, &link.record);
  bakeMarkedFromText(m_scene, linked);
  for (const CSceneTextRecord& record : m_lightMaps)
    addLightMapFromText(
        m_scene, record, [&](const std::string& name) { return findNamed(record, name); }, m_tracks, m_version);
  return m_version;
}

void CDescriptionReader::readRecord(const CSceneTextRecord& record) {
  const std::string& keyword = record.words[0];
  if (keyword == "version") {
    m_version = parseInt(record, record.words[1]);
    if (m_version < 0 || m_version > CScene::kFileVersion) record.fail("version must be 0 or 1");
  } else if (keyword == "shadows") {
    m_scene.defaultStaticShadowMode = parseInt(record, record.words[1]);
    m_scene.defaultShadowMode = parseInt(record, record.words[2]);
  } else if (keyword == "model") {
    readModel(record);
  } else if (keyword == "instance") {
    readInstance(record);
  } else if (keyword == "lightmap") {
    checkLightMapFromText(record);
    m_lightMaps.push_back(record);
  } else {
    readTrack(record);
  }
}

void CDescriptionReader::readModel(const CSceneTextRecord& record) {
  const TSceneTextClass* entry = findTextClass(record.words[1]);
  if (!entry || !entry->createModel) record.fail("no model class " + record.words[1]);
  if (!m_scene.getModelBank()) m_scene.setModelBank(new CModelBank);
  CModelBank& bank = *m_scene.getModelBank();
  const std::string& name = record.words[2];
  if (bank.findRsc(name)) record.fail("model " + name + " described twice");
  std::unique_ptr<IModel> model(entry->createModel(record));
  if (!model || model->getRscKey() != name) record.fail("model class " + record.words[1] + " did not make " + name);
  bank.addRsc(model.release());  // the bank's reference keeps it
}

void CDescriptionReader::readInstance(const CSceneTextRecord& record) {
  const std::string* className = record.find("class");
  const std::string* modelName = record.find("model");
  if (!className == !modelName) record.fail("an instance needs class= or model=, not both");
  std::unique_ptr<CInstance> instance;
  if (className) {
    const TSceneTextClass* entry = findTextClass(*className);
    if (!entry || !entry->createInstance) record.fail("no instance class " + *className);
    instance.reset(entry->createInstance(record));
  } else {
    IModel* model = m_scene.getModelBank() ? m_scene.getModelBank()->findRsc(*modelName) : nullptr;
    if (!model) record.fail("no model " + *modelName + " described before");
    instance.reset(model->createInstance(&m_scene));
  }
  if (!instance) record.fail("no instance made");
  setCommonAttributes(*instance, record);
  if (const TSceneTextClass* entry = findTextClass(instance->getClassName()))
    if (entry->fillInstance) entry->fillInstance(*instance, record);
  CInstance* added = instance.release();
  added->CTransformable::setName(record.words[1]);
  m_scene.addInstance(added);
  m_byName.emplace(added->getName(), added);
  if (record.has("parent") || record.has("dependant") || record.has("bones") || record.has("bake") ||
      record.has("light_rows") || record.has("grab_target"))
    m_links.push_back(TLink{added, record});
}

void CDescriptionReader::setCommonAttributes(CInstance& instance, const CSceneTextRecord& record) {
  if (record.has("matrix") && record.has("pos")) record.fail("give matrix= or pos=, not both");
  Util::CMatrix34 local = Util::g_identityMatrix34;
  float f[12];
  if (const std::string* matrix = record.find("matrix")) {
    parseFloats(record, *matrix, f, 12);
    local = Util::CMatrix34(Util::CMatrix3(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]),
                            Util::CVector(f[9], f[10], f[11]));
  }
  if (const std::string* pos = record.find("pos")) {
    parseFloats(record, *pos, f, 3);
    local.t = Util::CVector(f[0], f[1], f[2]);
  }
  instance.setLocalMatrix(local);
  if (const std::string* pivot = record.find("pivot")) {
    parseFloats(record, *pivot, f, 12);
    instance.setPivotMatrix(Util::CMatrix34(Util::CMatrix3(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8]),
                                            Util::CVector(f[9], f[10], f[11])));
  }
  instance.castShadows = record.readBool("cast_shadows", false);
  instance.receiveShadows = record.readBool("receive_shadows", false);
  instance.mode = record.readInt("mode", CInstance::ModeOrdinary);
  for (const std::string* range : record.findAll("time")) {
    const std::vector<std::string> parts = splitParts(record, *range, 2);
    instance.getTimeRanges().push_back(TTimeRange{parseTime(record, parts[0]), parseTime(record, parts[1])});
  }
  // Read at the end, once every instance is known.
  record.findAll("parent");
  record.findAll("dependant");
}

CInstance* CDescriptionReader::findNamed(const CSceneTextRecord& record, const std::string& name) const {
  auto it = m_byName.find(name);
  if (it == m_byName.end()) record.fail("no instance named " + name);
  return it->second;
}

void CDescriptionReader::readTrack(const CSceneTextRecord& record) {
  for (const TTrackBuilder& builder : kTrackBuilders) {
    if (record.words[2] != builder.name) continue;
    if (m_tracks.findTrack(record.words[1])) record.fail("track " + record.words[1] + " described twice");
    m_tracks.addTrack(record.words[1], builder.build(record));
    if (m_trackLines) (*m_trackLines)[record.words[1]] = record.line;
    return;
  }
  record.fail("no track class " + record.words[2]);
}

}  // namespace

void registerSceneTextClass(const TSceneTextClass& entry) {
  for (TSceneTextClass& existing : textClasses()) {
    if (std::string(existing.name) == entry.name) {
      existing = entry;
      return;
    }
  }
  textClasses().push_back(entry);
}

int readSceneDescription(const std::string& text, CScene& scene, Anim::CTrackSet& tracks,
                         std::map<std::string, int>* trackLines) {
  return CDescriptionReader(scene, tracks, trackLines).read(text);
}

}  // namespace Engine
