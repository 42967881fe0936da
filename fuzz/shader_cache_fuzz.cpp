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
