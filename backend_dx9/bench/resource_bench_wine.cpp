// Benchmarks of the backend's resource half on the Wine device, run by hand:
//   tests/wine_run.sh <build>/wineprefix <build>/bin resource_bench_wine.exe
// Prints BENCH lines: a cached compilePixelShader lookup among 500 cached programs, the
// rebuild of the device shaders of 500 cached programs (the start-up cost with a warm cache),
// and the upload of a 1024 x 1024 A8R8G8B8 texture against memcpy of the same bytes.
#define NOMINMAX
#include <windows.h>
#include <d3d9.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hlsl/hlsl_assemble_check.h"
#include "backend_dx9/tests/resource_test_host.h"
#include "driver3d/texture_kinds.h"

using namespace Driver3D;
using Clock = std::chrono::steady_clock;

namespace {

const int kPrograms = 500;
const int kRounds = 7;

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A generated-style pixel program; `i` makes each text distinct.
std::string pixelProgram(int i) {
  return Util::format(
      "sampler2D diffuseMap;\nsampler2D detailMap;\nfloat4 tint;\nfloat4 fogColor;\n"
      "struct PIn { float2 uv0 : TEXCOORD0; float2 uv1 : TEXCOORD1; float4 diffuse : COLOR0; };\n"
      "float4 main(PIn i) : COLOR {\n"
      "  float4 base = tex2D(diffuseMap, i.uv0) * i.diffuse;\n"
      "  float4 detail = tex2D(detailMap, i.uv1);\n"
      "  float4 c = base * detail * tint + float4(%d.0 / 1000.0, 0, 0, 0);\n"
      "  return lerp(c, fogColor, 0.25);\n}\n",
      i);
}

}  // namespace

int main() {
  Hlsl::installD3DXAssemblyCheck();
  WineCheck::CResourceTestHost host;
  if (!host.open(64, 64)) return 1;
  CDX9Resources res(host);

  // Fill the cache.
  std::vector<std::string> sources;
  std::string assembly, errors;
  TShaderConstants constants;
  std::vector<std::string> samplers;
  const auto compileStart = Clock::now();
  for (int i = 0; i < kPrograms; ++i) {
    sources.push_back(pixelProgram(i));
    if (!res.compilePixelShader(sources.back(), {}, assembly, constants, samplers, errors, "ps_2_0")) {
      std::printf("compile failed: %s\n", errors.c_str());
      return 1;
    }
  }
  std::printf("BENCH hlsl_compile_500_programs %.0f ms\n", secondsSince(compileStart) * 1000.0);

  // Cached lookups: every program in turn, many passes per round.
  std::vector<double> lookup;
  for (int round = 0; round < kRounds; ++round) {
    const int passes = 20;
    const auto start = Clock::now();
    for (int pass = 0; pass < passes; ++pass)
      for (const std::string& source : sources)
        res.compilePixelShader(source, {}, assembly, constants, samplers, errors, "ps_2_0");
    lookup.push_back(secondsSince(start) * 1e6 / (passes * kPrograms));
  }
  std::printf("BENCH cached_compile_pixel_shader_lookup %.3f us\n", median(lookup));

  // Rebuild after a device loss: every cached program's device shader.
  std::vector<double> rebuild;
  for (int round = 0; round < kRounds; ++round) {
    res.onDeviceLost();
    const auto start = Clock::now();
    res.rebuildShaders();
    rebuild.push_back(secondsSince(start) * 1000.0);
  }
  std::printf("BENCH rebuild_shaders_500_programs %.1f ms\n", median(rebuild));

  // Texture upload of 1024 x 1024 A8R8G8B8 (4 MB) against memcpy of the same bytes.
  const uint32_t side = 1024;
  const double megabytes = side * side * 4 / (1024.0 * 1024.0);
  std::vector<double> upload, copy, lockCopy;
  std::vector<uint8_t> destination(side * side * 4);
  for (int round = 0; round < kRounds; ++round) {
    CTexture2DBitmap* texture = new CTexture2DBitmap;
    texture->addRef();
    texture->bitmap.create(side, side, Util::CBitmap::FORMAT_RGBA);
    texture->bitmap.fill(0, 0x80402010u + round);
    texture->mipmaps = false;
    texture->compressible = false;
    const std::vector<uint8_t>& source = texture->bitmap.getLevel(0).bytes;
    auto start = Clock::now();
    std::memcpy(destination.data(), source.data(), source.size());
    copy.push_back(megabytes / secondsSince(start));

    start = Clock::now();
    res.textures.upload(texture);
    upload.push_back(megabytes / secondsSince(start));
    texture->release();
  }
  const double uploadRate = median(upload), copyRate = median(copy);
  std::printf("BENCH texture_upload_1024x1024_argb %.0f MB/s\n", uploadRate);
  std::printf("BENCH memcpy_4mb %.0f MB/s\n", copyRate);
  std::printf("BENCH texture_upload_to_memcpy_ratio %.2f ratio\n", uploadRate / copyRate);

  // The copy alone: lock, rows at the pitch, unlock on a texture that exists already.
  IDirect3DTexture9* existing = nullptr;
  host.dev.device->CreateTexture(side, side, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &existing, nullptr);
  for (int round = 0; existing && round < kRounds; ++round) {
    const auto start = Clock::now();
    D3DLOCKED_RECT locked;
    if (FAILED(existing->LockRect(0, &locked, nullptr, 0))) break;
    copyRows(locked.pBits, size_t(locked.Pitch), destination.data(), side * 4, side);
    existing->UnlockRect(0);
    lockCopy.push_back(megabytes / secondsSince(start));
  }
  if (existing) existing->Release();
  if (!lockCopy.empty()) {
    std::printf("BENCH texture_lock_copy_1024x1024_argb %.0f MB/s\n", median(lockCopy));
    std::printf("BENCH texture_lock_copy_to_memcpy_ratio %.2f ratio\n", median(lockCopy) / copyRate);
  }
  res.close();
  return 0;
}
