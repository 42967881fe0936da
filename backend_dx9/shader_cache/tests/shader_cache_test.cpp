#include "backend_dx9/shader_cache/shader_cache.h"

#include <gtest/gtest.h>

#include "util/memory_stream.h"

using Driver3D::CShaderCache;
using Driver3D::TShaderCacheEntry;
using Driver3D::TShaderConstants;
using Driver3D::TShaderMacro;

namespace {

// A compiler that counts its calls and makes a recognisable entry from the source.
struct CFakeCompiler {
  int calls = 0;
  CShaderCache::TCompiler get() {
    return [this](const std::string& source, const std::vector<TShaderMacro>&, const std::string& profile,
                  TShaderCacheEntry& out, std::string& error) {
      ++calls;
      if (source.find("bad") != std::string::npos) {
        error = "memory(1,1): error X3000: syntax error";
        return false;
      }
      out.assembly = profile + "\n; " + source;
      out.constants["k_" + source] = {uint32_t(source.size()), 2};
      if (profile != "vs_1_1") out.samplers = {"", "s_" + source};
      return true;
    };
  }
};

std::vector<uint8_t> save(CShaderCache& cache) {
  Util::CMemoryStream out(true);
  cache.serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

void load(CShaderCache& cache, std::vector<uint8_t> bytes) {
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  cache.serial(in);
}

}  // namespace

TEST(ShaderCache, SecondCompileIsALookupThatEmptiesTheErrorText) {
  CFakeCompiler fake;
  CShaderCache cache(fake.get());
  std::string assembly, errors = "old";
  TShaderConstants constants;
  std::vector<std::string> samplers;
  EXPECT_EQ(CShaderCache::kCompiled,
            cache.compilePixel("a", {{"X", "1"}}, assembly, constants, samplers, errors, "ps_2_0"));
  EXPECT_EQ("old", errors);  // a compile leaves the error text alone
  const std::string firstAssembly = assembly;
  const auto firstConstants = constants;
  const auto firstSamplers = samplers;

  // Same source, other macros: the first result.
  std::string assembly2;
  TShaderConstants constants2{{"stale", {9, 9}}};
  std::vector<std::string> samplers2{"x", "y", "z"};
  EXPECT_EQ(CShaderCache::kFound,
            cache.compilePixel("a", {{"X", "2"}}, assembly2, constants2, samplers2, errors, "PS_2_0"));
  EXPECT_EQ(1, fake.calls);
  EXPECT_EQ("", errors);
  EXPECT_EQ(firstAssembly, assembly2);
  EXPECT_EQ(firstConstants, constants2);
  EXPECT_EQ(firstSamplers, samplers2);
}

TEST(ShaderCache, ModelsAreCheckedIgnoringCaseAndKeptApart) {
  CFakeCompiler fake;
  CShaderCache cache(fake.get());
  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  EXPECT_EQ(CShaderCache::kCompiled, cache.compileVertex("v", {}, assembly, constants, errors, "Vs_1_1"));
  EXPECT_EQ(CShaderCache::kCompiled, cache.compilePixel("p", {}, assembly, constants, samplers, errors, "pS_1_4"));
  EXPECT_EQ(CShaderCache::kCompiled, cache.compilePixel("p", {}, assembly, constants, samplers, errors, "ps_2_0"));
  EXPECT_EQ(1u, cache.getEntries(CShaderCache::kVS_1_1).size());
  EXPECT_EQ(1u, cache.getEntries(CShaderCache::kPS_1_4).size());
  EXPECT_EQ(1u, cache.getEntries(CShaderCache::kPS_2_0).size());

  struct {
    bool vertex;
    const char* model;
    const char* error;
  } refused[] = {{true, "vs_2_0", "Unknown / unhandled vs model : vs_2_0"},
                 {true, "ps_1_4", "Unknown / unhandled vs model : ps_1_4"},
                 {false, "ps_3_0", "Unknown / unhandled ps model : ps_3_0"},
                 {false, "vs_1_1", "Unknown / unhandled ps model : vs_1_1"},
                 {false, "", "Unknown / unhandled ps model : "}};
  for (const auto& c : refused) {
    errors.clear();
    const auto result = c.vertex ? cache.compileVertex("q", {}, assembly, constants, errors, c.model)
                                 : cache.compilePixel("q", {}, assembly, constants, samplers, errors, c.model);
    EXPECT_EQ(CShaderCache::kFailed, result) << c.model;
    EXPECT_EQ(c.error, errors);
  }
  EXPECT_EQ(3, fake.calls);
}

TEST(ShaderCache, CompilerErrorsAreReportedAndNothingIsCached) {
  CFakeCompiler fake;
  CShaderCache cache(fake.get());
  std::string assembly = "keep", errors;
  TShaderConstants constants;
  EXPECT_EQ(CShaderCache::kFailed, cache.compileVertex("bad", {}, assembly, constants, errors, "vs_1_1"));
  EXPECT_EQ("memory(1,1): error X3000: syntax error", errors);
  EXPECT_EQ("keep", assembly);
  EXPECT_TRUE(cache.getEntries(CShaderCache::kVS_1_1).empty());
  EXPECT_EQ(CShaderCache::kFailed, cache.compileVertex("bad", {}, assembly, constants, errors, "vs_1_1"));
  EXPECT_EQ(2, fake.calls);
}

TEST(ShaderCache, CompiledConstantsAreAddedToTheCallersMap) {
  CFakeCompiler fake;
  CShaderCache cache(fake.get());
  std::string assembly, errors;
  TShaderConstants constants{{"caller", {1, 1}}, {"k_ab", {0, 0}}};
  cache.compileVertex("ab", {}, assembly, constants, errors, "vs_1_1");
  const TShaderConstants expected{{"caller", {1, 1}}, {"k_ab", {2, 2}}};
  EXPECT_EQ(expected, constants);
  EXPECT_EQ(expected, cache.getEntries(CShaderCache::kVS_1_1).at("ab").constants);
}

TEST(ShaderCache, FileRoundTripsAndReadingTwiceAddsNothing) {
  CFakeCompiler fake;
  CShaderCache written(fake.get());
  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  for (const char* s : {"v2", "v1", "v3"}) {
    constants.clear();
    written.compileVertex(s, {}, assembly, constants, errors, "vs_1_1");
  }
  written.compilePixel("p14", {}, assembly, constants, samplers, errors, "ps_1_4");
  written.compilePixel("p20", {}, assembly, constants, samplers, errors, "ps_2_0");
  written.compilePixel(std::string("with\0zero", 9), {}, assembly, constants, samplers, errors, "ps_2_0");

  testing::internal::CaptureStderr();
  const std::vector<uint8_t> bytes = save(written);
  const std::string savedLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, savedLog.find("Saved 3 shaders into cache VS_1_1"));
  EXPECT_NE(std::string::npos, savedLog.find("Saved 1 shaders into cache PS_1_4"));
  EXPECT_NE(std::string::npos, savedLog.find("Saved 2 shaders into cache PS_2_0"));
  ASSERT_GE(bytes.size(), 10u);
  EXPECT_EQ(std::string("achs"), std::string(bytes.begin(), bytes.begin() + 4));
  EXPECT_EQ(0, bytes[4]);
  EXPECT_EQ(std::string("mchs"), std::string(bytes.begin() + 5, bytes.begin() + 9));

