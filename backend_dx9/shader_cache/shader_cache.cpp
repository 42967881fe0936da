// Shader cache: lookups by source text, misses compiled by the HLSL layer, the cache file.
#include "backend_dx9/shader_cache/shader_cache.h"

#include "hlsl/hlsl_compiler.h"
#include "util/format.h"
#include "util/log.h"
#include "util/text_case.h"
#include "util/stream.h"

namespace Driver3D {
namespace {

struct TModelInfo {
  const char* profile;
  const char* label;
};
// Indexed by CShaderCache::TModel.
const TModelInfo kModels[] = {{"vs_1_1", "VS_1_1"}, {"ps_1_4", "PS_1_4"}, {"ps_2_0", "PS_2_0"}};
// The table is indexed by the enum value without a range check, so a model added to the enum
// without a row here must stop the build.
static_assert(sizeof(kModels) / sizeof(kModels[0]) == CShaderCache::kNumModels, "one entry per model");

const uint32_t kFileTag = Util::chunkTag("shca");     // stored as the bytes "achs"
const uint32_t kSectionTag = Util::chunkTag("shcm");  // "mchs"
const uint32_t kEntryTag = Util::chunkTag("csha");    // "ahsc"

// Smallest stored sizes, for the count checks: an entry is at least two empty strings, a tag,
// a version byte and two zero counts; a constant an empty name, a version byte and two u32.
const size_t kMinEntryBytes = 4 + 4 + 1 + 4 + 4 + 4;
// This comes to 13 bytes for a constant with an empty name, and 21 for the entry above. Adding a
// field to serialEntry means updating these sums too.
const size_t kMinConstantBytes = 4 + 1 + 4 + 4;
const size_t kMinStringBytes = 4;

// The entry point is always "main". The output entry is filled only after a successful compile, by
// moving the results out of the temporary.
bool compileWithHlslLayer(const std::string& source, const std::vector<TShaderMacro>& macros,
                          const std::string& profile, TShaderCacheEntry& out, std::string& error) {
  Hlsl::TCompiledShader compiled;
  if (!Hlsl::compile(source, macros, "main", profile, compiled, error)) return false;
  out.assembly = std::move(compiled.assembly);
  out.constants = std::move(compiled.constants);
  out.samplers = std::move(compiled.samplers);
  return true;
}

// The model named (ignoring case) among `first`..`last`; otherwise kNumModels with the error
// text "Unknown / unhandled <kind> model : <name>".
CShaderCache::TModel findModel(const std::string& name, CShaderCache::TModel first, CShaderCache::TModel last,
                               const char* kind, std::string& errors) {
  // The range keeps the two kinds apart: "PS_2_0" is lowered and found by compilePixel, while
  // "vs_1_1" is refused there even though the table has it.
  const std::string lower = Util::toLower(name);
  for (uint32_t m = first; m <= last; ++m)
    if (lower == kModels[m].profile) return CShaderCache::TModel(m);
  errors = Util::format("Unknown / unhandled %s model : %s", kind, name.c_str());
  return CShaderCache::kNumModels;
}

// One routine both reads and writes, so the order of the calls is the file layout: tag, version,
// assembly, samplers, constants. A change to that order makes existing cache files unreadable.
void serialEntry(Util::IMStream& stream, TShaderCacheEntry& entry) {
  stream.serialTag(kEntryTag);
  stream.serialVersion(0);
  stream.serialString(entry.assembly);

  uint32_t count = uint32_t(entry.samplers.size());
  stream.serialCount(count, kMinStringBytes);
  // When reading, the list is first sized to the stored count, so that the loop below can serve
  // both directions.
  if (stream.isReading()) entry.samplers.assign(count, std::string());
  for (std::string& name : entry.samplers) stream.serialString(name);

  count = uint32_t(entry.constants.size());
  stream.serialCount(count, kMinConstantBytes);
  if (stream.isReading()) {
    entry.constants.clear();
    for (uint32_t i = 0; i < count; ++i) {
      std::string name;
      std::pair<uint32_t, uint32_t> range;
      stream.serialString(name);
      stream.serialVersion(0);
      stream.serial(range.first);
      stream.serial(range.second);
      // Should a name occur twice in the file, the later range replaces the earlier one.
      entry.constants[name] = range;
    }
  } else {
    for (auto& constant : entry.constants) {
      // The map's key is const while the stream takes a string it could also write to, so a copy
      // is passed.
      std::string name = constant.first;
      stream.serialString(name);
      stream.serialVersion(0);
      stream.serial(constant.second.first);
      stream.serial(constant.second.second);
    }
  }
}

void serialSection(Util::IMStream& stream, CShaderCache::TEntries& cache, const char* label, bool vertex) {
  stream.serialTag(kSectionTag);
  stream.serialVersion(0);
  uint32_t count = uint32_t(cache.size());
  stream.serialCount(count, kMinEntryBytes);
  if (!stream.isReading()) {
    for (auto& entry : cache) {
      std::string key = entry.first;
      stream.serialString(key);
      serialEntry(stream, entry.second);
    }
    Util::log("Saved %d shaders into cache %s", int(count), label);
    return;
  }
  // Entries are read into a separate map and merged at the end, so the live cache is unchanged
  // until the whole section has been read.
  CShaderCache::TEntries loaded;
  for (uint32_t i = 0; i < count; ++i) {
    std::string key;
    stream.serialString(key);
    // A source stored twice lands in the same entry, and the later data overwrites the earlier.
    TShaderCacheEntry& entry = loaded[key];
    serialEntry(stream, entry);
    if (vertex) entry.samplers.clear();  // vertex programs have no samplers
  }
  cache.insert(loaded.begin(), loaded.end());  // a source already cached keeps its entry
  // The number logged is the count in the file, including entries the merge passed over because
  // their source was already cached.
  Util::log("Loaded %d shaders from cache %s", int(count), label);
}

}  // namespace

// The compile step is held as a member, so lookupOrCompile does not depend on the HLSL layer
// directly.
CShaderCache::CShaderCache() : m_compiler(&compileWithHlslLayer) {}

// The model must be a real one: kNumModels, which findModel returns for an unknown name, would
// index past the table.
const char* CShaderCache::getLabel(TModel model) { return kModels[model].label; }
const char* CShaderCache::getProfile(TModel model) { return kModels[model].profile; }

CShaderCache::TResult CShaderCache::lookupOrCompile(TModel model, const std::string& source,
                                                    const std::vector<TShaderMacro>& macros,
                                                    TShaderConstants& constants, std::string& errors,
                                                    const TShaderCacheEntry*& entry) {
  // Each model has its own map, so the same source compiled for ps_1_4 and for ps_2_0 makes two
  // entries.
  TEntries& cache = m_caches[model];
  auto found = cache.find(source);
  if (found != cache.end()) {
    entry = &found->second;
    constants = found->second.constants;
    errors.clear();
    return kFound;
  }
  TShaderCacheEntry compiled;
  std::string error;
  // A failure stores nothing, so the next request for this source compiles again. The caller's
  // errors text changes only if the compiler supplied one.
  if (!m_compiler(source, macros, kModels[model].profile, compiled, error)) {
    if (!error.empty()) errors = error;
    return kFailed;
  }
  // New constants are merged into the caller's map, replacing those of the same name, and the
  // merged map is what gets cached. A hit instead replaces the caller's map with the cached one.
  for (const auto& constant : compiled.constants) constants[constant.first] = constant.second;
  compiled.constants = constants;
  entry = &cache.emplace(source, std::move(compiled)).first->second;
  return kCompiled;
}

CShaderCache::TResult CShaderCache::compileVertex(const std::string& source, const std::vector<TShaderMacro>& macros,
                                                  std::string& assembly, TShaderConstants& constants,
                                                  std::string& errors, const std::string& model) {
  const TModel m = findModel(model, kVS_1_1, kVS_1_1, "vs", errors);
  // An unknown model ends here with the text set by findModel, before any cache map is indexed.
  if (m == kNumModels) return kFailed;
  const TShaderCacheEntry* entry = nullptr;
  const TResult result = lookupOrCompile(m, source, macros, constants, errors, entry);
  if (result != kFailed) assembly = entry->assembly;
  return result;
}

CShaderCache::TResult CShaderCache::compilePixel(const std::string& source, const std::vector<TShaderMacro>& macros,
                                                 std::string& assembly, TShaderConstants& constants,
                                                 std::vector<std::string>& samplers, std::string& errors,
                                                 const std::string& model) {
  const TModel m = findModel(model, kPS_1_4, kPS_2_0, "ps", errors);
  if (m == kNumModels) return kFailed;
  const TShaderCacheEntry* entry = nullptr;
  const TResult result = lookupOrCompile(m, source, macros, constants, errors, entry);
  // The entry pointer is set only for a hit or a successful compile, so the outputs are left alone
  // on failure.
  if (result != kFailed) {
    assembly = entry->assembly;
    samplers = entry->samplers;
  }
  return result;
}

void CShaderCache::serial(Util::IMStream& stream) {
  stream.serialTag(kFileTag);
  stream.serialVersion(0);
  // Sections carry no model name, so their order in the file is the enum order and must stay the
  // same between saving and loading.
  for (uint32_t m = 0; m < kNumModels; ++m) serialSection(stream, m_caches[m], kModels[m].label, m == kVS_1_1);
}

}  // namespace Driver3D
