// Device vertex and pixel shaders: a shader object of the program (assembly text or a file
// name) becomes a device shader on first use; objects with the same text share one device
// shader; every device shader goes when the device is lost, and the objects, which observe
// their driver data, get new ones on their next use. The assembled code of each text is kept
// for the life of this object (it does not depend on the device): a shader made again after a
// loss is only created, neither assembled nor logged again. Platform world only.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include <list>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "backend_dx9/resources/resource_host.h"
#include "driver3d/shader.h"

namespace Driver3D {

class CDeviceShaders;
class CShaderCache;

class CDX9SharedVertexShader {
 public:
  CDX9SharedVertexShader(IDirect3DVertexShader9* shader, CDeviceShaders* driver);
  ~CDX9SharedVertexShader();
  CDX9SharedVertexShader(const CDX9SharedVertexShader&) = delete;
  CDX9SharedVertexShader& operator=(const CDX9SharedVertexShader&) = delete;

  IDirect3DVertexShader9* shader;
  CDeviceShaders* driver;
  static int liveCount;
};

class CDX9SharedPixelShader {
 public:
  CDX9SharedPixelShader(IDirect3DPixelShader9* shader, CDeviceShaders* driver);
  ~CDX9SharedPixelShader();
  CDX9SharedPixelShader(const CDX9SharedPixelShader&) = delete;
  CDX9SharedPixelShader& operator=(const CDX9SharedPixelShader&) = delete;

  IDirect3DPixelShader9* shader;  // null when the device refused the shader
  CDeviceShaders* driver;
  static int liveCount;
};

// The driver data of one vertex shader object.
class CDX9VertexShaderDrvInfo : public CVertexShaderDrvInfo {
 public:
  explicit CDX9VertexShaderDrvInfo(CDX9SharedVertexShader* shared);
  ~CDX9VertexShaderDrvInfo() override;

  CDX9SharedVertexShader* shared;
  uint64_t textHash = 0;  // of the object's text (first_ways.h)
  std::list<CDX9VertexShaderDrvInfo*>::iterator node;
  static int liveCount;
};

// The driver data of one pixel shader object.
class CDX9PixelShaderDrvInfo : public CPixelShaderDrvInfo {
 public:
  explicit CDX9PixelShaderDrvInfo(CDX9SharedPixelShader* shared);
  ~CDX9PixelShaderDrvInfo() override;

  CDX9SharedPixelShader* shared;
  uint64_t textHash = 0;  // of the object's text (first_ways.h)
  std::list<CDX9PixelShaderDrvInfo*>::iterator node;
  static int liveCount;
};

class CDeviceShaders {
 public:
  explicit CDeviceShaders(IResourceHost& host) : m_host(host) {}
  ~CDeviceShaders() { releaseAll(); }
  CDeviceShaders(const CDeviceShaders&) = delete;
  CDeviceShaders& operator=(const CDeviceShaders&) = delete;

  // Gives the object its driver data (and the shared device shader) when it has none and a
  // device exists. Throws std::runtime_error "FATAL : Unable to build a vertex shader" /
  // "FATAL : Unable to create vertex shader".
  void createVertexShader(CVertexShader* shader);
  // The device shader of an object (created when needed): what setVertexShader makes pending.
  IDirect3DVertexShader9* getDeviceVertexShader(CVertexShader* shader);
  // The text of a device vertex shader, "<unknown>" when none matches (debug log).
  std::string getVertexShaderText(IDirect3DVertexShader9* shader) const;

  // Gives the object its driver data (and the shared device shader) when it has none and a
  // device exists.
  void createPixelShader(CPixelShader* shader);
  // The device shader of an object, created when needed; null when it has none.
  IDirect3DPixelShader9* getDevicePixelShader(CPixelShader* shader);

  // The shared shaders of every cached HLSL program: vs_1_1, ps_1_4 and, from pixel shader
  // version 2 on, ps_2_0; one log line for all of them.
  void rebuild(const CShaderCache& cache, uint32_t psMajor);

  // Device loss and close: every driver object and shared shader goes; the device's shaders
  // are unset (the driver forgets its pending and bound vertex shader). The texts of the shared
  // shaders that went are remembered for remakeReleased.
  void releaseAll();
  // After a reset: the shared shaders the last release took, made again from their kept code
  // (neither assembled nor logged; a text without kept code waits for its next use). Adds the
  // numbers made to vertex and pixel.
  void remakeReleased(size_t& vertex, size_t& pixel);

  size_t getSharedVertexShaderCount() const { return m_vertexShaders.size(); }
  size_t getSharedPixelShaderCount() const { return m_pixelShaders.size(); }

  CDX9SharedVertexShader* getSharedVertexShader(const std::string& text, bool fromFile);
  CDX9SharedPixelShader* getSharedPixelShader(const std::string& text, bool fromFile);

  // Texts assembled so far (each at most once while its code is kept; a text that fails is
  // tried again at its next use).
  uint64_t getAssemblyCount() const { return m_assemblies; }

 private:
  using TCodeMap = std::map<std::string, std::vector<DWORD>>;
  // The kept code of a text, else its code assembled now and kept (assembled set); null when
  // it does not assemble (the assembler's message in error).
  const std::vector<DWORD>* findOrAssemble(TCodeMap& codes, const std::string& text, bool fromFile, bool& assembled,
                                           std::string& error);

  friend class CDX9VertexShaderDrvInfo;
  friend class CDX9PixelShaderDrvInfo;

  IResourceHost& m_host;
  std::list<CDX9VertexShaderDrvInfo*> m_vertexInfos;
  std::list<CDX9PixelShaderDrvInfo*> m_pixelInfos;
  std::map<std::string, CDX9SharedVertexShader*> m_vertexShaders;
  std::map<std::string, CDX9SharedPixelShader*> m_pixelShaders;
  TCodeMap m_vertexCode, m_pixelCode;
  std::vector<std::string> m_releasedVertex, m_releasedPixel;  // texts of the last release
  uint64_t m_assemblies = 0;
  bool m_rebuilding = false;  // the rebuild logs one line for all its shaders
};

}  // namespace Driver3D
