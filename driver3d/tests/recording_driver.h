// A test double of the driver interface: every operation the program-side
// code calls is appended to a trace as text, device buffers keep what was
// written into them, render targets are plain objects with a size, and the
// view state (matrices, scissor, depth range) is stored so it can be restored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "driver3d/util3d.h"

namespace Driver3DTest {

using namespace Driver3D;

class CRecordingDriver;

class CFakeVertexBuffer : public IVertexBuffer {
 public:
  CFakeVertexBuffer(CRecordingDriver& driver, int id, TVertexFormat format, uint32_t count, uint32_t usage);
  ~CFakeVertexBuffer() override;
  TVertexFormat getVertexFormat() const override { return format; }
  uint32_t getNumTexCoordSets() const override { return Driver3D::getNumTexCoordSets(format); }
  uint32_t getNumVertices() const override { return count; }
  uint32_t getVertexSize() const override { return Driver3D::getVertexSize(format); }
  int32_t getElementOffset(uint32_t element) const override { return getVertexElementOffset(element, format); }
  void* lockDynamic(uint32_t n) override;
  void* lock(uint32_t mode) override;
  void unlock() override;
  bool isLocked() const override { return locked; }
  void* getLockedData() const override { return lockedData; }
  bool testAndClearLost(bool) override { return false; }

  // The floats of the last dynamic lock, as written when it was unlocked.
  std::vector<float> lastFloats() const;

  CRecordingDriver& driver;
  int id;
  TVertexFormat format;
  uint32_t count;
  uint32_t usage;
  std::vector<uint8_t> storage;  // the buffer's own contents (lock)
  std::vector<uint8_t> stream;   // room of the last lockDynamic
  bool locked = false;
  void* lockedData = nullptr;
};

class CFakeIndexBuffer : public IIndexBuffer {
 public:
  CFakeIndexBuffer(CRecordingDriver& driver, int id, uint32_t count, uint32_t usage);
  ~CFakeIndexBuffer() override;
  uint32_t getNumIndices() const override { return count; }
  uint16_t* lockDynamic(uint32_t n) override;
  uint16_t* lock(uint32_t mode) override;
  void unlock() override;
  bool testAndClearLost(bool) override { return false; }

  CRecordingDriver& driver;
  int id;
  uint32_t count;
  uint32_t usage;
  std::vector<uint16_t> storage;
  std::vector<uint16_t> stream;
  bool locked = false;
};

class CFakeRenderTarget2D : public CTexture2DRenderable {
 public:
  CFakeRenderTarget2D(uint32_t type, uint32_t width, uint32_t height) : type(type), width(width), height(height) {
    ++alive;
  }
  uint32_t getBufferType() const override { return type; }
  const std::string& getName() override { return name; }
  uint32_t getWidth() const override { return width; }
  uint32_t getHeight() const override { return height; }
  void setSize(uint32_t w, uint32_t h) override {
    width = w;
    height = h;
    ++resizes;
  }
  ~CFakeRenderTarget2D() override { --alive; }
  static int alive;  // objects not yet destroyed

  uint32_t type, width, height;
  int resizes = 0;
  std::string name;
};

class CFakeRenderTargetCube : public CTextureCubicRenderable {
 public:
  CFakeRenderTargetCube(uint32_t type, uint32_t size) : type(type), size(size) {}
  uint32_t getBufferType() const override { return type; }
  const std::string& getName() override { return name; }
  uint32_t getSize() const override { return size; }
  void setSize(uint32_t s) override { size = s; }

  uint32_t type, size;
  std::string name;
};

class CRecordingDriver : public IDriver {
 public:
  CRecordingDriver();
  ~CRecordingDriver() override;

  // The trace, and its calls whose text starts with prefix.
  std::vector<std::string> calls;
  std::vector<std::string> callsStartingWith(const std::string& prefix) const;
  void record(const std::string& call) { calls.push_back(call); }

  TDriverCaps caps;
  bool refuseRenderTargets = false;
  bool refuseVertexBuffers = false;
  int nextId = 1;
  int liveVertexBuffers = 0;
  int liveIndexBuffers = 0;
  std::vector<CFakeVertexBuffer*> vertexBuffers;  // every buffer made, in order (dangling once deleted)
  CUtil3D util3D;
  CRenderStates lastStates;                // copy of the last block applied
  std::vector<CRenderStates> drawnStates;  // the block each draw drew with, in order

