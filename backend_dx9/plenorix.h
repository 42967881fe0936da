// The Direct3D 9 driver: one object behind the driver interface. It owns the
// window, the device and everything made on it, caches every state it sends
// so that unchanged states cost a comparison, and carries its objects through
// device loss and reset. Platform world only (d3d9.h).
//
// The class is built in two halves that meet at a narrow seam:
// - the device half (device/): exports, window, device life cycle,
//   render-state cache, transforms, buffers, draws, fonts and queries;
// - the resource half (resources/, reached through
//   plenorix_resources_win32.cpp): vertex and pixel shaders, HLSL compilation
//   and the shader cache, device textures and the texture cache,
//   render-target textures, render-target binding and back-buffer access.
// The device half calls the resource half only through the hooks declared in
// the "resource half" block below; the resource half reads and writes the
// device half's members named there (device, present parameters, sampler
// cache, pending/bound vertex shader, streams-dirty flag, listeners).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>
#include <d3dx9.h>

#include <cstdint>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "backend_dx9/device/drawn_pipelines.h"
#include "backend_dx9/device/first_draws.h"
#include "backend_dx9/device/first_ways.h"
#include "backend_dx9/device/plenorix_objects.h"
#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "driver3d/shader.h"
#include "driver3d/util3d.h"
#include "util/matrix.h"

namespace Driver3D {

class CDX9Resources;

// The driver's window record; its address stays valid for the driver's life.
class CDrvWndWin : public CDrvWnd {};

class CPlenorix : public IDriver {
 public:
  static const uint32_t kMaxStages = 8;
  static const uint32_t kMaxSamplers = 16;
  static const uint32_t kMaxStreams = 16;
  static const uint32_t kMaxClipPlanes = 6;
  static const uint32_t kMaxRenderTargets = 4;
  static const uint32_t kQuadBatch = 10000;  // quads per device draw
  static const uint32_t kUnknownState = 0xFFFFFFFFu;

  // Test seam: when set, every device the driver creates is handed to the
  // hook, which returns the device the driver then uses (for example a
  // forwarding wrapper holding the real one). Null in the program.
  typedef IDirect3DDevice9* (*TDeviceHook)(IDirect3DDevice9* created);
  static TDeviceHook s_deviceHook;
  // Test seam: false makes a reset leave what it dropped to the draws that next need it, as
  // without the redraw (benches compare both). True in the program.
  static bool s_redrawAfterReset;
  // Test seam: the clock the lock times of the statistics are read from (the performance
  // counter in the program).
  typedef int64_t (*TClock)();
  static TClock s_lockClock;

  CPlenorix();
  ~CPlenorix() override;
  CPlenorix(const CPlenorix&) = delete;
  CPlenorix& operator=(const CPlenorix&) = delete;

  // Creates the Direct3D object; throws "Unable to create D3D interface !".
  void createDirect3D();
  void releaseDirect3D();

  // ---- IDriver, in slot order
  CUtil3D& getUtil3D() override { return m_util3D; }
  void getDisplayModes(std::vector<TDisplayMode>& modes) override;
  void getMultisampleTypes(const TDisplayMode& mode, std::vector<uint32_t>& types) override;
  void open(const TDisplayMode& mode, const std::string& title, bool showWindow, uint32_t textureCacheBudget) override;
  void setDisplayMode(const TDisplayMode& mode) override;
  void close() override;
  TDisplayMode getDisplayMode() override { return m_mode; }
  bool isFullscreen() override { return m_mode.fullscreen; }
  uint32_t getAvailableTextureMemory() override;
  uint32_t getBackBufferWidth() override;               // resource half
  uint32_t getBackBufferHeight() override;              // resource half
  bool grabBackBuffer(Util::CBitmap& bitmap) override;  // resource half
  CDrvWnd* getWindow() override { return &m_window; }
  void getWindowState(TWindowState& state) override { state = m_windowState; }
  void enableStatistics(bool enabled) override;
  void getStatistics(TDriverStats& stats) override { stats = m_stats; }
  int32_t checkDevice() override;
  void resetDevice() override;
  void beginScene() override;
  void endScene() override;
  bool isSceneEnded() override { return m_sceneEnded; }
  void clear(uint32_t flags, const uint32_t* color, float depth, uint32_t stencil) override;
  void present() override;
  uint64_t getFrameCount() override { return m_frameCount; }
  bool processMessages(bool waitWhileInactive) override;

