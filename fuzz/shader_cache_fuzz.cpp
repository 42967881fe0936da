// Fuzz target: the shader-cache file reader on arbitrary bytes. Every input must either load
// or throw; nothing may read out of bounds or allocate beyond the input's size.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "backend_dx9/shader_cache/shader_cache.h"
#include "util/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Driver3D::CShaderCache cache([](const std::string&, const std::vector<Driver3D::TShaderMacro>&, const std::string&,
                                  Driver3D::TShaderCacheEntry&, std::string&) { return false; });
  std::vector<uint8_t> bytes(data, data + size);
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  try {
    cache.serial(stream);
  } catch (const std::exception&) {
  }
  return 0;
}

// Seeds: cache files written by the cache's own writer (empty, and with entries in every
// section), so that fuzzing starts from well-formed files.
#include <fstream>
#include <string>

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  for (int entries = 0; entries < 3; ++entries) {
    Driver3D::CShaderCache cache([](const std::string& source, const std::vector<Driver3D::TShaderMacro>&,
                                    const std::string& profile, Driver3D::TShaderCacheEntry& out, std::string&) {
      out.assembly = profile + "\nmov oC0, c0\n";
      out.constants["tint"] = {0, 1};
      if (profile != "vs_1_1") out.samplers = {"", source};
      return true;
    });
    std::string assembly, errors;
    Driver3D::TShaderConstants constants;
    std::vector<std::string> samplers;
    for (int i = 0; i < entries; ++i) {
      const std::string source = "program " + std::to_string(i);
      cache.compileVertex(source, {}, assembly, constants, errors, "vs_1_1");
      cache.compilePixel(source, {}, assembly, constants, samplers, errors, "ps_1_4");
      cache.compilePixel(source, {}, assembly, constants, samplers, errors, "ps_2_0");
    }
    Util::CMemoryStream out(true);
    cache.serial(out);
    std::ofstream file(std::string(directory) + "/cache_" + std::to_string(entries) + ".bin", std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.getBuffer().data()), std::streamsize(out.getBuffer().size()));
  }
}
