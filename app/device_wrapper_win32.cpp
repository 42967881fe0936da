// The device wrapper of the gizmo's mesh creation (device_wrapper.h): one
// static instance whose operations 0 to 117 forward to the real device, and
// CreateQuery, which creates support-check queries into a temporary of its
// own and keeps them for the clean-up.
#include <windows.h>

#include <d3d9.h>

#include <vector>

#include "app/device_wrapper.h"

namespace {

// The device that the operations below forward to. The pointer is borrowed: beginDeviceWrapper
// sets it without an AddRef, so the caller must keep the device alive while the wrapper can be
// called. It is null until the first set-up, and no operation tests for that. endDeviceWrapper
// leaves it set, so an object that kept the wrapper's address still reaches the device after the
// clean-up.
IDirect3DDevice9* g_real = nullptr;
// Queries made into the wrapper's temporary since the set-up, any type.
std::vector<IDirect3DQuery9*> g_temporaryQueries;

// D3DX only ever calls through the interface; the class has no data.
class CD3DWrapper final : public IDirect3DDevice9 {
 public:
  // The real device answers for itself, so an interface obtained here points at the real device
  // and not at the wrapper. Calls made through that pointer bypass this class, and a support check
  // made that way is not collected.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    return g_real->QueryInterface(riid, ppvObject);
  }
  // The reference is taken on the real device. The wrapper is a static object and needs no count
  // to stay alive.
  ULONG STDMETHODCALLTYPE AddRef() override { return g_real->AddRef(); }
  // Gives up a reference on the real device and returns that device's count. Builders that pair
  // this with AddRef leave the count as they found it; an unpaired call would use up a reference
  // that belongs to another holder. Nothing here deletes the wrapper, even when the count returned
  // is 0.
  ULONG STDMETHODCALLTYPE Release() override { return g_real->Release(); }
  // The result code goes back unchanged, as in the other forwards, so a lost device looks the same
  // through the wrapper as it does directly.
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override { return g_real->TestCooperativeLevel(); }
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override { return g_real->GetAvailableTextureMem(); }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override { return g_real->EvictManagedResources(); }
  // The caller receives the real device's parent object together with a reference, which is the
  // caller's to release.
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override { return g_real->GetDirect3D(ppD3D9); }
  // The capabilities are not edited, so a choice that a builder bases on them comes out as it
  // would with the real device.
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override { return g_real->GetDeviceCaps(pCaps); }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override {
    return g_real->GetDisplayMode(iSwapChain, pMode);
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override {
    return g_real->GetCreationParameters(pParameters);
  }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                IDirect3DSurface9* pCursorBitmap) override {
    return g_real->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
  }
  // Returning the result of a void call is legal in a void function, which lets this forward keep
  // the form of the others.
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override {
    return g_real->SetCursorPosition(X, Y, Flags);
  }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override { return g_real->ShowCursor(bShow); }
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                      IDirect3DSwapChain9** pSwapChain) override {
    return g_real->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
  }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override {
    return g_real->GetSwapChain(iSwapChain, pSwapChain);
  }
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override { return g_real->GetNumberOfSwapChains(); }
  // The queries held in g_temporaryQueries are not released here; they stay listed until
  // endDeviceWrapper runs.
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
    return g_real->Reset(pPresentationParameters);
  }
  HRESULT STDMETHODCALLTYPE Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                    const RGNDATA* dirty_region) override {
    return g_real->Present(src_rect, dst_rect, dst_window_override, dirty_region);
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override {
    return g_real->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
  }
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override {
    return g_real->GetRasterStatus(iSwapChain, pRasterStatus);
  }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override {
    return g_real->SetDialogBoxMode(bEnableDialogs);
  }
  void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp) override {
    return g_real->SetGammaRamp(swapchain_idx, flags, ramp);
  }
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override {
    return g_real->GetGammaRamp(iSwapChain, pRamp);
  }
  // The texture is made by the real device and knows nothing of the wrapper: asked for its device,
  // it names the real one. Its reference goes straight to the caller, and the clean-up does not
  // release it, since only queries from support checks are recorded.
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override {
    return g_real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
  }
  // The first five arguments are all unsigned integers, so two of them swapped in the forward
  // would still compile. Keep the order of the interface when editing: width, height, depth,
  // levels, usage.
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                                D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DVolumeTexture9** ppVolumeTexture,
                                                HANDLE* pSharedHandle) override {
    return g_real->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture,
                                       pSharedHandle);
  }
  // A null out-pointer is passed on as null, here and in the other creation calls; CreateQuery is
  // the one operation that puts a pointer of its own in its place.
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override {
    return g_real->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
  }
  // A mesh built through the wrapper gets its vertex buffer from the real device, so the buffer
  // stays valid after endDeviceWrapper. Usage and FVF have the same type, so exchanging them in
  // the forward would give no compile error, only a buffer with the wrong properties.
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer9** ppVertexBuffer,
                                               HANDLE* pSharedHandle) override {
    return g_real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
  }
  // As with vertex buffers, the result is the real device's object. Format sets the index size and
  // is passed as the builder chose it: 300 indices take 600 bytes with 16-bit indices and 1200
  // with 32-bit ones, and Length has to match that choice.
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override {
    return g_real->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
                                               IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    return g_real->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                      pSharedHandle);
  }
  // The quality level and Discard are both integer types side by side, so the compiler would
  // accept them in the wrong order.
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle) override {
    return g_real->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface,
                                             pSharedHandle);
  }
  // Null rectangles and points are passed through untouched, so their meaning of a whole surface
  // or its origin is left to the real device.
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                          IDirect3DSurface9* dst_surface, const POINT* dst_point) override {
    return g_real->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
  }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                          IDirect3DBaseTexture9* pDestinationTexture) override {
    return g_real->UpdateTexture(pSourceTexture, pDestinationTexture);
  }
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                IDirect3DSurface9* pDestSurface) override {
    return g_real->GetRenderTargetData(pRenderTarget, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override {
    return g_real->GetFrontBufferData(iSwapChain, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                        IDirect3DSurface9* dst_surface, const RECT* dst_rect,
                                        D3DTEXTUREFILTERTYPE filter) override {
    return g_real->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
  }
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    return g_real->ColorFill(surface, rect, color);
  }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    return g_real->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
  }
  // The binding is made on the real device and outlasts the wrapper's use. Nothing here saves or
  // restores device state, so a caller that needs the earlier target back must set it again.
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override {
    return g_real->SetRenderTarget(RenderTargetIndex, pRenderTarget);
  }
  // The surface comes back with a reference added by the real device, which the caller has to
  // release; the wrapper does not track it. The same holds for the other getters that return an
  // object.
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
    return g_real->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
  }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
    return g_real->SetDepthStencilSurface(pNewZStencil);
  }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
    return g_real->GetDepthStencilSurface(ppZStencilSurface);
  }
  HRESULT STDMETHODCALLTYPE BeginScene() override { return g_real->BeginScene(); }
  HRESULT STDMETHODCALLTYPE EndScene() override { return g_real->EndScene(); }
  HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override {
    return g_real->Clear(rect_count, rects, flags, color, z, stencil);
  }
  // Takes effect on the real device at once. No copy is kept here, so GetTransform can ask the
  // same device and never sees an outdated matrix.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    return g_real->SetTransform(state, matrix);
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
    return g_real->GetTransform(State, pMatrix);
  }
  // The product is formed with the matrix the real device holds at that moment, so calls made
  // directly on the device and calls made through the wrapper add up in the order they are issued.
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    return g_real->MultiplyTransform(state, matrix);
  }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override { return g_real->SetViewport(viewport); }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override { return g_real->GetViewport(pViewport); }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override { return g_real->SetMaterial(material); }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override { return g_real->GetMaterial(pMaterial); }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override {
    return g_real->SetLight(index, light);
  }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* light) override { return g_real->GetLight(Index, light); }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override {
    return g_real->LightEnable(Index, Enable);
  }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override {
    return g_real->GetLightEnable(Index, pEnable);
  }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override {
    return g_real->SetClipPlane(index, plane);
  }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override {
    return g_real->GetClipPlane(Index, pPlane);
  }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
    return g_real->SetRenderState(State, Value);
  }
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
    return g_real->GetRenderState(State, pValue);
  }
  // Setters are forwarded without delay, so the block sees the state that earlier calls through
  // the wrapper have left.
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override {
    return g_real->CreateStateBlock(Type, ppSB);
  }
  // Recording takes place inside the real device. State calls made through the wrapper between
  // here and EndStateBlock reach that device and are recorded like direct ones, so the wrapper
  // needs no recording mode of its own.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override { return g_real->BeginStateBlock(); }
  // The block returned belongs to the real device, and applying it later acts on that device
  // without passing through this class.
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override { return g_real->EndStateBlock(ppSB); }
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clip_status) override {
    return g_real->SetClipStatus(clip_status);
  }
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override {
    return g_real->GetClipStatus(pClipStatus);
  }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override {
    return g_real->GetTexture(Stage, ppTexture);
  }
  // Resources are never wrapped, so the pointer can be handed on as it is. If the creation calls
  // ever returned wrapped objects, this and the other setters would have to unwrap them first.
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override {
    return g_real->SetTexture(Stage, pTexture);
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
    return g_real->GetTextureStageState(Stage, Type, pValue);
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
    return g_real->SetTextureStageState(Stage, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override {
    return g_real->GetSamplerState(Sampler, Type, pValue);
  }
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override {
    return g_real->SetSamplerState(Sampler, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override { return g_real->ValidateDevice(pNumPasses); }
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries) override {
    return g_real->SetPaletteEntries(palette_idx, entries);
  }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override {
    return g_real->GetPaletteEntries(PaletteNumber, pEntries);
  }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override {
    return g_real->SetCurrentTexturePalette(PaletteNumber);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override {
    return g_real->GetCurrentTexturePalette(PaletteNumber);
  }
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override { return g_real->SetScissorRect(rect); }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override { return g_real->GetScissorRect(pRect); }
  // Switches the mode of the real device itself, so the change also holds for code that draws
  // without the wrapper.
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override {
    return g_real->SetSoftwareVertexProcessing(bSoftware);
  }
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override { return g_real->GetSoftwareVertexProcessing(); }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override { return g_real->SetNPatchMode(nSegments); }
  float STDMETHODCALLTYPE GetNPatchMode() override { return g_real->GetNPatchMode(); }
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                          UINT PrimitiveCount) override {
    return g_real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
  }
  // BaseVertexIndex is signed and the other numbers are unsigned, yet they convert to one another
  // silently. Their order has to follow the interface exactly, or the wrong range of vertices
  // would be drawn.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE PrimitiveType, INT BaseVertexIndex,
                                                 UINT MinVertexIndex, UINT NumVertices, UINT startIndex,
                                                 UINT primCount) override {
    return g_real->DrawIndexedPrimitive(PrimitiveType, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex,
                                        primCount);
  }
  // The vertex data is passed by address and not copied, so it must stay valid until the call
  // returns. For a list of 2 triangles at a stride of 12, the device reads 6 vertices, or 72
  // bytes.
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data,
                                            UINT stride) override {
    return g_real->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
  }
  // Two separate memory blocks are passed here, indices first and vertices last. Both are void
  // pointers, so an exchange would compile and make the device read one as the other.
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx,
                                                   UINT vertex_count, UINT primitive_count, const void* index_data,
                                                   D3DFORMAT index_format, const void* data, UINT stride) override {
    return g_real->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
                                          index_format, data, stride);
  }
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                            IDirect3DVertexBuffer9* pDestBuffer,
                                            IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override {
    return g_real->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
  }
  // No element count is passed: the array has to end with the D3DDECL_END entry, which is how the
  // real device finds its length.
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration) override {
    return g_real->CreateVertexDeclaration(elements, declaration);
  }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override {
    return g_real->SetVertexDeclaration(pDecl);
  }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
    return g_real->GetVertexDeclaration(ppDecl);
  }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override { return g_real->SetFVF(FVF); }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override { return g_real->GetFVF(pFVF); }
  // The byte code also comes without a length and ends with its own end token, so the wrapper
  // could not copy or check it without parsing it; it passes the address alone.
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* byte_code, IDirect3DVertexShader9** shader) override {
    return g_real->CreateVertexShader(byte_code, shader);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override {
    return g_real->SetVertexShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override {
    return g_real->GetVertexShader(ppShader);
  }
  // The count is in registers of four floats and not in single floats: a count of 3 reads 12
  // floats from data. It must not be scaled on the way through.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count) override {
    return g_real->SetVertexShaderConstantF(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                     UINT Vector4fCount) override {
    return g_real->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  // Integer registers also hold four values each, so a count of 2 reads 8 ints.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count) override {
    return g_real->SetVertexShaderConstantI(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                     UINT Vector4iCount) override {
    return g_real->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  // Boolean registers hold one value each, so here the count equals the number of BOOLs read: 4
  // means 4, where the float and integer forms would read 16 values.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override {
    return g_real->SetVertexShaderConstantB(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    return g_real->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  // The offset comes before the stride, and both have the same type. Swapped, a stream with offset
  // 0 and stride 24 would become one that starts at byte 24 and never advances.
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                            UINT Stride) override {
    return g_real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
  }
  // Returns a reference on the buffer along with the offset and stride, in the order that
  // SetStreamSource takes them, so the three values can be put back as they were read.
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                            UINT* OffsetInBytes, UINT* pStride) override {
    return g_real->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
  }
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override {
    return g_real->SetStreamSourceFreq(StreamNumber, Divider);
  }
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override {
    return g_real->GetStreamSourceFreq(StreamNumber, Divider);
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override {
    return g_real->SetIndices(pIndexData);
  }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
    return g_real->GetIndices(ppIndexData);
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* byte_code, IDirect3DPixelShader9** shader) override {
    return g_real->CreatePixelShader(byte_code, shader);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override {
    return g_real->SetPixelShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override {
    return g_real->GetPixelShader(ppShader);
  }
  // Pixel shader constants follow the vertex shader rule: four floats to a register, with the
  // count in registers.
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count) override {
    return g_real->SetPixelShaderConstantF(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                    UINT Vector4fCount) override {
    return g_real->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count) override {
    return g_real->SetPixelShaderConstantI(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                    UINT Vector4iCount) override {
    return g_real->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override {
    return g_real->SetPixelShaderConstantB(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    return g_real->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  // Both pointers go on as given, null included, since the real device is the one that knows
  // whether the patch for this handle is already cached.
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segment_count,
                                          const D3DRECTPATCH_INFO* patch_info) override {
    return g_real->DrawRectPatch(handle, segment_count, patch_info);
  }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segment_count,
                                         const D3DTRIPATCH_INFO* patch_info) override {
    return g_real->DrawTriPatch(handle, segment_count, patch_info);
  }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override { return g_real->DeletePatch(Handle); }
  // The one operation that does more than forward. With an out-pointer it behaves like the rest,
  // and the query is the caller's. With a null one, which asks only whether the type is supported,
  // the real device is given a local pointer and so creates a query. The caller still sees just
  // the result code and cannot know of the query, so the wrapper has to keep it for release.
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override {
    // Starts as null so that the test below can tell whether the device stored a query.
    IDirect3DQuery9* temporary = nullptr;
    // The type is not looked at, so support checks of different types are all handled alike.
    const HRESULT result = g_real->CreateQuery(Type, ppQuery ? ppQuery : &temporary);
    // All three conditions matter. A failed call leaves nothing to release, a query with a
    // caller's out-pointer must not be released a second time here, and a null entry would crash
    // the release loop. Two successful checks and one refused check therefore leave two entries.
    if (SUCCEEDED(result) && !ppQuery && temporary) g_temporaryQueries.push_back(temporary);
    return result;
  }
};

// The single instance, whose address each set-up returns. Creating it also guards the class: if an
// operation of the interface had no override, the class would be abstract and this line would not
// compile. The order of the overrides above does not matter, because the call table follows the
// interface's declaration.
CD3DWrapper g_wrapper;

}  // namespace

// Prepares for one device at a time: the device pointer and the query list are shared by all users
// of the wrapper, so a second set-up redirects a wrapper pointer that was handed out earlier. Call
// endDeviceWrapper once the builders are done.
void* beginDeviceWrapper(void* realDevice) {
  endDeviceWrapper();  // leftovers of a use without its clean-up
  // The void pointer must have been made from an IDirect3DDevice9 pointer, because this cast
  // neither checks the type nor adjusts the address.
  g_real = static_cast<IDirect3DDevice9*>(realDevice);
  // Converting to the interface first makes the void pointer hold the interface's address, which
  // is what the receiver gets when it casts back to IDirect3DDevice9.
  return static_cast<IDirect3DDevice9*>(&g_wrapper);
}

// Can be called at any time, also before a set-up or twice in a row: an empty list gives 0. After
// three successful support checks the first call returns 3 and the next returns 0.
int endDeviceWrapper() {
  // Taken before the list is cleared, as the size would be 0 afterwards.
  const int count = static_cast<int>(g_temporaryQueries.size());
  // Each entry holds the one reference that CreateQuery gave, and this gives it back. The calls go
  // to the queries themselves and not through g_real.
  for (IDirect3DQuery9* query : g_temporaryQueries) query->Release();
  // Empties the list so that a later clean-up, including the one at the start of the next set-up,
  // cannot release the same queries again.
  g_temporaryQueries.clear();
  return count;
}