  void setScissorRect(float x, float y, float width, float height) override;
  void getScissorRect(float& x, float& y, float& width, float& height) override;
  void setDepthRange(float minZ, float maxZ) override;
  void getDepthRange(float& minZ, float& maxZ) override;
  uint32_t getMaxClipPlanes() override { return m_numClipPlanes; }
  void setClipPlane(uint32_t index, float a, float b, float c, float d) override;
  void getClipPlane(uint32_t index, float& a, float& b, float& c, float& d) override;
  void enableClipPlane(uint32_t index, bool enabled) override;
  bool isClipPlaneEnabled(uint32_t index) override;

  void setRenderTarget(CTexture* color, CTexture* depth, uint32_t face) override;  // resource half
  void getRenderTarget(CTexture*& color, CTexture*& depth, uint32_t* face, bool* used,
                       uint32_t slot) override;                   // resource half
  void setRenderTargets(const CRenderTargets& targets) override;  // resource half
  void getRenderTargets(CRenderTargets& targets) override;        // resource half
  uint32_t getNumTextureStages() override { return m_numStages; }
  uint32_t reserved40() override { return 0; }
  const TDriverCaps& getCaps() override { return m_caps; }
  void getDisplayModesA8R8G8B8(std::vector<TDisplayMode>& modes) override;

  IVertexBuffer* createVertexBuffer(TVertexFormat format, uint32_t numVertices, uint32_t usage) override;
  IIndexBuffer* createIndexBuffer(uint32_t numIndices, uint32_t usage) override;
  void setRenderStates(const CRenderStates& states) override;
  void setVertexBuffer(IVertexBuffer* buffer) override;
  void setVertexShader(CVertexShader* shader) override;     // resource half
  void uploadTexture(CTexture* texture) override;           // resource half
  void createPixelShader(CPixelShader* shader) override;    // resource half
  void createVertexShader(CVertexShader* shader) override;  // resource half
  void setVertexShaderConstant(uint32_t reg, const float* values) override;
  void setVertexShaderConstant4f(uint32_t reg, float x, float y, float z, float w) override;
  void setVertexShaderConstantModelViewProj(uint32_t firstReg) override;
  void setVertexShaderConstantModelView(uint32_t firstReg) override;
  void setVertexShaderConstantWorld(uint32_t firstReg) override;

  void setFog(const TFogParams& fog) override;
  void getFog(TFogParams& fog) override { fog = m_fog; }
  void enableFog(bool enabled) override;
  bool isFogEnabled() override { return m_fog.enabled; }
  void setFogColor(uint32_t color) override;

  void drawTriangles(uint32_t firstVertex, uint32_t numTriangles) override;
  void drawTriangleStrip(uint32_t firstVertex, uint32_t numTriangles) override;
  void drawLines(uint32_t firstVertex, uint32_t numLines) override;
  void drawQuads(uint32_t firstVertex, uint32_t numQuads) override;
  void drawPoints(uint32_t firstVertex, uint32_t numPoints) override;
  void drawIndexedTriangles(IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                            uint32_t baseVertex) override;
  void drawIndexedTriangleStrip(IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                                uint32_t baseVertex) override;