  CFakeCompiler none;
  CShaderCache read(none.get());
  testing::internal::CaptureStderr();
  load(read, bytes);
  const std::string loadedLog = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, loadedLog.find("Loaded 3 shaders from cache VS_1_1"));
  EXPECT_NE(std::string::npos, loadedLog.find("Loaded 2 shaders from cache PS_2_0"));
  load(read, bytes);
  for (uint32_t m = 0; m < CShaderCache::kNumModels; ++m)
    EXPECT_EQ(written.getEntries(CShaderCache::TModel(m)), read.getEntries(CShaderCache::TModel(m))) << m;
  EXPECT_TRUE(read.getEntries(CShaderCache::kVS_1_1).at("v1").samplers.empty());
  // Cached entries answer without compiling, and writing again gives the same bytes.
  EXPECT_EQ(CShaderCache::kFound, read.compilePixel("p14", {}, assembly, constants, samplers, errors, "ps_1_4"));
  EXPECT_EQ(0, none.calls);
  EXPECT_EQ(bytes, save(read));
}

TEST(ShaderCache, ReadingKeepsEntriesAlreadyCached) {
  CFakeCompiler fake;
  CShaderCache written(fake.get());
  std::string assembly, errors;
  TShaderConstants constants;
  written.compileVertex("v", {}, assembly, constants, errors, "vs_1_1");
  const auto bytes = save(written);

  CShaderCache other([](const std::string&, const std::vector<TShaderMacro>&, const std::string&,
                        TShaderCacheEntry& out, std::string&) {
    out.assembly = "mine";
    return true;
  });
  constants.clear();
  other.compileVertex("v", {}, assembly, constants, errors, "vs_1_1");
  load(other, bytes);
  EXPECT_EQ("mine", other.getEntries(CShaderCache::kVS_1_1).at("v").assembly);
}