  // View state.
  Util::CMatrix4 projection;
  Util::CMatrix34 view;
  Util::CMatrix34 world;
  float scissor[4] = {0, 0, 1, 1};
  float depthRange[2] = {0, 1};

  CUtil3D& getUtil3D() override { return util3D; }
  void getDisplayModes(std::vector<TDisplayMode>& modes) override { modes.clear(); }
  void getMultisampleTypes(const TDisplayMode&, std::vector<uint32_t>& types) override { types.clear(); }
  void open(const TDisplayMode&, const std::string&, bool, uint32_t) override { record("open"); }
  void setDisplayMode(const TDisplayMode&) override {}
  void close() override { record("close"); }
  TDisplayMode getDisplayMode() override { return TDisplayMode(); }
  bool isFullscreen() override { return false; }
  uint32_t getAvailableTextureMemory() override { return 0; }
  uint32_t getBackBufferWidth() override { return 640; }
  uint32_t getBackBufferHeight() override { return 480; }
  bool grabBackBuffer(Util::CBitmap&) override { return false; }
  CDrvWnd* getWindow() override { return nullptr; }
  void getWindowState(TWindowState& state) override { state = TWindowState(); }
  void enableStatistics(bool) override {}
  void getStatistics(TDriverStats& stats) override { stats = TDriverStats(); }
  int32_t checkDevice() override { return kDeviceOk; }
  void resetDevice() override {}
  void beginScene() override { record("beginScene"); }
  void endScene() override { record("endScene"); }
  bool isSceneEnded() override { return true; }
  void clear(uint32_t, const uint32_t*, float, uint32_t) override { record("clear"); }
  void present() override { record("present"); }
  uint64_t getFrameCount() override { return 0; }
  bool processMessages(bool) override { return true; }
  void setScissorRect(float x, float y, float w, float h) override;
  void getScissorRect(float& x, float& y, float& w, float& h) override;
  void setDepthRange(float minZ, float maxZ) override;
  void getDepthRange(float& minZ, float& maxZ) override;
  uint32_t getMaxClipPlanes() override { return 6; }
  void setClipPlane(uint32_t, float, float, float, float) override {}
  void getClipPlane(uint32_t, float& a, float& b, float& c, float& d) override { a = b = c = d = 0; }
  void enableClipPlane(uint32_t, bool) override {}
  bool isClipPlaneEnabled(uint32_t) override { return false; }
  void setRenderTarget(CTexture* color, CTexture* depth, uint32_t face) override;
  void getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t*, bool*, uint32_t) override {
    color = depth = nullptr;
  }
  void setRenderTargets(const CRenderTargets&) override { record("setRenderTargets"); }
  void getRenderTargets(CRenderTargets&) override {}
  uint32_t getNumTextureStages() override { return 8; }
  uint32_t reserved40() override { return 0; }
  const TDriverCaps& getCaps() override { return caps; }
  void getDisplayModesA8R8G8B8(std::vector<TDisplayMode>& modes) override { modes.clear(); }
  IVertexBuffer* createVertexBuffer(TVertexFormat format, uint32_t count, uint32_t usage) override;
  IIndexBuffer* createIndexBuffer(uint32_t count, uint32_t usage) override;
  void setRenderStates(const CRenderStates& states) override;
  void setVertexBuffer(IVertexBuffer* buffer) override;
  void setVertexShader(CVertexShader* shader) override;
  void uploadTexture(CTexture*) override { record("uploadTexture"); }
  void createPixelShader(CPixelShader*) override { record("createPixelShader"); }
  void createVertexShader(CVertexShader*) override { record("createVertexShader"); }
  void setVertexShaderConstant(uint32_t, const float*) override {}
  void setVertexShaderConstant4f(uint32_t, float, float, float, float) override {}
  void setVertexShaderConstantModelViewProj(uint32_t) override {}
  void setVertexShaderConstantModelView(uint32_t) override {}
  void setVertexShaderConstantWorld(uint32_t) override {}
  void setFog(const TFogParams&) override {}
  void getFog(TFogParams& fog) override { fog = TFogParams(); }
  void enableFog(bool) override {}
  bool isFogEnabled() override { return false; }
  void setFogColor(uint32_t) override {}
  void drawTriangles(uint32_t first, uint32_t count) override { recordDraw("drawTriangles", first, count); }
  void drawTriangleStrip(uint32_t first, uint32_t count) override { recordDraw("drawTriangleStrip", first, count); }
  void drawLines(uint32_t first, uint32_t count) override { recordDraw("drawLines", first, count); }
  void drawQuads(uint32_t first, uint32_t count) override { recordDraw("drawQuads", first, count); }
  void drawPoints(uint32_t first, uint32_t count) override { recordDraw("drawPoints", first, count); }
  void drawIndexedTriangles(IIndexBuffer*, uint32_t, uint32_t, uint32_t) override { record("drawIndexedTriangles"); }
  void drawIndexedTriangleStrip(IIndexBuffer*, uint32_t, uint32_t, uint32_t) override {
    record("drawIndexedTriangleStrip");
  }
  bool setWorldMatrix(const Util::CMatrix34& matrix) override;
  void setViewMatrix(const Util::CMatrix34& matrix) override;
  void setProjectionMatrix(const Util::CMatrix4& matrix) override;
  void setPerspective(float, float, float, float) override { record("setPerspective"); }
  void setInfinitePerspective(float, float, float, float) override { record("setInfinitePerspective"); }
  void setOrtho(float width, float height, bool flipY) override;
  void getWorldMatrix(Util::CMatrix34& matrix) override { matrix = world; }
  void getViewMatrix(Util::CMatrix34& matrix) override { matrix = view; }
  Util::CMatrix34 getModelViewMatrix() override { return view; }
  void getModelViewProjMatrix(Util::CMatrix4& matrix) override { matrix = projection; }
  void getModelViewMatrix4(Util::CMatrix4& matrix) override { matrix = projection; }
  void getProjectionMatrix(Util::CMatrix4& matrix) override { matrix = projection; }
  void getWorldMatrix4(Util::CMatrix4& matrix) override { matrix = projection; }
  void projectPoint(const Util::CVector& in, Util::CVector& out) override { out = in; }
  void projectPoints(Util::CVector* out, const Util::CVector* in, uint32_t count) override {
    for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
  }
  CTexture2DRenderable* createRenderTarget2D(uint32_t type, uint32_t width, uint32_t height,
                                             const std::string& name) override;
  CTextureCubicRenderable* createRenderTargetCube(uint32_t type, uint32_t size, const std::string& name) override;
  void createStreamedBuffers() override {}
  void setBumpEnvMatrix(uint32_t, float, float, float, float) override {}
  void setPixelShaderConstant(uint32_t reg, float x, float y, float z, float w) override;
  void showStencilBuffer() override {}
  void setCullInverted(bool) override {}
  bool isCullInverted() override { return false; }
  void resetRenderStates() override {}
  void copyRenderTarget(CTexture*, CTexture*, uint32_t, const TRect*, const TRect*, uint32_t, uint32_t) override {}
  // Recorded with each end named: the back buffer (null) or a target.
  void copyRenderTargetRects(CTexture* from, CTexture* to, uint32_t, const TRect*, const TRect*, uint32_t,
                             uint32_t) override {
    record(std::string("copyRenderTargetRects(") + (from ? "target" : "back") + "," + (to ? "target" : "back") + ")");
  }
  IFont* createFont(const std::string&, uint32_t, uint32_t) override { return nullptr; }
  bool compileVertexShader(const std::string&, const std::vector<TShaderMacro>&, CVertexShader&, TShaderConstants&,
                           std::string&, const std::string&) override {
    return false;
  }
  bool compilePixelShader(const std::string&, const std::vector<TShaderMacro>&, std::string&, TShaderConstants&,
                          std::vector<std::string>&, std::string&, const std::string&) override {
    return false;
  }
  bool compilePixelShaderObject(const std::string&, const std::vector<TShaderMacro>&, Util::CSmartPtr<CPixelShader>&,
                                TShaderConstants&, std::vector<std::string>&, std::string&,
                                const std::string&) override {
    return false;
  }
  void serializeShaderCache(Util::IMStream&) override {}
  void rebuildShaders() override {}
  IOcclusionQuery* createOcclusionQuery() override { return nullptr; }
  void deleteOcclusionQuery(IOcclusionQuery*) override {}
  void addEventListener(IDrvEventListener*) override {}
  void removeEventListener(IDrvEventListener*) override {}
  bool hasEventListener(IDrvEventListener*) override { return false; }
  void registerMemoryFile(const std::string&, const std::vector<uint8_t>*) override {}
  void getMemoryFileNames(std::vector<std::string>&) override {}
  void getOpenedFileNames(std::vector<std::string>&) override {}

 private:
  void recordDraw(const char* name, uint32_t first, uint32_t count);
};

// The name a buffer has in the trace ("vb3", "ib4", "null").
std::string bufferName(const IVertexBuffer* buffer);

}  // namespace Driver3DTest