  bool setWorldMatrix(const Util::CMatrix34& matrix) override;
  void setViewMatrix(const Util::CMatrix34& matrix) override;
  void setProjectionMatrix(const Util::CMatrix4& matrix) override;
  void setPerspective(float halfWidth, float halfHeight, float zNear, float zFar) override;
  void setInfinitePerspective(float halfWidth, float halfHeight, float zNear, float depthScale) override;
  void setOrtho(float width, float height, bool flipY) override;
  void getWorldMatrix(Util::CMatrix34& matrix) override { matrix = m_xf.world; }
  void getViewMatrix(Util::CMatrix34& matrix) override { matrix = m_xf.view; }
  Util::CMatrix34 getModelViewMatrix() override;
  void getModelViewProjMatrix(Util::CMatrix4& matrix) override;
  void getModelViewMatrix4(Util::CMatrix4& matrix) override;
  void getProjectionMatrix(Util::CMatrix4& matrix) override;
  void getWorldMatrix4(Util::CMatrix4& matrix) override;
  void projectPoint(const Util::CVector& in, Util::CVector& out) override;
  void projectPoints(Util::CVector* out, const Util::CVector* in, uint32_t count) override;

  CTexture2DRenderable* createRenderTarget2D(uint32_t bufferType, uint32_t width, uint32_t height,
                                             const std::string& name) override;  // resource half
  CTextureCubicRenderable* createRenderTargetCube(uint32_t bufferType, uint32_t size,
                                                  const std::string& name) override;  // resource half
  void createStreamedBuffers() override;
  void setBumpEnvMatrix(uint32_t stage, float m00, float m01, float m10, float m11) override;
  void setPixelShaderConstant(uint32_t reg, float x, float y, float z, float w) override;
  void showStencilBuffer() override;  // resource half
  void setCullInverted(bool inverted) override;
  bool isCullInverted() override { return m_rs.cullInverted; }
  void resetRenderStates() override;
  void copyRenderTarget(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                        const TRect* destinationRects, uint32_t sourceFace,
                        uint32_t destinationFace) override;  // resource half
  void copyRenderTargetRects(CTexture* source, CTexture* destination, uint32_t count, const TRect* sourceRects,
                             const TRect* destinationRects, uint32_t sourceFace,
                             uint32_t destinationFace) override;  // resource half
  IFont* createFont(const std::string& faceName, uint32_t height, uint32_t flags) override;

  bool compileVertexShader(const std::string& source, const std::vector<TShaderMacro>& macros, CVertexShader& shader,
                           TShaderConstants& constants, std::string& errors,
                           const std::string& model) override;  // resource half
  bool compilePixelShader(const std::string& source, const std::vector<TShaderMacro>& macros, std::string& assembly,
                          TShaderConstants& constants, std::vector<std::string>& samplers, std::string& errors,
                          const std::string& model) override;  // resource half
  bool compilePixelShaderObject(const std::string& source, const std::vector<TShaderMacro>& macros,
                                Util::CSmartPtr<CPixelShader>& shader, TShaderConstants& constants,
                                std::vector<std::string>& samplers, std::string& errors,
                                const std::string& model) override;  // resource half
  void serializeShaderCache(Util::IMStream& stream) override;        // resource half
  void rebuildShaders() override;                                    // resource half

  IOcclusionQuery* createOcclusionQuery() override;
  void deleteOcclusionQuery(IOcclusionQuery* query) override;
  void addEventListener(IDrvEventListener* listener) override { m_listeners.insert(listener); }
  void removeEventListener(IDrvEventListener* listener) override { m_listeners.erase(listener); }
  bool hasEventListener(IDrvEventListener* listener) override { return m_listeners.count(listener) != 0; }
  void registerMemoryFile(const std::string& name, const std::vector<uint8_t>* bytes) override;
  void getMemoryFileNames(std::vector<std::string>& names) override;
  void getOpenedFileNames(std::vector<std::string>& names) override;

