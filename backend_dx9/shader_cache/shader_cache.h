// The HLSL shader cache: compiled programs kept by their source text, one cache per shader
// model, so that a show compiles nothing while it runs. A miss compiles through the project's
// HLSL layer (hlsl_compiler.h); the caches can be written to and read from a file through the
// serialisation stream, so that a later run starts with every program already compiled.
//
// File layout (little-endian; strings are a u32 length and the bytes):
//   u32 "achs" tag, version byte 0, then the sections vs_1_1, ps_1_4, ps_2_0, each:
//     u32 "mchs" tag, version byte 0, u32 entry count, entries:
//       string source, u32 "ahsc" tag, version byte 0, string assembly,
//       u32 sampler count + strings, u32 constant count + (string name, version byte 0,
//       u32 first register, u32 rows)
// Tags are read and not compared. Every count and length read is checked against the bytes
// that remain before anything is allocated, so a damaged file fails cleanly; each section is
// read into a fresh map and merged only when complete, so sections merged before a failure
// stay.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "driver3d/driver.h"

namespace Util {
class IMStream;
}

namespace Driver3D {

struct TShaderCacheEntry {
  std::string assembly;
  TShaderConstants constants;
  std::vector<std::string> samplers;  // by sampler register, "" for gaps; empty for vertex programs

  bool operator==(const TShaderCacheEntry& o) const {
    return assembly == o.assembly && constants == o.constants && samplers == o.samplers;
  }
};

class CShaderCache {
 public:
  // The three shader models, in file order.
  enum TModel : uint32_t { kVS_1_1 = 0, kPS_1_4 = 1, kPS_2_0 = 2, kNumModels = 3 };
  typedef std::map<std::string, TShaderCacheEntry> TEntries;
  // Compiles source with entry "main" for profile; false with the compiler's error text.
  typedef std::function<bool(const std::string& source, const std::vector<TShaderMacro>& macros,
                             const std::string& profile, TShaderCacheEntry& out, std::string& error)>
      TCompiler;

  // Compiles through the project's HLSL layer.
  CShaderCache();
  // A different compiler (tests, benchmarks).
  explicit CShaderCache(TCompiler compiler) : m_compiler(std::move(compiler)) {}

  // The outcome of a compile request.
  enum TResult { kFailed, kFound, kCompiled };

  // Model "vs_1_1" (any case). Found: constants = the entry's, errors emptied. Compiled: the
  // compiled constants are added to `constants` (replacing equal names), the entry stores that
  // map, `errors` is left alone. Failed: errors holds the reason ("Unknown / unhandled vs model
  // : X" or the compiler's text), nothing is cached.
  TResult compileVertex(const std::string& source, const std::vector<TShaderMacro>& macros, std::string& assembly,
                        TShaderConstants& constants, std::string& errors, const std::string& model);
  // Models "ps_1_4" and "ps_2_0" (any case); as compileVertex, with the sampler names (the
  // caller's vector is replaced).
  TResult compilePixel(const std::string& source, const std::vector<TShaderMacro>& macros, std::string& assembly,
                       TShaderConstants& constants, std::vector<std::string>& samplers, std::string& errors,
                       const std::string& model);

  // Reads or writes all three caches in the stream's direction (layout above). Logs
  // "Saved %d shaders into cache %s" / "Loaded %d shaders from cache %s" per section. A
  // failure throws as the stream does; sections read before it stay merged.
  void serial(Util::IMStream& stream);

  const TEntries& getEntries(TModel model) const { return m_caches[model]; }
  static const char* getLabel(TModel model);    // "VS_1_1", "PS_1_4", "PS_2_0"
  static const char* getProfile(TModel model);  // "vs_1_1", "ps_1_4", "ps_2_0"

 private:
  TResult lookupOrCompile(TModel model, const std::string& source, const std::vector<TShaderMacro>& macros,
                          TShaderConstants& constants, std::string& errors, const TShaderCacheEntry*& entry);

  TCompiler m_compiler;
  TEntries m_caches[kNumModels];
};

}  // namespace Driver3D