// Damaged files: every truncation fails with an exception, sections completed before the
// failure stay merged, and huge stored counts or lengths are refused before allocation.
TEST(ShaderCache, DamagedFilesFailCleanlyAndKeepWhatWasMerged) {
  CFakeCompiler fake;
  CShaderCache written(fake.get());
  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  written.compileVertex("v", {}, assembly, constants, errors, "vs_1_1");
  written.compilePixel("p", {}, assembly, constants, samplers, errors, "ps_1_4");
  written.compilePixel("q", {}, assembly, constants, samplers, errors, "ps_2_0");
  const auto bytes = save(written);

  // The vs_1_1 section ends after: file header (5), section header (9), "v" (5), the entry.
  size_t vsEnd = 0;
  {
    for (size_t n = 0; n < bytes.size(); ++n) {
      CShaderCache partial(fake.get());
      try {
        load(partial, std::vector<uint8_t>(bytes.begin(), bytes.begin() + n));
        ADD_FAILURE() << "a truncation at " << n << " was read as a whole file";
      } catch (const std::exception&) {
      }
      const bool hasVs = !partial.getEntries(CShaderCache::kVS_1_1).empty();
      if (hasVs && !vsEnd) vsEnd = n;
      EXPECT_TRUE(partial.getEntries(CShaderCache::kPS_2_0).empty());
      if (hasVs) {
        EXPECT_EQ(written.getEntries(CShaderCache::kVS_1_1), partial.getEntries(CShaderCache::kVS_1_1));
      }
    }
  }
  EXPECT_GT(vsEnd, 14u);

  // A cache that already holds entries keeps them when a damaged file fails.
  CShaderCache holder(fake.get());
  holder.compileVertex("mine", {}, assembly, constants, errors, "vs_1_1");
  auto damaged = bytes;
  damaged.resize(vsEnd + 12);
  EXPECT_ANY_THROW(load(holder, damaged));
  EXPECT_EQ(2u, holder.getEntries(CShaderCache::kVS_1_1).size());

  // Huge counts and lengths in the first section.
  const size_t countAt = 5 + 5;
  const size_t keyLengthAt = countAt + 4;
  for (size_t at : {countAt, keyLengthAt}) {
    auto huge = bytes;
    huge[at] = huge[at + 1] = huge[at + 2] = huge[at + 3] = 0xff;
    CShaderCache target(fake.get());
    EXPECT_THROW(load(target, huge), std::runtime_error) << at;
    EXPECT_TRUE(target.getEntries(CShaderCache::kVS_1_1).empty());
  }

  // A newer version byte.
  auto newer = bytes;
  newer[4] = 1;
  CShaderCache target(fake.get());
  try {
    load(target, newer);
    ADD_FAILURE() << "a newer file was read";
  } catch (const std::exception& e) {
    EXPECT_STREQ("Version in file greater than max supported version", e.what());
  }
}

// The real HLSL layer: generated-style programs give their constants and sampler names.
TEST(ShaderCache, CompilesThroughTheHlslLayer) {
  CShaderCache cache;
  const std::string pixel =
      "sampler2D unusedA; sampler2D unusedB; sampler2D unusedC;\n"
      "sampler2D diffuseMap : register(s3);\n"
      "float4 tint;\n"
      "float4 main(float2 uv : TEXCOORD0) : COLOR { return tex2D(diffuseMap, uv) * tint; }\n";
  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  ASSERT_EQ(CShaderCache::kCompiled,
            cache.compilePixel(pixel, {{"DIRECT3D", "1"}}, assembly, constants, samplers, errors, "ps_2_0"))
      << errors;
  EXPECT_EQ((std::vector<std::string>{"", "", "", "diffuseMap"}), samplers);
  EXPECT_EQ((TShaderConstants{{"tint", {0, 1}}}), constants);
  EXPECT_NE(std::string::npos, assembly.find("ps_2_0"));

  const std::string vertex =
      "float4x4 modelViewProj;\n"
      "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
      "VOut main(float4 pos : POSITION, float2 uv : TEXCOORD0) {\n"
      "  VOut o; o.pos = mul(modelViewProj, pos); o.uv = uv; return o; }\n";
  constants.clear();
  ASSERT_EQ(CShaderCache::kCompiled, cache.compileVertex(vertex, {}, assembly, constants, errors, "vs_1_1")) << errors;
  EXPECT_EQ((TShaderConstants{{"modelViewProj", {0, 4}}}), constants);

  errors.clear();
  EXPECT_EQ(CShaderCache::kFailed, cache.compilePixel("float4 main() : COLOR { return undefined; }", {}, assembly,
                                                      constants, samplers, errors, "ps_2_0"));
  EXPECT_NE(std::string::npos, errors.find("error X")) << errors;
}

// Inputs that once troubled the reader (fuzz/regression/shader_cache): each fails cleanly and
// the entries cached before stay.
TEST(ShaderCache, RegressionInputsFailCleanly) {
  const std::string dir = SHADER_CACHE_REGRESSION_DIR;
  int replayed = 0;
  for (const char* name : {"truncated_in_first_entry.bin", "huge_entry_count.bin", "huge_source_length.bin"}) {
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "rb");
    ASSERT_NE(nullptr, file) << name;
    std::vector<uint8_t> bytes;
    int c;
    while ((c = std::fgetc(file)) != EOF) bytes.push_back(uint8_t(c));
    std::fclose(file);
    CFakeCompiler fake;
    CShaderCache cache(fake.get());
    std::string assembly, errors;
    TShaderConstants constants;
    cache.compileVertex("mine", {}, assembly, constants, errors, "vs_1_1");
    EXPECT_THROW(load(cache, bytes), std::runtime_error) << name;
    EXPECT_EQ(1u, cache.getEntries(CShaderCache::kVS_1_1).count("mine")) << name;
    ++replayed;
  }
  EXPECT_EQ(3, replayed);
}