  // ---- used by the backend's own objects
  IDirect3DDevice9* getDevice() const { return m_device; }
  HWND getWindowHandle() const { return static_cast<HWND>(m_window.window); }
  // Calls one listener operation on every registered listener, in set order.
  void notifyListeners(void (IDrvEventListener::*event)());
  bool statisticsEnabled() const { return m_statsEnabled; }
  void addVertexLockTime(int64_t ticks) { m_stats.vertexLockTime += uint64_t(ticks); }
  void addIndexLockTime(int64_t ticks) { m_stats.indexLockTime += uint64_t(ticks); }
  CDX9StreamedVertexBuffer* getStreamedVertexBuffer() { return m_streamedVB.get(); }
  CDX9StreamedIndexBuffer* getStreamedIndexBuffer() { return m_streamedIB.get(); }
  // Destruction hooks of the buffers, fonts and queries.
  void onVertexBufferDestroyed(CDX9VertexBuffer* buffer);
  void onIndexBufferDestroyed(CDX9IndexBuffer* buffer);
  void onFontDestroyed(CDX9Font* font);
  void onQueryBegun(CDX9OcclusionQuery* query) { m_currentQuery = query; }
  void onQueryEnded(CDX9OcclusionQuery* query);
  void onQueryDestroyed(CDX9OcclusionQuery* query);
  // The window procedure (window file).
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  // ---- render-state cache services the resource half uses
  // Unbinds a texture from every sampler that has it (render-target binding).
  void unbindTextureFromSamplers(CTexture* texture);
  // Texture-transform flags of every stage for the vertex-shader or the
  // fixed-function path (called when the binding switches between them).
  void resetTextureTransforms();

 private:
  // ---- device life cycle (plenorix_device_win32.cpp)
  void resetState();  // cached device state and transforms to initial values
  void buildPresentParameters(const TDisplayMode& mode, D3DPRESENT_PARAMETERS& params);
  HRESULT createDevice(TDisplayMode& mode);
  bool resetWithFallback(TDisplayMode& mode);
  void readCaps();
  void releaseDefaultPoolObjects();
  void fetchSurfaces();
  void releaseSurfaces();
  void createDrawBuffers();  // streamed buffers and the quad index buffer
  void releaseDrawBuffers();
  void writeLeakReport();
  // ---- window (plenorix_window_win32.cpp)
  void createMainWindow(const TDisplayMode& mode, const std::string& title, bool show);
  void destroyMainWindow();
  void refreshWindowState();
  RECT windowRectForMode(const TDisplayMode& mode) const;

  // ---- render states (plenorix_states_win32.cpp)
  void setRS(D3DRENDERSTATETYPE state, DWORD value);
  void applyTextures(const CRenderStates& states);
  void applyFilters(uint32_t sampler, CTexture* texture);
  void applyAddress(uint32_t sampler, CTexture* texture);
  void applyTextureTransform(uint32_t stage, CTexture* texture);
  uint32_t blendedFogColor(uint32_t color) const;
  void unbindAllSamplers();
  void resetSamplerEntries();

  // ---- transforms (plenorix_transforms_win32.cpp)
  void refreshWorld();
  void refreshView();
  void refreshProjection();
  void refreshProducts();
  void markViewProjectionChanged();
  // Stores a projection mode's four parameters unless the mode and all four
  // are unchanged.
  void setProjectionParams(uint32_t mode, float* params, float a, float b, float c, float d);
  void projectionModeChanged(uint32_t mode);
  void applyScissor(float x, float y, float width, float height);
  void applyDepthRange(float minZ, float maxZ);
  void applyClipPlanes();
  // The index itself; throws std::out_of_range past the device's planes.
  uint32_t checkedPlane(uint32_t index) const;
  void applyFixedFunctionTransforms();
  void loadVertexConstants(uint32_t firstReg, const Util::CMatrix4& shaderForm);

