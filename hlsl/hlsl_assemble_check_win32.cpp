/*
 * Assembles generated shader text with D3DX only to learn whether it is accepted, and registers
 * that test with the compiler layer.
 */
#define NOMINMAX
#include <d3dx9.h>

#include "hlsl/hlsl_assemble_check.h"
#include "hlsl/hlsl_compiler.h"

namespace Driver3D {
namespace Hlsl {
namespace {

bool assembleWithD3DX(const std::string& assembly, std::string& error) {
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = D3DXAssembleShader(assembly.c_str(), UINT(assembly.size()), nullptr, nullptr, 0, &code, &errors);
  if (errors) {
    // The buffer's size can include the terminator, so trailing zeros are trimmed next.
    error.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    while (!error.empty() && error.back() == '\0') error.pop_back();
    errors->Release();
  }
  // Only the verdict matters; the assembled code is dropped.
  if (code) code->Release();
  if (FAILED(hr) && error.empty()) error = "D3DXAssembleShader failed";
  return SUCCEEDED(hr);
}

}  // namespace

void installD3DXAssemblyCheck() { setAssemblyCheck(&assembleWithD3DX); }

}  // namespace Hlsl
}  // namespace Driver3D
