// Device shaders shared by text, made on first use and dropped with the device.
#define NOMINMAX
#include <windows.h>
#include <d3dx9.h>

#include "backend_dx9/resources/device_shaders.h"

#include <stdexcept>
#include <vector>

#include "backend_dx9/device/first_ways.h"
#include "backend_dx9/shader_cache/shader_cache.h"
#include "driver3d/device_made_line.h"
#include "util/log.h"

namespace Driver3D {

// Turns shader texts into Direct3D 9 device shaders and keeps track of who uses them. A shader
// object points to its driver data, which points to a shared shader found by text, which owns the
// device shader. A first use goes down this chain: create the driver data, find or make the shared
// shader, find or assemble the code. Release runs the other way, driver data before shared
// shaders, because the driver data reaches its list through the shared shader. Assembled code
// outlives a release, so remakeReleased can restore the shaders after a device reset without
// assembling.
int CDX9SharedVertexShader::liveCount = 0;
int CDX9SharedPixelShader::liveCount = 0;
int CDX9VertexShaderDrvInfo::liveCount = 0;
int CDX9PixelShaderDrvInfo::liveCount = 0;

namespace {

// Assembles a text (or the file it names); the code, or null with the assembler's message.
ID3DXBuffer* assemble(const std::string& text, bool fromFile, std::string& error) {
  // Both start as null because the tests below read them even when the assembler sets neither.
  ID3DXBuffer* code = nullptr;
  ID3DXBuffer* errors = nullptr;
  const HRESULT hr = fromFile
                         ? D3DXAssembleShaderFromFileA(text.c_str(), nullptr, nullptr, 0, &code, &errors)
                         : D3DXAssembleShader(text.c_str(), UINT(text.size()), nullptr, nullptr, 0, &code, &errors);
  if (errors) {
    // The buffer's size can include the closing zero, which would otherwise become part of the
    // string, so trailing zeros are cut off.
    error.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    while (!error.empty() && error.back() == '\0') error.pop_back();
    errors->Release();
  }
  // Callers take null as the only sign of failure, so code that comes with a failed result is
  // released here.
  if (FAILED(hr) && code) {
    code->Release();
    code = nullptr;
  }
  // The caller owns this reference. findOrAssemble copies the code and releases it.
  return code;
}

// Names of the creation failures that are logged.
const char* creationFailureName(HRESULT hr) {
  switch (hr) {
    case E_OUTOFMEMORY:
      return "E_OUTOFMEMORY";
    case D3DERR_OUTOFVIDEOMEMORY:
      return "D3DERR_OUTOFVIDEOMEMORY";
    case D3DERR_INVALIDCALL:
      return "D3DERR_INVALIDCALL";
    default:
      return nullptr;
  }
}

}  // namespace

CDX9SharedVertexShader::CDX9SharedVertexShader(IDirect3DVertexShader9* shader, CDeviceShaders* driver)
    : shader(shader), driver(driver) {
  ++liveCount;
}

// Drops the reference that came from creating the device shader. Driver data must not use this
// object afterwards.
CDX9SharedVertexShader::~CDX9SharedVertexShader() {
  if (shader) shader->Release();
  --liveCount;
}

CDX9SharedPixelShader::CDX9SharedPixelShader(IDirect3DPixelShader9* shader, CDeviceShaders* driver)
    : shader(shader), driver(driver) {
  ++liveCount;
}

CDX9SharedPixelShader::~CDX9SharedPixelShader() {
  if (shader) shader->Release();
  --liveCount;
}

CDX9VertexShaderDrvInfo::CDX9VertexShaderDrvInfo(CDX9SharedVertexShader* shared) : shared(shared) { ++liveCount; }

// Takes itself out of the driver's list through the stored position. The loops in releaseAll end
// only because of this, and the shared shader must still exist at this point.
CDX9VertexShaderDrvInfo::~CDX9VertexShaderDrvInfo() {
  if (shared && shared->driver) shared->driver->m_vertexInfos.erase(node);
  --liveCount;
}

CDX9PixelShaderDrvInfo::CDX9PixelShaderDrvInfo(CDX9SharedPixelShader* shared) : shared(shared) { ++liveCount; }

// Works as for vertex shaders: node must have been set by createPixelShader before this runs.
CDX9PixelShaderDrvInfo::~CDX9PixelShaderDrvInfo() {
  if (shared && shared->driver) shared->driver->m_pixelInfos.erase(node);
  --liveCount;
}

const std::vector<DWORD>* CDeviceShaders::findOrAssemble(TCodeMap& codes, const std::string& text, bool fromFile,
                                                         bool& assembled, std::string& error) {
  assembled = false;
  // Found by text alone, so fromFile plays no part once code is kept. remakeReleased relies on
  // this when it passes false for every text.
  auto kept = codes.find(text);
  if (kept != codes.end()) return &kept->second;
  ID3DXBuffer* code = assemble(text, fromFile, error);
  // Counts failed attempts too.
  ++m_assemblies;
  if (!code) return nullptr;
  const DWORD* words = static_cast<const DWORD*>(code->GetBufferPointer());
  // A std::map does not move its entries, so the returned pointer stays valid when other texts are
  // added.
  std::vector<DWORD>& stored = codes[text];
  // The size is in bytes: 64 bytes make 16 words.
  stored.assign(words, words + code->GetBufferSize() / sizeof(DWORD));
  code->Release();
  assembled = true;
  return &stored;
}

// Needs a device, which the callers check beforehand. A failure throws before anything enters the
// map, so the next use of the text tries again.
CDX9SharedVertexShader* CDeviceShaders::getSharedVertexShader(const std::string& text, bool fromFile) {
  auto found = m_vertexShaders.find(text);
  if (found != m_vertexShaders.end()) return found->second;
  bool assembled = false;
  std::string error;
  const std::vector<DWORD>* code = findOrAssemble(m_vertexCode, text, fromFile, assembled, error);
  if (!code) throw std::runtime_error("FATAL : Unable to build a vertex shader");
  IDirect3DVertexShader9* shader = nullptr;
  const HRESULT hr = m_host.getD3DDevice()->CreateVertexShader(code->data(), &shader);
  if (FAILED(hr)) {
    // The exception's message is fixed, so the log is the place that tells which shader was
    // refused.
    Util::log("%s", text.c_str());
    throw std::runtime_error("FATAL : Unable to create vertex shader");
  }
  if (assembled && !m_rebuilding)
    Util::log("%svertex shader '%s' (%u characters)", kDeviceObjectMadeLine, madeTextStart(text).c_str(),
              unsigned(text.size()));
  m_host.notify(kEventVertexShaderCreated);
  CDX9SharedVertexShader* shared = new CDX9SharedVertexShader(shader, this);
  m_vertexShaders[text] = shared;
  return shared;
}

// Unlike the vertex version, a shader that fails to assemble or is refused does not throw. An
// empty shared shader is stored under the text, so the failure is not repeated at every draw.
CDX9SharedPixelShader* CDeviceShaders::getSharedPixelShader(const std::string& text, bool fromFile) {
  auto found = m_pixelShaders.find(text);
  if (found != m_pixelShaders.end()) return found->second;
  bool assembled = false;
  std::string error;
  const std::vector<DWORD>* code = findOrAssemble(m_pixelCode, text, fromFile, assembled, error);
  IDirect3DPixelShader9* shader = nullptr;
  if (!code) {
    // No code to make a device shader from: the shared shader stays empty, so blocks using
    // it draw without a pixel shader until the next device loss.
    if (!error.empty()) {
      Util::log("%s", text.c_str());
      Util::log("=============================");
      Util::log("%s", error.c_str());
    }
  } else {
    const HRESULT hr = m_host.getD3DDevice()->CreatePixelShader(code->data(), &shader);
    if (FAILED(hr)) {
      shader = nullptr;
      // Other failure codes have no name here and are not logged.
      if (const char* name = creationFailureName(hr)) Util::log("%s", name);
    }
  }
  // Logged as made unless it came from kept code (made again after a loss) or by the rebuild.
  if ((assembled || !code) && !m_rebuilding)
    Util::log("%spixel shader '%s' (%u characters)", kDeviceObjectMadeLine, madeTextStart(text).c_str(),
              unsigned(text.size()));
  m_host.notify(kEventPixelShaderCreated);
  CDX9SharedPixelShader* shared = new CDX9SharedPixelShader(shader, this);
  m_pixelShaders[text] = shared;
  return shared;
}

// Without a device nothing is made: the object gets its device shader on its first use after open.
void CDeviceShaders::createVertexShader(CVertexShader* shader) {
  // Driver data that is already there makes this a cheap no-op, so getDeviceVertexShader can call
  // it at every use.
  if (!shader || shader->driverInfo || !m_host.getD3DDevice()) return;
  CDX9SharedVertexShader* shared = getSharedVertexShader(shader->text, shader->fromFile);
  CDX9VertexShaderDrvInfo* info = new CDX9VertexShaderDrvInfo(shared);
  info->textHash = shaderTextHash(shader->text);
  // The position must be stored, because the destructor erases the entry through it.
  info->node = m_vertexInfos.insert(m_vertexInfos.end(), info);
  shader->driverInfo = info;
}

IDirect3DVertexShader9* CDeviceShaders::getDeviceVertexShader(CVertexShader* shader) {
  if (!shader) return nullptr;
  createVertexShader(shader);
  const CDX9VertexShaderDrvInfo* info = static_cast<CDX9VertexShaderDrvInfo*>(shader->driverInfo.get());
  // There is no driver data when no device exists, since a failed creation throws instead of
  // returning.
  return info ? info->shared->shader : nullptr;
}

// Searches all entries, because the map is ordered by text and not by device shader. A null shader
// gives "<unknown>".
std::string CDeviceShaders::getVertexShaderText(IDirect3DVertexShader9* shader) const {
  for (const auto& entry : m_vertexShaders)
    if (shader && entry.second->shader == shader) return entry.first;
  return "<unknown>";
}

void CDeviceShaders::createPixelShader(CPixelShader* shader) {
  if (!shader || shader->driverInfo || !m_host.getD3DDevice()) return;
  CDX9SharedPixelShader* shared = getSharedPixelShader(shader->text, shader->fromFile);
  CDX9PixelShaderDrvInfo* info = new CDX9PixelShaderDrvInfo(shared);
  info->textHash = shaderTextHash(shader->text);
  info->node = m_pixelInfos.insert(m_pixelInfos.end(), info);
  shader->driverInfo = info;
}

IDirect3DPixelShader9* CDeviceShaders::getDevicePixelShader(CPixelShader* shader) {
  if (!shader) return nullptr;
  createPixelShader(shader);
  const CDX9PixelShaderDrvInfo* info = static_cast<CDX9PixelShaderDrvInfo*>(shader->driverInfo.get());
  // Null either without driver data or when the shared shader is empty.
  return info ? info->shared->shader : nullptr;
}

void CDeviceShaders::rebuild(const CShaderCache& cache, uint32_t psMajor) {
  if (!m_host.getD3DDevice()) return;
  // One line for the whole rebuild: a line per shader cost more than making the shader.
  const size_t vertexBefore = m_vertexShaders.size(), pixelBefore = m_pixelShaders.size();
  const uint64_t assembliesBefore = m_assemblies;
  m_rebuilding = true;
  try {
    // The cache holds assembly text, not file names, hence false. Texts that already have a shared
    // shader cost only a lookup.
    for (const auto& entry : cache.getEntries(CShaderCache::kVS_1_1))
      getSharedVertexShader(entry.second.assembly, false);
    for (const auto& entry : cache.getEntries(CShaderCache::kPS_1_4))
      getSharedPixelShader(entry.second.assembly, false);
    // With psMajor 1 the ps_2_0 entries are skipped.
    if (psMajor >= 2)
      for (const auto& entry : cache.getEntries(CShaderCache::kPS_2_0))
        getSharedPixelShader(entry.second.assembly, false);
  } catch (...) {
    // A vertex shader that fails throws out of the loop. Were the flag left set, shaders made
    // later would no longer be logged.
    m_rebuilding = false;
    throw;
  }
  m_rebuilding = false;
  // Only new shared shaders count: 10 before and 14 after give 4, and entries with equal text
  // count once.
  const size_t vertex = m_vertexShaders.size() - vertexBefore, pixel = m_pixelShaders.size() - pixelBefore;
  if (vertex + pixel > 0)
    Util::log("%s%u vertex and %u pixel shaders of the shader cache (%u of them assembled)", kDeviceObjectMadeLine,
              unsigned(vertex), unsigned(pixel), unsigned(m_assemblies - assembliesBefore));
}

void CDeviceShaders::releaseAll() {
  while (!m_vertexInfos.empty()) delete m_vertexInfos.front();
  while (!m_pixelInfos.empty()) delete m_pixelInfos.front();
  // The device must stop using the shaders before their references are dropped.
  if (IDirect3DDevice9* device = m_host.getD3DDevice()) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
  }
  // A release that finds nothing keeps the earlier lists, so two releases in a row still leave the
  // texts for remakeReleased.
  if (!m_vertexShaders.empty() || !m_pixelShaders.empty()) {
    m_releasedVertex.clear();
    m_releasedPixel.clear();
  }
  for (auto& entry : m_vertexShaders) {
    m_releasedVertex.push_back(entry.first);
    delete entry.second;
  }
  m_vertexShaders.clear();
  for (auto& entry : m_pixelShaders) {
    m_releasedPixel.push_back(entry.first);
    delete entry.second;
  }
  m_pixelShaders.clear();
}

void CDeviceShaders::remakeReleased(size_t& vertex, size_t& pixel) {
  // Without a device the lists stay as they are for a later call.
  if (!m_host.getD3DDevice()) return;
  for (const std::string& text : m_releasedVertex) {
    // Also skips a text whose shader was already made again by a use since the reset.
    if (!m_vertexCode.count(text) || m_vertexShaders.count(text)) continue;
    try {
      getSharedVertexShader(text, false);
      ++vertex;
    } catch (const std::exception&) {
      // The device refused it now: its next use tries again and reports.
    }
  }
  for (const std::string& text : m_releasedPixel) {
    if (!m_pixelCode.count(text) || m_pixelShaders.count(text)) continue;
    getSharedPixelShader(text, false);
    ++pixel;
  }
  // The lists are used up, so a second call makes nothing until another release fills them.
  m_releasedVertex.clear();
  m_releasedPixel.clear();
}

}  // namespace Driver3D