  // ---- draws (plenorix_draw_win32.cpp)
  // The pending state every draw sends first; false when nothing can be drawn
  // (no vertex buffer set).
  bool flushPendingState();
  void applyStreams();
  void applyVertexShader();
  void drawPrimitive(D3DPRIMITIVETYPE type, uint32_t firstVertex, uint32_t count, bool countsPrimitives);
  void bindIndexBuffer(IIndexBuffer* indices);
  // Forgets the stream, layout and index-buffer bindings (the pending streams too
  // when asked); sends nothing.
  void forgetBufferBindings(bool pendingToo);
  // Unbinds what the device has bound, then forgets it.
  void unbindBuffers();
  struct TIndexedDraw {
    INT baseVertex = 0;
    UINT vertexCount = 0;
    UINT startIndex = 0;
    HRESULT hr = S_OK;
  };
  bool drawIndexed(D3DPRIMITIVETYPE type, IIndexBuffer* indices, uint32_t firstIndex, uint32_t numTriangles,
                   uint32_t baseVertex, TIndexedDraw& draw);
  void dumpRefusedIndexedDraw(CDX9IndexBuffer* ib, INT baseVertex, UINT numVertices, UINT startIndex,
                              uint32_t numTriangles);
  void countDraw(uint32_t primitives) {
    if (m_statsEnabled) {
      ++m_stats.drawCalls;
      m_stats.primitives += primitives;
    }
  }

  // ---- Direct3D objects and the frame
  IDirect3D9* m_d3d = nullptr;
  IDirect3DDevice9* m_device = nullptr;
  CDrvWndWin m_window;
  TWindowState m_windowState;
  bool m_active = true;
  TDisplayMode m_mode;
  D3DPRESENT_PARAMETERS m_presentParams = {};
  IDirect3DSurface9* m_backBuffer = nullptr;
  IDirect3DSurface9* m_depthStencil = nullptr;
  bool m_modeChangePending = false;
  bool m_windowMustMove = false;
  bool m_defaultPoolReleased = false;  // since the last reset (one release per loss)
  uint64_t m_frameCount = 0;
  CFirstDraws m_firstDraws;  // textures first drawn, logged with their frames' times
  CFirstWays m_firstWays;    // the ways pixel shaders have drawn, for m_firstDraws
  // ---- the ways drawn, drawn again after a reset (plenorix_redraw_win32.cpp)
  CDrawnPipelines m_drawnPipelines;
  CDrawnCopies m_drawnCopies;
  TPipelineKey m_lastPipelineKey = {};
  bool m_lastPipelineKeyValid = false;
  long m_redrawnRecord = -1;  // the record being drawn again, -1 outside the redraw
  // The last block of render states applied, its shader and textures held by observer.
  CRenderStates m_lastBlock;
  Util::CObsPtr<CPixelShader> m_lastBlockShader;
  Util::CObsPtr<CTexture> m_lastBlockTextures[CRenderStates::kNumTextures];
  Util::CObsPtr<CVertexShader> m_pendingVertexShaderObject;  // what setVertexShader was given
  // Notes the block setRenderStates applies.
  void captureBlock(const CRenderStates& block);
  // Records the way the draw being sent draws, when it is new (flushPendingState).
  void notePipeline();
  // After a successful reset: the shaders the loss took made again from their kept code, each
  // recorded way drawn once into its target (the back buffer is cleared after), the device waited
  // for, one log line. The driver's states are then those of a fresh reset.
  void redrawAfterReset();
  bool redrawPipeline(size_t record);
  // The recorded copies between targets made once more (their targets' contents went with the
  // reset); the number made.
  size_t recopyTargets();
  // At a loss: a copy of the frame last presented (the back buffer), kept in system memory (none
  // when the device refuses it, as a lost device does). After the redraw: that copy put in the
  // back buffer and presented, so that the device's first present on its new context, which makes
  // programs of its own, comes before the next frame and shows the picture shown. True when
  // presented.
  void keepShownFrame();
  bool presentShownFrame();
  void releaseShownFrame();
  IDirect3DSurface9* m_shownFrame = nullptr;  // system memory, the back buffer's size and format
  bool m_sceneEnded = true;
  bool m_statsEnabled = false;
  TDriverStats m_stats;
  TDriverCaps m_caps;
  uint32_t m_numStages = 0;
  uint32_t m_numStreams = 0;
  uint32_t m_numSamplers = 0;
  uint32_t m_numClipPlanes = 0;

