// Fuzz target of the HLSL compiler layer: the first byte picks the profile, the rest is the
// source. Any input must give a program or an error in the platform compiler's form.
#include "hlsl/hlsl_compiler.h"

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const profiles[] = {"vs_1_1", "ps_2_0", "ps_1_4"};
  const char* profile = profiles[data[0] % 3];
  const std::string source(reinterpret_cast<const char*>(data + 1), size - 1);
  Driver3D::Hlsl::TCompiledShader shader;
  std::string error;
  if (!Driver3D::Hlsl::compile(source, Driver3D::Hlsl::defaultMacros(profile), "main", profile, shader, error)) {
    static const std::regex form(R"(^memory\(\d+,\d+\): error X\d{4}: )");
    if (!std::regex_search(error, form) || error.find("internal error") != std::string::npos) std::abort();
  }
  return 0;
}