 protected:
  // ---- render-state cache (all entries Direct3D values unless noted)
  struct TStageCache {
    DWORD colorOp, alphaOp, colorArg1, colorArg2, alphaArg1, alphaArg2;
  };
  struct TSamplerCache {
    Util::CObsPtr<CTexture> texture;
    uint32_t minFilter, magFilter, mipFilter;  // program codes
    uint32_t addressU, addressV, addressW;
  };
  struct TTexTransform {
    bool projected;
    uint32_t dimension;
  };
  struct TStateCache {
    TStageCache stages[kMaxStages];
    bool blendEnabled;
    DWORD srcBlend, destBlend, blendOp;
    IDirect3DPixelShader9* pixelShader;
    bool lighting;
    uint32_t cullIndex;  // program index
    bool cullInverted;
    bool depthWrite, depthTest;
    uint32_t depthFunc;  // program index
    float depthBias;
    bool alphaTest;
    uint32_t alphaRef;
    uint32_t alphaFunc;  // program index
    uint32_t colorWriteMask;
    bool stencil;
    uint32_t stencilFail, stencilDepthFail, stencilPass, stencilFunc;  // program indices
    uint32_t stencilRef, stencilMask, stencilWriteMask;
    uint32_t textureFactor;  // 0xAARRGGBB
    uint32_t fillMode;       // program index
    TSamplerCache samplers[kMaxSamplers];
    TTexTransform texTransforms[kMaxSamplers];
  };
  TStateCache m_rs;
  TFogParams m_fog;
  uint32_t m_fogColorSent = 0xFFFFFFFFu;

  // ---- transforms, scissor, depth range, clip planes
  struct TClipPlane {
    float plane[4];
    bool enabled, dirty;
  };
  struct TTransforms {
    Util::CMatrix34 world, view;
    Util::CMatrix4 worldDevice, viewDevice, worldShader, projDevice, projShader;
    Util::CMatrix4 worldViewShader, worldViewProjShader, clipDevice;
    bool worldChanged, viewChanged, projChanged, productsChanged, viewProjChanged;
    bool worldSent, viewSent, projSent;
    uint32_t projMode;     // 0 ortho, 1 perspective, 2 without far plane, 3 explicit
    float perspective[4];  // half width, half height, near, far
    float infinite[4];     // half width, half height, near, q
    float orthoWidth, orthoHeight;
    bool orthoFlip;
    float scissor[4];
    float minZ, maxZ;
    TClipPlane planes[kMaxClipPlanes];
    bool clipMaskDirty, clipStateDirty;
    bool clipSentForShader;    // the space the planes were last sent in
    bool clipViewProjChanged;  // view or projection changed since then
  };
  TTransforms m_xf;

  // ---- draw state
  Util::CObsPtr<CDX9VertexBuffer> m_pendingStreams[kMaxStreams];
  uint32_t m_pendingStreamCount = 0;
  Util::CObsPtr<CDX9VertexBuffer> m_boundStreams[kMaxStreams];
  IDirect3DVertexBuffer9* m_boundStreamBuffers[kMaxStreams] = {};
  uint32_t m_boundStreamCount = 0;
  bool m_streamsDirty = true;
  // The vertex layout the device has: a declaration, else a fixed-function
  // code (0 with no declaration = not known), so that renderers setting their
  // buffer before every draw do not send an unchanged layout again.
  IDirect3DVertexDeclaration9* m_boundDeclaration = nullptr;
  DWORD m_boundFVF = 0;
  Util::CObsPtr<CDX9IndexBuffer> m_boundIndexBuffer;
  IDirect3DIndexBuffer9* m_boundIndexDevice = nullptr;
  // Vertex shader the next draw uses and the one the device has (the resource
  // half's setVertexShader sets the pending one; the draw path binds it).
  IDirect3DVertexShader9* m_pendingVertexShader = nullptr;
  IDirect3DVertexShader9* m_boundVertexShader = nullptr;
  std::unique_ptr<CDX9StreamedVertexBuffer> m_streamedVB;
  std::unique_ptr<CDX9StreamedIndexBuffer> m_streamedIB;
  IIndexBuffer* m_quadIndexBuffer = nullptr;

  // ---- objects handed out
  std::set<CDX9VertexBuffer*> m_vertexBuffers;
  std::set<CDX9IndexBuffer*> m_indexBuffers;
  std::list<CDX9Font*> m_fonts;
  std::list<CDX9OcclusionQuery*> m_queries;
  CDX9OcclusionQuery* m_currentQuery = nullptr;
  std::set<IDrvEventListener*> m_listeners;
  CUtil3D m_util3D;

  // ==== resource half (plenorix_resources_win32.cpp) ========================
  // Hooks the device half calls; members of the resource half go below them.
 protected:
  // Constructor / destructor of the resource half's members (no device).
  void initResources();
  void destroyResources();
  // Device loss and close: deletes every vertex and pixel shader driver object
  // and shared shader, unsets the device's vertex and pixel shaders, and makes
  // the pending and bound vertex shader none.
  void releaseShaders();
  // Close: deletes every texture driver object and empties the texture cache.
  void releaseTextures();
  void setTextureCacheBudget(uint32_t budget);
  // Binding back to the back buffer and the device's own depth buffer
  // (colour targets null, faces 6, slot 0 used, multisampled flag from the
  // mode); sends nothing.
  void resetRenderTargetBinding();
  // Device surfaces of every 2D and cube render-target texture.
  void releaseRenderTargetSurfaces();
  void recreateRenderTargetSurfaces();
  // Close: render-target textures leave the driver's lists.
  void detachRenderTargets();
  // The screen-sized depth target: released; made again when multisampled.
  void rebuildScreenDepthTarget();
  void releaseScreenDepthTarget();
  // The first six lines of the leak report (textures and shaders).
  void logResourceLeaks();
  // Width and height of colour target 0 (the back buffer when none).
  void getCurrentTargetSize(uint32_t& width, uint32_t& height);
  // Device pixel shader of a program shader, created when it has none.
  IDirect3DPixelShader9* devicePixelShader(CPixelShader* shader);
  // Device texture to bind for a texture: re-creates a lost render target,
  // creates an ordinary texture's device texture when needed. Null when none.
  IDirect3DBaseTexture9* deviceTexture(CTexture* texture);
  // Notes a texture's first draw (CDX9Resources::takeFirstDraw) for the log of first draws.
  void noteFirstDraw(CTexture* texture);
  // A draw through a pixel shader: its way's first draw goes to the log of first draws.
  void noteFirstWay();
  // Uploads a bound texture again (needsReupload).
  void reuploadTexture(CTexture* texture);
  // Assembly text of the bound vertex shader, "<unknown>" when not shared.
  std::string boundVertexShaderText();
  // After a reset: the shared shaders the loss released, made again from their kept code.
  void remakeReleasedShaders(size_t& vertex, size_t& pixel);
  // ---- members of the resource half
  // The driver as the resource half sees it (device, caps, listeners, surfaces).
  class CResourceHost;
  CResourceHost* m_resourceHost = nullptr;
  // Shader cache, device shaders, device textures and render targets.
  CDX9Resources* m_resources = nullptr;
  // ===========================================================================
};

}  // namespace Driver3D
