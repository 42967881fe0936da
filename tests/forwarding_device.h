// A forwarding Direct3D 9 device for tests: every call goes to the real
// device and is counted (and, while tracing, recorded in order); the answer of
// TestCooperativeLevel can be forced to simulate a lost device (and Reset to
// fail). The driver
// under test receives it through its device hook and cannot tell it apart.
// Include after windows.h and d3d9.h.
#pragma once

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

// The device's methods in the interface's slot order, once: X(Name) for each.
#define MORVANE_D3D9_DEVICE_METHODS(X) \
  X(QueryInterface)                    \
  X(AddRef)                            \
  X(Release)                           \
  X(TestCooperativeLevel)              \
  X(GetAvailableTextureMem)            \
  X(EvictManagedResources)             \
  X(GetDirect3D)                       \
  X(GetDeviceCaps)                     \
  X(GetDisplayMode)                    \
  X(GetCreationParameters)             \
  X(SetCursorProperties)               \
  X(SetCursorPosition)                 \
  X(ShowCursor)                        \
  X(CreateAdditionalSwapChain)         \
  X(GetSwapChain)                      \
  X(GetNumberOfSwapChains)             \
  X(Reset)                             \
  X(Present)                           \
  X(GetBackBuffer)                     \
  X(GetRasterStatus)                   \
  X(SetDialogBoxMode)                  \
  X(SetGammaRamp)                      \
  X(GetGammaRamp)                      \
  X(CreateTexture)                     \
  X(CreateVolumeTexture)               \
  X(CreateCubeTexture)                 \
  X(CreateVertexBuffer)                \
  X(CreateIndexBuffer)                 \
  X(CreateRenderTarget)                \
  X(CreateDepthStencilSurface)         \
  X(UpdateSurface)                     \
  X(UpdateTexture)                     \
  X(GetRenderTargetData)               \
  X(GetFrontBufferData)                \
  X(StretchRect)                       \
  X(ColorFill)                         \
  X(CreateOffscreenPlainSurface)       \
  X(SetRenderTarget)                   \
  X(GetRenderTarget)                   \
  X(SetDepthStencilSurface)            \
  X(GetDepthStencilSurface)            \
  X(BeginScene)                        \
  X(EndScene)                          \
  X(Clear)                             \
  X(SetTransform)                      \
  X(GetTransform)                      \
  X(MultiplyTransform)                 \
  X(SetViewport)                       \
  X(GetViewport)                       \
  X(SetMaterial)                       \
  X(GetMaterial)                       \
  X(SetLight)                          \
  X(GetLight)                          \
  X(LightEnable)                       \
  X(GetLightEnable)                    \
  X(SetClipPlane)                      \
  X(GetClipPlane)                      \
  X(SetRenderState)                    \
  X(GetRenderState)                    \
  X(CreateStateBlock)                  \
  X(BeginStateBlock)                   \
  X(EndStateBlock)                     \
  X(SetClipStatus)                     \
  X(GetClipStatus)                     \
  X(GetTexture)                        \
  X(SetTexture)                        \
  X(GetTextureStageState)              \
  X(SetTextureStageState)              \
  X(GetSamplerState)                   \
  X(SetSamplerState)                   \
  X(ValidateDevice)                    \
  X(SetPaletteEntries)                 \
  X(GetPaletteEntries)                 \
  X(SetCurrentTexturePalette)          \
  X(GetCurrentTexturePalette)          \
  X(SetScissorRect)                    \
  X(GetScissorRect)                    \
  X(SetSoftwareVertexProcessing)       \
  X(GetSoftwareVertexProcessing)       \
  X(SetNPatchMode)                     \
  X(GetNPatchMode)                     \
  X(DrawPrimitive)                     \
  X(DrawIndexedPrimitive)              \
  X(DrawPrimitiveUP)                   \
  X(DrawIndexedPrimitiveUP)            \
  X(ProcessVertices)                   \
  X(CreateVertexDeclaration)           \
  X(SetVertexDeclaration)              \
  X(GetVertexDeclaration)              \
  X(SetFVF)                            \
  X(GetFVF)                            \
  X(CreateVertexShader)                \
  X(SetVertexShader)                   \
  X(GetVertexShader)                   \
  X(SetVertexShaderConstantF)          \
  X(GetVertexShaderConstantF)          \
  X(SetVertexShaderConstantI)          \
  X(GetVertexShaderConstantI)          \
  X(SetVertexShaderConstantB)          \
  X(GetVertexShaderConstantB)          \
  X(SetStreamSource)                   \
  X(GetStreamSource)                   \
  X(SetStreamSourceFreq)               \
  X(GetStreamSourceFreq)               \
  X(SetIndices)                        \
  X(GetIndices)                        \
  X(CreatePixelShader)                 \
  X(SetPixelShader)                    \
  X(GetPixelShader)                    \
  X(SetPixelShaderConstantF)           \
  X(GetPixelShaderConstantF)           \
  X(SetPixelShaderConstantI)           \
  X(GetPixelShaderConstantI)           \
  X(SetPixelShaderConstantB)           \
  X(GetPixelShaderConstantB)           \
  X(DrawRectPatch)                     \
  X(DrawTriPatch)                      \
  X(DeletePatch)                       \
  X(CreateQuery)

namespace WineCheck {

// Decorates a real device. An override first calls note() with its own method index, then passes
// its arguments on, so calls and trace show what the caller asked for even when the real device
// refuses it. A few overrides do more: they answer with a forced result, mirror a value for the
// test to inspect, or file a state key in drawStates. The tests steer it through the public
// fields. Those fields are plain members without locks, so use it from one thread at a time.
class CForwardingDevice final : public IDirect3DDevice9 {
 public:
  // The methods' indices (kMethod<Name>) and names, both from the one list above.
  enum TMethod : int {
// Pastes the name onto kMethod, so the list turns into consecutive enumerators from 0:
// kMethodQueryInterface is 0, kMethodAddRef is 1, kMethodReset is 16 and kMethodPresent is 17.
// kNumMethods follows the last entry and so equals the length of the list.
#define MORVANE_METHOD_INDEX(name) kMethod##name,
    MORVANE_D3D9_DEVICE_METHODS(MORVANE_METHOD_INDEX)
#undef MORVANE_METHOD_INDEX
        kNumMethods
  };
  // Catches an entry dropped from the list or added twice, which would change the count. It cannot
  // see two entries that are swapped; counting would still work then, because index and name come
  // from the same position, but the numbers would no longer be the interface's slots.
  static_assert(kNumMethods == 119, "IDirect3DDevice9 has 119 methods, IUnknown's included");
  static const char* const* methodNames() {
// Turns the same entries into string literals, so names[i] is the text for the enumerator with
// value i. A second list kept by hand could drift out of step with the enum.
#define MORVANE_METHOD_NAME(name) #name,
    // A static inside a member function defined in the class needs no separate definition in a
    // source file, so the header can be included in several of them. The array is constant and
    // lives as long as the program, so the pointers handed out stay valid.
    static const char* const names[kNumMethods] = {MORVANE_D3D9_DEVICE_METHODS(MORVANE_METHOD_NAME)};
#undef MORVANE_METHOD_NAME
    return names;
  }
  // Linear search with an exact, case-sensitive comparison: "Present" gives 17, "present" gives
  // -1. It runs when a test asks for a count by name; the forwarding methods use the enumerators
  // and never search.
  static int methodIndex(const char* name) {
    for (int i = 0; i < kNumMethods; ++i)
      if (std::strcmp(methodNames()[i], name) == 0) return i;
    return -1;
  }

  // Does not call AddRef on the real device: the wrapper takes over the caller's reference and
  // gives it back in its final Release. The object must be made with new, because that Release
  // deletes it.
  explicit CForwardingDevice(IDirect3DDevice9* realDevice) : real(realDevice) {}

  // Calls made straight through this pointer bypass the counters and the trace. The state-reading
  // helpers below rely on that, and a test can do the same to look at the device without
  // disturbing its own counts.
  IDirect3DDevice9* real;
  // Only the answer of TestCooperativeLevel changes. Other calls still reach the working real
  // device, so a simulated loss does not make draws or resource creation fail by itself.
  HRESULT forcedCooperativeLevel = S_OK;  // S_OK: ask the real device
  // Indexed by TMethod. Counting goes on whether or not tracing is set, and resetCounts() sets the
  // entries back to zero.
  int calls[kNumMethods] = {};
  bool tracing = false;
  // Holds method indices rather than names, which keeps recording cheap; traceNames() translates
  // them. It grows with each call while tracing is set, and switching tracing off keeps what was
  // recorded.
  std::vector<int> trace;
  // The wrapper's own reference count, separate from the real device's. It starts at 1 for the
  // creator, and AddRef and Release change only this number until it reaches 0.
  ULONG refs = 1;
  // Applies to DrawIndexedPrimitive only; DrawIndexedPrimitiveUP and the draws without indices go
  // through as usual.
  HRESULT forcedDrawIndexedResult = S_OK;  // not S_OK: refuse indexed draws
  HRESULT forcedResetResult = S_OK;        // not S_OK: refuse resets
  // Records forced refusals as well as the real device's answers. It is S_OK before the first
  // Reset too, so check count("Reset") to tell a successful reset from none at all.
  HRESULT lastResetResult = S_OK;          // what the last Reset returned
  // Empty by default, which Present tests for. At this point the finished frame is still in the
  // back buffer, so a test can read it before a discarding swap makes its contents undefined.
  std::function<void()> beforePresent;     // called at each Present before the real one
  // Starts as zeros, not as the device's defaults, so an entry means something only after the
  // state was sent. It is written whether or not the real device accepts the value, and Reset
  // leaves it alone.
  DWORD renderStates[256] = {};            // last value sent per render state
  // One row of four floats per plane index, zero until that plane is first sent. Like
  // renderStates, it is a record of what was sent and is not cleared by Reset.
  float clipPlanes[8][4] = {};             // last plane sent per index
  // With trackDrawStates, every draw files the device state it draws with
  // (drawState); newDrawStates counts the draws whose state no earlier draw
  // had: those for which the device makes its programs at the draw. Copies
  // between surfaces and presents that succeed are filed as well (copyState,
  // presentState): the device makes programs and buffers of its own for them.
  bool trackDrawStates = false;
  // Goes up by one when a key is added to drawStates. A test may set it to 0 and leave the set
  // filled: it then counts just the states that first appear from that moment on.
  int newDrawStates = 0;
  // The keys are raw bytes, not text, and may contain zero bytes. std::string compares by its full
  // length, so two keys are equal only when their bytes all match.
  std::set<std::string> drawStates;

  // What the device's programs for a draw depend on, as read back from the
  // device: the shaders, the vertex layout, the render states (but constant
  // values and unused blend factors), every texture-stage and sampler state,
  // the kind, format and level count of each bound texture, and the formats
  // of the colour and depth targets.
  std::string drawState() {
    // The reads below go to real and not to this object, so filing a state leaves calls and trace
    // untouched. Values are appended in a fixed order, which makes equal device states give equal
    // keys. A value the device refuses to give goes in as 0, so the layout holds even then.
    std::string key;
    // Appends with an explicit length, because the values are full of zero bytes and an append of
    // a C string would stop at the first one.
    const auto put = [&key](const void* p, size_t n) { key.append(static_cast<const char*>(p), n); };
    const auto putValue = [&put](DWORD v) { put(&v, sizeof v); };
    // Reused as the output of the stage and sampler reads. Its content counts only after a
    // successful call; the conditional expressions below put 0 otherwise, so a leftover from the
    // previous read cannot slip into the key.
    DWORD value = 0;
    // Indexed by the state's own number, so it has unused slots: the entries before D3DRS_ZENABLE
    // (7) and the numbers that are no render state stay 0. That costs a few bytes and lets the
    // lines below clear a state by its name.
    DWORD rs[D3DRS_BLENDOPALPHA + 1] = {};
    for (DWORD s = D3DRS_ZENABLE; s <= D3DRS_BLENDOPALPHA; ++s)
      if (FAILED(real->GetRenderState(D3DRENDERSTATETYPE(s), &rs[s]))) rs[s] = 0;
    // Values the programs read as constants, and the blend factors of
    // blending turned off, make no program of their own.
    for (DWORD s : {D3DRS_ALPHAREF, D3DRS_FOGCOLOR, D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_STENCILREF,
                    D3DRS_TEXTUREFACTOR, D3DRS_BLENDFACTOR})
      rs[s] = 0;
    // With blending off these settings have no effect on the output. Without this step, two opaque
    // draws that differ only in a leftover D3DRS_SRCBLEND, say D3DBLEND_ONE and D3DBLEND_SRCALPHA,
    // would count as two states; with it both store 0 and count as one.
    if (!rs[D3DRS_ALPHABLENDENABLE])
      for (DWORD s : {D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP, D3DRS_SEPARATEALPHABLENDENABLE,
                      D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA})
        rs[s] = 0;
    // Goes in as one block of 210 DWORDs, 840 bytes. It must come after the clearing above, since
    // the key takes a copy of the array.
    put(rs, sizeof rs);
    // Stage state types run from D3DTSS_COLOROP (1) to D3DTSS_CONSTANT (32), with gaps. Each of
    // the 8 stages therefore adds exactly 32 values, 256 in all, whatever the device answers for
    // the gaps.
    for (DWORD stage = 0; stage < 8; ++stage)
      for (DWORD t = 1; t <= 32; ++t)
        putValue(SUCCEEDED(real->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(t), &value)) ? value : 0);
    // Covers the 16 pixel samplers. Sampler states and the bound texture are written together per
    // sampler, so the same texture moved from sampler 0 to sampler 1 gives another key.
    for (DWORD sampler = 0; sampler < 16; ++sampler) {
      // D3DSAMP_ADDRESSU is 1 and D3DSAMP_DMAPOFFSET is 13, the whole range of sampler state
      // types.
      for (DWORD t = 1; t <= 13; ++t)
        putValue(SUCCEEDED(real->GetSamplerState(sampler, D3DSAMPLERSTATETYPE(t), &value)) ? value : 0);
      // Set to null for each sampler, so that a failed GetTexture cannot leave the previous
      // sampler's pointer, already released, to be used again.
      IDirect3DBaseTexture9* texture = nullptr;
      if (FAILED(real->GetTexture(sampler, &texture)) || !texture) {
        // A single 0 stands for no texture, where a bound one adds three values. The two cannot be
        // confused: the first of the three is the resource type, and a texture's type is never 0.
        putValue(0);
        continue;
      }
      // The texture's address and size are left out on purpose: two 2D textures with the same
      // format and level count give the same three values, so drawing with one after the other
      // files a single state.
      putValue(texture->GetType());
      putValue(texture->GetLevelCount());
      // Zeroed so that the format has a defined value even when no GetLevelDesc call fills the
      // structure. Level 0 is enough, since the levels of a texture share one format.
      D3DSURFACE_DESC desc = {};
      if (texture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
      else if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc);
      putValue(desc.Format);
      // GetTexture added a reference. Keeping it would hold the texture alive after its owner let
      // go, and a resource left over in the default pool makes Reset fail.
      texture->Release();
    }
    // The shader is identified by its address, not by its code, so two shader objects made from
    // the same byte code are two states. Null, the fixed-function pipeline, is a value like any
    // other.
    IDirect3DVertexShader9* vs = nullptr;
    real->GetVertexShader(&vs);
    put(&vs, sizeof vs);
    // Gives back the reference GetVertexShader added. The key keeps only the bytes of the address
    // and never follows it, so it needs no reference of its own.
    if (vs) vs->Release();
    IDirect3DPixelShader9* ps = nullptr;
    real->GetPixelShader(&ps);
    put(&ps, sizeof ps);
    if (ps) ps->Release();
    // Unlike the shaders, the layout is filed by content: two declaration objects with the same
    // elements count as one state. When there is no declaration nothing is appended.
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (SUCCEEDED(real->GetVertexDeclaration(&declaration)) && declaration) {
      // Room for the longest declaration, MAXD3DDECLLENGTH elements, and its D3DDECL_END marker.
      // GetDeclaration sets n to the number of elements it wrote, so only these go into the key
      // and the uninitialised rest of the array stays out.
      D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
      UINT n = MAXD3DDECLLENGTH + 1;
      if (SUCCEEDED(declaration->GetDeclaration(elements, &n))) put(elements, n * sizeof(elements[0]));
      declaration->Release();
    }
    // Entry 0 is the first colour target and entry 1 the depth-stencil surface. Both start as
    // null, so a device without a depth surface is handled by the same loop.
    IDirect3DSurface9* surfaces[2] = {};
    real->GetRenderTarget(0, &surfaces[0]);
    real->GetDepthStencilSurface(&surfaces[1]);
    for (IDirect3DSurface9* surface : surfaces) {
      // Starts at zero, and 0 is D3DFMT_UNKNOWN: a missing surface is filed as that format. Both
      // surfaces thus add one value each, in a fixed order, so a colour format cannot be mistaken
      // for a depth format.
      D3DSURFACE_DESC desc = {};
      if (surface) {
        surface->GetDesc(&desc);
        // Both getters add a reference; it is dropped here, after the last use of the surface.
        surface->Release();
      }
      putValue(desc.Format);
    }
    return key;
  }

  // A copy: the surfaces' formats and sizes, the rectangles' sizes, the filter.
  std::string copyState(IDirect3DSurface9* from, const RECT* fromRect, IDirect3DSurface9* to, const RECT* toRect,
                        D3DTEXTUREFILTERTYPE filter) {
    // The word in front keeps copies apart from the other keys in the shared set: a present starts
    // with another word, and a draw starts with the zero bytes of the unused render state 0.
    std::string key = "copy";
    const auto putValue = [&key](DWORD v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    // Source first, destination second, so copying A to B and B to A are different keys when the
    // two surfaces differ in format or size.
    const std::pair<IDirect3DSurface9*, const RECT*> ends[2] = {{from, fromRect}, {to, toRect}};
    for (const auto& end : ends) {
      D3DSURFACE_DESC desc = {};
      // A null surface leaves the description at zero and is filed as format 0 and size 0 by 0.
      if (end.first) end.first->GetDesc(&desc);
      putValue(desc.Format);
      putValue(desc.Width);
      putValue(desc.Height);
      // Only the rectangle's extent counts, not its place: left 10, right 42 files a width of 32,
      // the same as left 0, right 32. A null rectangle means the whole surface, so on one 64 wide
      // it files 64, exactly like an explicit 0 to 64.
      putValue(end.second ? DWORD(end.second->right - end.second->left) : desc.Width);
      putValue(end.second ? DWORD(end.second->bottom - end.second->top) : desc.Height);
    }
    // Kept because the same two surfaces copied with point and with linear filtering are different
    // work for the device.
    putValue(filter);
    return key;
  }

  // A present: the back buffer's format and size and the size of the window
  // it goes to.
  std::string presentState(HWND override) {
    // Never equal to a copy or draw key, for the reason given in copyState. The source and
    // destination rectangles of the present are not part of it.
    std::string key = "present";
    const auto putValue = [&key](DWORD v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); };
    IDirect3DSurface9* back = nullptr;
    D3DSURFACE_DESC desc = {};
    // Back buffer 0 of swap chain 0, the implicit one. If it cannot be fetched, format and size
    // are filed as 0 instead of the present being left out.
    if (SUCCEEDED(real->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) && back) {
      back->GetDesc(&desc);
      // GetBackBuffer added a reference. A back buffer reference still held at the next Reset
      // would make that Reset fail.
      back->Release();
    }
    putValue(desc.Format);
    putValue(desc.Width);
    putValue(desc.Height);
    // An override window given to Present wins. Only without one is the swap chain asked for the
    // window it was created with.
    HWND window = override;
    IDirect3DSwapChain9* chain = nullptr;
    if (!window && SUCCEEDED(real->GetSwapChain(0, &chain)) && chain) {
      D3DPRESENT_PARAMETERS params = {};
      if (SUCCEEDED(chain->GetPresentParameters(&params))) window = params.hDeviceWindow;
      chain->Release();
    }
    // The client area, not the whole window, because that is where the image lands. With a 640 by
    // 480 back buffer, going from a 640 by 480 client area to an 800 by 600 one is a new state:
    // the image now has to be scaled. No window gives 0 by 0.
    RECT client = {};
    if (window) GetClientRect(window, &client);
    putValue(DWORD(client.right - client.left));
    putValue(DWORD(client.bottom - client.top));
    return key;
  }

  // An unknown name gives -1 rather than 0, so a misspelt name in a test that expects no calls
  // fails instead of passing unnoticed.
  int count(const char* name) const {
    const int i = methodIndex(name);
    return i < 0 ? -1 : calls[i];
  }
  // Sums the whole table, AddRef and Release included. Two SetTexture calls, one draw and one
  // AddRef give 4.
  int total() const {
    int n = 0;
    for (int c : calls) n += c;
    return n;
  }
  // Clears the counts and the trace together so that they describe the same stretch of calls. It
  // leaves the tracing switch, the forced results, the mirrored values and the filed draw states
  // as they are.
  void resetCounts() {
    std::memset(calls, 0, sizeof(calls));
    trace.clear();
  }
  // Names of the traced calls, in order.
  std::vector<std::string> traceNames() const {
    std::vector<std::string> names;
    // Each index was recorded from a TMethod enumerator, so it lies within the names table and
    // needs no check.
    for (int i : trace) names.push_back(methodNames()[i]);
    return names;
  }

 private:
  // Called first in the overrides, before the call is passed on, so a call made from inside
  // another, for instance from beforePresent, stands after the outer one in the trace. The index
  // is used unchecked and must be from 0 to 118.
  void note(int i) {
    ++calls[i];
    if (tracing) trace.push_back(i);
  }
  // The switch is tested first and stops the expression there, since drawState() makes more than
  // 600 reads of the device per draw. insert() reports in second whether the key was new: draws
  // with states A, B, A raise newDrawStates by 2.
  void fileDrawState() {
    if (trackDrawStates && drawStates.insert(drawState()).second) ++newDrawStates;
  }
  // For keys already built by copyState or presentState. It does not look at trackDrawStates: the
  // callers test that first, together with the success of the call, so no key is built for
  // nothing.
  void fileState(const std::string& state) {
    if (drawStates.insert(state).second) ++newDrawStates;
  }

 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    note(kMethodQueryInterface);
    return real->QueryInterface(riid, ppvObject);
  }
  // The real device's count is not touched, since the wrapper holds just one reference on it for
  // its whole life.
  ULONG STDMETHODCALLTYPE AddRef() override {
    note(kMethodAddRef);
    return ++refs;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // Has to come before the count is lowered: after the last release the object, with its calls
    // and trace, no longer exists. For the same reason a test must read its counts before letting
    // go of its own reference.
    note(kMethodRelease);
    // With references left, nothing but the number changes. Starting at 1, an AddRef makes it 2,
    // the next Release returns 1, and the one after that falls through to the cleanup.
    if (--refs) return refs;
    // Gives back the reference taken over in the constructor. It must precede the delete, because
    // real is a member of the object being deleted.
    real->Release();
    delete this;
    return 0;
  }
  HRESULT STDMETHODCALLTYPE TestCooperativeLevel() override {
    note(kMethodTestCooperativeLevel);
    // The real device is not asked while an answer is forced. Setting D3DERR_DEVICELOST and then
    // D3DERR_DEVICENOTRESET plays through the usual stages of a loss; S_OK ends the simulation.
    return forcedCooperativeLevel != S_OK ? forcedCooperativeLevel : real->TestCooperativeLevel();
  }
  UINT STDMETHODCALLTYPE GetAvailableTextureMem() override {
    note(kMethodGetAvailableTextureMem);
    return real->GetAvailableTextureMem();
  }
  HRESULT STDMETHODCALLTYPE EvictManagedResources() override {
    note(kMethodEvictManagedResources);
    return real->EvictManagedResources();
  }
  HRESULT STDMETHODCALLTYPE GetDirect3D(IDirect3D9** ppD3D9) override {
    note(kMethodGetDirect3D);
    return real->GetDirect3D(ppD3D9);
  }
  HRESULT STDMETHODCALLTYPE GetDeviceCaps(D3DCAPS9* pCaps) override {
    note(kMethodGetDeviceCaps);
    return real->GetDeviceCaps(pCaps);
  }
  HRESULT STDMETHODCALLTYPE GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override {
    note(kMethodGetDisplayMode);
    return real->GetDisplayMode(iSwapChain, pMode);
  }
  HRESULT STDMETHODCALLTYPE GetCreationParameters(D3DDEVICE_CREATION_PARAMETERS* pParameters) override {
    note(kMethodGetCreationParameters);
    return real->GetCreationParameters(pParameters);
  }
  HRESULT STDMETHODCALLTYPE SetCursorProperties(UINT XHotSpot, UINT YHotSpot,
                                                IDirect3DSurface9* pCursorBitmap) override {
    note(kMethodSetCursorProperties);
    return real->SetCursorProperties(XHotSpot, YHotSpot, pCursorBitmap);
  }
  void STDMETHODCALLTYPE SetCursorPosition(int X, int Y, DWORD Flags) override {
    note(kMethodSetCursorPosition);
    real->SetCursorPosition(X, Y, Flags);
  }
  BOOL STDMETHODCALLTYPE ShowCursor(BOOL bShow) override {
    note(kMethodShowCursor);
    return real->ShowCursor(bShow);
  }
  HRESULT STDMETHODCALLTYPE CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                                      IDirect3DSwapChain9** pSwapChain) override {
    note(kMethodCreateAdditionalSwapChain);
    return real->CreateAdditionalSwapChain(pPresentationParameters, pSwapChain);
  }
  HRESULT STDMETHODCALLTYPE GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** pSwapChain) override {
    note(kMethodGetSwapChain);
    return real->GetSwapChain(iSwapChain, pSwapChain);
  }
  UINT STDMETHODCALLTYPE GetNumberOfSwapChains() override {
    note(kMethodGetNumberOfSwapChains);
    return real->GetNumberOfSwapChains();
  }
  HRESULT STDMETHODCALLTYPE Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override {
    note(kMethodReset);
    // The reset makes the device forget every program: no state is known after it.
    drawStates.clear();
    // Cleared along with the set, before the outcome is known, so a refused reset also starts the
    // count afresh. After a reset, a state seen earlier counts as new again.
    newDrawStates = 0;
    // The real device never sees a refused reset and keeps its resources and settings. The
    // assignment is also the returned value, so lastResetResult cannot differ from what the caller
    // got.
    if (forcedResetResult != S_OK) return lastResetResult = forcedResetResult;
    return lastResetResult = real->Reset(pPresentationParameters);
  }
  HRESULT STDMETHODCALLTYPE Present(const RECT* src_rect, const RECT* dst_rect, HWND dst_window_override,
                                    const RGNDATA* dirty_region) override {
    note(kMethodPresent);
    // Runs after Present is counted and before the real call. Whatever the callback calls on this
    // wrapper is counted and traced as well, behind the Present itself.
    if (beforePresent) beforePresent();
    const HRESULT hr = real->Present(src_rect, dst_rect, dst_window_override, dirty_region);
    // Filed after the call because only a present that succeeded counts; one that fails, for
    // instance on a lost device, adds nothing. The key depends on window and back buffer sizes,
    // not on the picture, so filing after the swap loses nothing.
    if (trackDrawStates && SUCCEEDED(hr)) fileState(presentState(dst_window_override));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE GetBackBuffer(UINT iSwapChain, UINT iBackBuffer, D3DBACKBUFFER_TYPE Type,
                                          IDirect3DSurface9** ppBackBuffer) override {
    note(kMethodGetBackBuffer);
    return real->GetBackBuffer(iSwapChain, iBackBuffer, Type, ppBackBuffer);
  }
  HRESULT STDMETHODCALLTYPE GetRasterStatus(UINT iSwapChain, D3DRASTER_STATUS* pRasterStatus) override {
    note(kMethodGetRasterStatus);
    return real->GetRasterStatus(iSwapChain, pRasterStatus);
  }
  HRESULT STDMETHODCALLTYPE SetDialogBoxMode(BOOL bEnableDialogs) override {
    note(kMethodSetDialogBoxMode);
    return real->SetDialogBoxMode(bEnableDialogs);
  }
  void STDMETHODCALLTYPE SetGammaRamp(UINT swapchain_idx, DWORD flags, const D3DGAMMARAMP* ramp) override {
    note(kMethodSetGammaRamp);
    real->SetGammaRamp(swapchain_idx, flags, ramp);
  }
  void STDMETHODCALLTYPE GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override {
    note(kMethodGetGammaRamp);
    real->GetGammaRamp(iSwapChain, pRamp);
  }
  // The texture handed back is the real device's own object, not a wrapper. Locking or releasing
  // it therefore goes straight to it and shows up in neither the counts nor the trace. The same
  // holds for the buffers and surfaces created below.
  HRESULT STDMETHODCALLTYPE CreateTexture(UINT Width, UINT Height, UINT Levels, DWORD Usage, D3DFORMAT Format,
                                          D3DPOOL Pool, IDirect3DTexture9** ppTexture, HANDLE* pSharedHandle) override {
    note(kMethodCreateTexture);
    return real->CreateTexture(Width, Height, Levels, Usage, Format, Pool, ppTexture, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateVolumeTexture(UINT Width, UINT Height, UINT Depth, UINT Levels, DWORD Usage,
                                                D3DFORMAT Format, D3DPOOL Pool,
                                                IDirect3DVolumeTexture9** ppVolumeTexture,
                                                HANDLE* pSharedHandle) override {
    note(kMethodCreateVolumeTexture);
    return real->CreateVolumeTexture(Width, Height, Depth, Levels, Usage, Format, Pool, ppVolumeTexture, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateCubeTexture(UINT EdgeLength, UINT Levels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DCubeTexture9** ppCubeTexture, HANDLE* pSharedHandle) override {
    note(kMethodCreateCubeTexture);
    return real->CreateCubeTexture(EdgeLength, Levels, Usage, Format, Pool, ppCubeTexture, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexBuffer(UINT Length, DWORD Usage, DWORD FVF, D3DPOOL Pool,
                                               IDirect3DVertexBuffer9** ppVertexBuffer,
                                               HANDLE* pSharedHandle) override {
    note(kMethodCreateVertexBuffer);
    return real->CreateVertexBuffer(Length, Usage, FVF, Pool, ppVertexBuffer, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateIndexBuffer(UINT Length, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                              IDirect3DIndexBuffer9** ppIndexBuffer, HANDLE* pSharedHandle) override {
    note(kMethodCreateIndexBuffer);
    return real->CreateIndexBuffer(Length, Usage, Format, Pool, ppIndexBuffer, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateRenderTarget(UINT Width, UINT Height, D3DFORMAT Format,
                                               D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality, BOOL Lockable,
                                               IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    note(kMethodCreateRenderTarget);
    return real->CreateRenderTarget(Width, Height, Format, MultiSample, MultisampleQuality, Lockable, ppSurface,
                                    pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE CreateDepthStencilSurface(UINT Width, UINT Height, D3DFORMAT Format,
                                                      D3DMULTISAMPLE_TYPE MultiSample, DWORD MultisampleQuality,
                                                      BOOL Discard, IDirect3DSurface9** ppSurface,
                                                      HANDLE* pSharedHandle) override {
    note(kMethodCreateDepthStencilSurface);
    return real->CreateDepthStencilSurface(Width, Height, Format, MultiSample, MultisampleQuality, Discard, ppSurface,
                                           pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE UpdateSurface(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                          IDirect3DSurface9* dst_surface, const POINT* dst_point) override {
    note(kMethodUpdateSurface);
    return real->UpdateSurface(src_surface, src_rect, dst_surface, dst_point);
  }
  HRESULT STDMETHODCALLTYPE UpdateTexture(IDirect3DBaseTexture9* pSourceTexture,
                                          IDirect3DBaseTexture9* pDestinationTexture) override {
    note(kMethodUpdateTexture);
    return real->UpdateTexture(pSourceTexture, pDestinationTexture);
  }
  HRESULT STDMETHODCALLTYPE GetRenderTargetData(IDirect3DSurface9* pRenderTarget,
                                                IDirect3DSurface9* pDestSurface) override {
    note(kMethodGetRenderTargetData);
    return real->GetRenderTargetData(pRenderTarget, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override {
    note(kMethodGetFrontBufferData);
    return real->GetFrontBufferData(iSwapChain, pDestSurface);
  }
  HRESULT STDMETHODCALLTYPE StretchRect(IDirect3DSurface9* src_surface, const RECT* src_rect,
                                        IDirect3DSurface9* dst_surface, const RECT* dst_rect,
                                        D3DTEXTUREFILTERTYPE filter) override {
    note(kMethodStretchRect);
    const HRESULT hr = real->StretchRect(src_surface, src_rect, dst_surface, dst_rect, filter);
    // The key is built from the arguments and the surfaces' descriptions, which the copy does not
    // change, so it can wait until the result is known.
    if (trackDrawStates && SUCCEEDED(hr)) fileState(copyState(src_surface, src_rect, dst_surface, dst_rect, filter));
    return hr;
  }
  HRESULT STDMETHODCALLTYPE ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR color) override {
    note(kMethodColorFill);
    return real->ColorFill(surface, rect, color);
  }
  HRESULT STDMETHODCALLTYPE CreateOffscreenPlainSurface(UINT Width, UINT Height, D3DFORMAT Format, D3DPOOL Pool,
                                                        IDirect3DSurface9** ppSurface, HANDLE* pSharedHandle) override {
    note(kMethodCreateOffscreenPlainSurface);
    return real->CreateOffscreenPlainSurface(Width, Height, Format, Pool, ppSurface, pSharedHandle);
  }
  HRESULT STDMETHODCALLTYPE SetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9* pRenderTarget) override {
    note(kMethodSetRenderTarget);
    return real->SetRenderTarget(RenderTargetIndex, pRenderTarget);
  }
  HRESULT STDMETHODCALLTYPE GetRenderTarget(DWORD RenderTargetIndex, IDirect3DSurface9** ppRenderTarget) override {
    note(kMethodGetRenderTarget);
    return real->GetRenderTarget(RenderTargetIndex, ppRenderTarget);
  }
  HRESULT STDMETHODCALLTYPE SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override {
    note(kMethodSetDepthStencilSurface);
    return real->SetDepthStencilSurface(pNewZStencil);
  }
  HRESULT STDMETHODCALLTYPE GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override {
    note(kMethodGetDepthStencilSurface);
    return real->GetDepthStencilSurface(ppZStencilSurface);
  }
  HRESULT STDMETHODCALLTYPE BeginScene() override {
    note(kMethodBeginScene);
    return real->BeginScene();
  }
  HRESULT STDMETHODCALLTYPE EndScene() override {
    note(kMethodEndScene);
    return real->EndScene();
  }
  HRESULT STDMETHODCALLTYPE Clear(DWORD rect_count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                                  DWORD stencil) override {
    note(kMethodClear);
    return real->Clear(rect_count, rects, flags, color, z, stencil);
  }
  // Matrices are not part of drawState(), so two draws that differ only in their transforms count
  // as one state.
  HRESULT STDMETHODCALLTYPE SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    note(kMethodSetTransform);
    return real->SetTransform(state, matrix);
  }
  HRESULT STDMETHODCALLTYPE GetTransform(D3DTRANSFORMSTATETYPE State, D3DMATRIX* pMatrix) override {
    note(kMethodGetTransform);
    return real->GetTransform(State, pMatrix);
  }
  HRESULT STDMETHODCALLTYPE MultiplyTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override {
    note(kMethodMultiplyTransform);
    return real->MultiplyTransform(state, matrix);
  }
  HRESULT STDMETHODCALLTYPE SetViewport(const D3DVIEWPORT9* viewport) override {
    note(kMethodSetViewport);
    return real->SetViewport(viewport);
  }
  HRESULT STDMETHODCALLTYPE GetViewport(D3DVIEWPORT9* pViewport) override {
    note(kMethodGetViewport);
    return real->GetViewport(pViewport);
  }
  HRESULT STDMETHODCALLTYPE SetMaterial(const D3DMATERIAL9* material) override {
    note(kMethodSetMaterial);
    return real->SetMaterial(material);
  }
  HRESULT STDMETHODCALLTYPE GetMaterial(D3DMATERIAL9* pMaterial) override {
    note(kMethodGetMaterial);
    return real->GetMaterial(pMaterial);
  }
  HRESULT STDMETHODCALLTYPE SetLight(DWORD index, const D3DLIGHT9* light) override {
    note(kMethodSetLight);
    return real->SetLight(index, light);
  }
  HRESULT STDMETHODCALLTYPE GetLight(DWORD Index, D3DLIGHT9* arg1) override {
    note(kMethodGetLight);
    return real->GetLight(Index, arg1);
  }
  HRESULT STDMETHODCALLTYPE LightEnable(DWORD Index, BOOL Enable) override {
    note(kMethodLightEnable);
    return real->LightEnable(Index, Enable);
  }
  HRESULT STDMETHODCALLTYPE GetLightEnable(DWORD Index, BOOL* pEnable) override {
    note(kMethodGetLightEnable);
    return real->GetLightEnable(Index, pEnable);
  }
  HRESULT STDMETHODCALLTYPE SetClipPlane(DWORD index, const float* plane) override {
    note(kMethodSetClipPlane);
    // Direct3D 9 numbers render states, planes and the like separately; this array has 8 rows, and
    // an index beyond them is passed on without being recorded. For an index below 8, plane must
    // point to four floats, 16 bytes, which are copied so the caller may reuse its buffer.
    if (index < 8) std::memcpy(clipPlanes[index], plane, sizeof(clipPlanes[index]));
    return real->SetClipPlane(index, plane);
  }
  HRESULT STDMETHODCALLTYPE GetClipPlane(DWORD Index, float* pPlane) override {
    note(kMethodGetClipPlane);
    return real->GetClipPlane(Index, pPlane);
  }
  HRESULT STDMETHODCALLTYPE SetRenderState(D3DRENDERSTATETYPE State, DWORD Value) override {
    note(kMethodSetRenderState);
    // The cast makes a negative value huge, so one comparison guards both ends of the array. The
    // highest state in the interface, D3DRS_BLENDOPALPHA, is 209 and fits.
    if (unsigned(State) < 256) renderStates[State] = Value;
    return real->SetRenderState(State, Value);
  }
  // Answers from the real device, not from renderStates. The two can differ, for example before a
  // state was first sent, when the mirror holds 0 and the device its default.
  HRESULT STDMETHODCALLTYPE GetRenderState(D3DRENDERSTATETYPE State, DWORD* pValue) override {
    note(kMethodGetRenderState);
    return real->GetRenderState(State, pValue);
  }
  HRESULT STDMETHODCALLTYPE CreateStateBlock(D3DSTATEBLOCKTYPE Type, IDirect3DStateBlock9** ppSB) override {
    note(kMethodCreateStateBlock);
    return real->CreateStateBlock(Type, ppSB);
  }
  // Until EndStateBlock the real device records the set calls instead of applying them. They still
  // pass through here, so they are counted, and render states and clip planes are mirrored as
  // though they had been applied.
  HRESULT STDMETHODCALLTYPE BeginStateBlock() override {
    note(kMethodBeginStateBlock);
    return real->BeginStateBlock();
  }
  // The block belongs to the real device: its Apply and Capture do not pass through this wrapper,
  // are not counted and leave renderStates and clipPlanes unchanged. drawState() does see the
  // effect of Apply, because it reads the device itself.
  HRESULT STDMETHODCALLTYPE EndStateBlock(IDirect3DStateBlock9** ppSB) override {
    note(kMethodEndStateBlock);
    return real->EndStateBlock(ppSB);
  }
  HRESULT STDMETHODCALLTYPE SetClipStatus(const D3DCLIPSTATUS9* clip_status) override {
    note(kMethodSetClipStatus);
    return real->SetClipStatus(clip_status);
  }
  HRESULT STDMETHODCALLTYPE GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override {
    note(kMethodGetClipStatus);
    return real->GetClipStatus(pClipStatus);
  }
  HRESULT STDMETHODCALLTYPE GetTexture(DWORD Stage, IDirect3DBaseTexture9** ppTexture) override {
    note(kMethodGetTexture);
    return real->GetTexture(Stage, ppTexture);
  }
  HRESULT STDMETHODCALLTYPE SetTexture(DWORD Stage, IDirect3DBaseTexture9* pTexture) override {
    note(kMethodSetTexture);
    return real->SetTexture(Stage, pTexture);
  }
  HRESULT STDMETHODCALLTYPE GetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD* pValue) override {
    note(kMethodGetTextureStageState);
    return real->GetTextureStageState(Stage, Type, pValue);
  }
  HRESULT STDMETHODCALLTYPE SetTextureStageState(DWORD Stage, D3DTEXTURESTAGESTATETYPE Type, DWORD Value) override {
    note(kMethodSetTextureStageState);
    return real->SetTextureStageState(Stage, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE GetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD* pValue) override {
    note(kMethodGetSamplerState);
    return real->GetSamplerState(Sampler, Type, pValue);
  }
  // Not mirrored in a field. A changed value still matters to the filed states: switching one
  // sampler from wrapping to clamping makes the next tracked draw a new state if that combination
  // was not seen before.
  HRESULT STDMETHODCALLTYPE SetSamplerState(DWORD Sampler, D3DSAMPLERSTATETYPE Type, DWORD Value) override {
    note(kMethodSetSamplerState);
    return real->SetSamplerState(Sampler, Type, Value);
  }
  HRESULT STDMETHODCALLTYPE ValidateDevice(DWORD* pNumPasses) override {
    note(kMethodValidateDevice);
    return real->ValidateDevice(pNumPasses);
  }
  HRESULT STDMETHODCALLTYPE SetPaletteEntries(UINT palette_idx, const PALETTEENTRY* entries) override {
    note(kMethodSetPaletteEntries);
    return real->SetPaletteEntries(palette_idx, entries);
  }
  HRESULT STDMETHODCALLTYPE GetPaletteEntries(UINT PaletteNumber, PALETTEENTRY* pEntries) override {
    note(kMethodGetPaletteEntries);
    return real->GetPaletteEntries(PaletteNumber, pEntries);
  }
  HRESULT STDMETHODCALLTYPE SetCurrentTexturePalette(UINT PaletteNumber) override {
    note(kMethodSetCurrentTexturePalette);
    return real->SetCurrentTexturePalette(PaletteNumber);
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTexturePalette(UINT* PaletteNumber) override {
    note(kMethodGetCurrentTexturePalette);
    return real->GetCurrentTexturePalette(PaletteNumber);
  }
  // The rectangle is not in the draw key, but D3DRS_SCISSORTESTENABLE is, as a render state.
  // Moving the rectangle files nothing new; turning the test on can.
  HRESULT STDMETHODCALLTYPE SetScissorRect(const RECT* rect) override {
    note(kMethodSetScissorRect);
    return real->SetScissorRect(rect);
  }
  HRESULT STDMETHODCALLTYPE GetScissorRect(RECT* pRect) override {
    note(kMethodGetScissorRect);
    return real->GetScissorRect(pRect);
  }
  HRESULT STDMETHODCALLTYPE SetSoftwareVertexProcessing(BOOL bSoftware) override {
    note(kMethodSetSoftwareVertexProcessing);
    return real->SetSoftwareVertexProcessing(bSoftware);
  }
  BOOL STDMETHODCALLTYPE GetSoftwareVertexProcessing() override {
    note(kMethodGetSoftwareVertexProcessing);
    return real->GetSoftwareVertexProcessing();
  }
  HRESULT STDMETHODCALLTYPE SetNPatchMode(float nSegments) override {
    note(kMethodSetNPatchMode);
    return real->SetNPatchMode(nSegments);
  }
  float STDMETHODCALLTYPE GetNPatchMode() override {
    note(kMethodGetNPatchMode);
    return real->GetNPatchMode();
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitive(D3DPRIMITIVETYPE PrimitiveType, UINT StartVertex,
                                          UINT PrimitiveCount) override {
    note(kMethodDrawPrimitive);
    // Filed before the draw is passed on and without regard to its result, so a draw the device
    // refuses is filed too. Copies and presents differ here: they are filed only on success.
    fileDrawState();
    return real->DrawPrimitive(PrimitiveType, StartVertex, PrimitiveCount);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitive(D3DPRIMITIVETYPE arg0, INT BaseVertexIndex, UINT MinVertexIndex,
                                                 UINT NumVertices, UINT startIndex, UINT primCount) override {
    note(kMethodDrawIndexedPrimitive);
    fileDrawState();
    // Comes after counting and filing, so a refused draw is still seen as an attempt by the test,
    // while the real device draws nothing.
    if (forcedDrawIndexedResult != S_OK) return forcedDrawIndexedResult;
    return real->DrawIndexedPrimitive(arg0, BaseVertexIndex, MinVertexIndex, NumVertices, startIndex, primCount);
  }
  HRESULT STDMETHODCALLTYPE DrawPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT primitive_count, const void* data,
                                            UINT stride) override {
    note(kMethodDrawPrimitiveUP);
    fileDrawState();
    return real->DrawPrimitiveUP(primitive_type, primitive_count, data, stride);
  }
  HRESULT STDMETHODCALLTYPE DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitive_type, UINT min_vertex_idx,
                                                   UINT vertex_count, UINT primitive_count, const void* index_data,
                                                   D3DFORMAT index_format, const void* data, UINT stride) override {
    note(kMethodDrawIndexedPrimitiveUP);
    fileDrawState();
    return real->DrawIndexedPrimitiveUP(primitive_type, min_vertex_idx, vertex_count, primitive_count, index_data,
                                        index_format, data, stride);
  }
  HRESULT STDMETHODCALLTYPE ProcessVertices(UINT SrcStartIndex, UINT DestIndex, UINT VertexCount,
                                            IDirect3DVertexBuffer9* pDestBuffer,
                                            IDirect3DVertexDeclaration9* pVertexDecl, DWORD Flags) override {
    note(kMethodProcessVertices);
    return real->ProcessVertices(SrcStartIndex, DestIndex, VertexCount, pDestBuffer, pVertexDecl, Flags);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements,
                                                    IDirect3DVertexDeclaration9** declaration) override {
    note(kMethodCreateVertexDeclaration);
    return real->CreateVertexDeclaration(elements, declaration);
  }
  HRESULT STDMETHODCALLTYPE SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override {
    note(kMethodSetVertexDeclaration);
    return real->SetVertexDeclaration(pDecl);
  }
  HRESULT STDMETHODCALLTYPE GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override {
    note(kMethodGetVertexDeclaration);
    return real->GetVertexDeclaration(ppDecl);
  }
  HRESULT STDMETHODCALLTYPE SetFVF(DWORD FVF) override {
    note(kMethodSetFVF);
    return real->SetFVF(FVF);
  }
  HRESULT STDMETHODCALLTYPE GetFVF(DWORD* pFVF) override {
    note(kMethodGetFVF);
    return real->GetFVF(pFVF);
  }
  HRESULT STDMETHODCALLTYPE CreateVertexShader(const DWORD* byte_code, IDirect3DVertexShader9** shader) override {
    note(kMethodCreateVertexShader);
    return real->CreateVertexShader(byte_code, shader);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShader(IDirect3DVertexShader9* pShader) override {
    note(kMethodSetVertexShader);
    return real->SetVertexShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShader(IDirect3DVertexShader9** ppShader) override {
    note(kMethodGetVertexShader);
    return real->GetVertexShader(ppShader);
  }
  // Counts as one call however many registers it sets. Constant values are not part of the draw
  // key, so one shader drawn with many sets of constants remains a single state.
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantF(UINT reg_idx, const float* data, UINT count) override {
    note(kMethodSetVertexShaderConstantF);
    return real->SetVertexShaderConstantF(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantF(UINT StartRegister, float* pConstantData,
                                                     UINT Vector4fCount) override {
    note(kMethodGetVertexShaderConstantF);
    return real->GetVertexShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantI(UINT reg_idx, const int* data, UINT count) override {
    note(kMethodSetVertexShaderConstantI);
    return real->SetVertexShaderConstantI(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantI(UINT StartRegister, int* pConstantData,
                                                     UINT Vector4iCount) override {
    note(kMethodGetVertexShaderConstantI);
    return real->GetVertexShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE SetVertexShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override {
    note(kMethodSetVertexShaderConstantB);
    return real->SetVertexShaderConstantB(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetVertexShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    note(kMethodGetVertexShaderConstantB);
    return real->GetVertexShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  // Buffers, offsets and strides stay out of the draw key; only the vertex declaration describes
  // the input there. Drawing another mesh with the same layout and settings is no new state.
  HRESULT STDMETHODCALLTYPE SetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9* pStreamData, UINT OffsetInBytes,
                                            UINT Stride) override {
    note(kMethodSetStreamSource);
    return real->SetStreamSource(StreamNumber, pStreamData, OffsetInBytes, Stride);
  }
  HRESULT STDMETHODCALLTYPE GetStreamSource(UINT StreamNumber, IDirect3DVertexBuffer9** ppStreamData,
                                            UINT* OffsetInBytes, UINT* pStride) override {
    note(kMethodGetStreamSource);
    return real->GetStreamSource(StreamNumber, ppStreamData, OffsetInBytes, pStride);
  }
  HRESULT STDMETHODCALLTYPE SetStreamSourceFreq(UINT StreamNumber, UINT Divider) override {
    note(kMethodSetStreamSourceFreq);
    return real->SetStreamSourceFreq(StreamNumber, Divider);
  }
  HRESULT STDMETHODCALLTYPE GetStreamSourceFreq(UINT StreamNumber, UINT* Divider) override {
    note(kMethodGetStreamSourceFreq);
    return real->GetStreamSourceFreq(StreamNumber, Divider);
  }
  HRESULT STDMETHODCALLTYPE SetIndices(IDirect3DIndexBuffer9* pIndexData) override {
    note(kMethodSetIndices);
    return real->SetIndices(pIndexData);
  }
  HRESULT STDMETHODCALLTYPE GetIndices(IDirect3DIndexBuffer9** ppIndexData) override {
    note(kMethodGetIndices);
    return real->GetIndices(ppIndexData);
  }
  HRESULT STDMETHODCALLTYPE CreatePixelShader(const DWORD* byte_code, IDirect3DPixelShader9** shader) override {
    note(kMethodCreatePixelShader);
    return real->CreatePixelShader(byte_code, shader);
  }
  // The shader set here is the real device's object, so the address the caller holds is the one
  // drawState() reads back. Setting null returns to fixed-function pixel processing, which is
  // filed as a null address.
  HRESULT STDMETHODCALLTYPE SetPixelShader(IDirect3DPixelShader9* pShader) override {
    note(kMethodSetPixelShader);
    return real->SetPixelShader(pShader);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShader(IDirect3DPixelShader9** ppShader) override {
    note(kMethodGetPixelShader);
    return real->GetPixelShader(ppShader);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantF(UINT reg_idx, const float* data, UINT count) override {
    note(kMethodSetPixelShaderConstantF);
    return real->SetPixelShaderConstantF(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantF(UINT StartRegister, float* pConstantData,
                                                    UINT Vector4fCount) override {
    note(kMethodGetPixelShaderConstantF);
    return real->GetPixelShaderConstantF(StartRegister, pConstantData, Vector4fCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantI(UINT reg_idx, const int* data, UINT count) override {
    note(kMethodSetPixelShaderConstantI);
    return real->SetPixelShaderConstantI(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantI(UINT StartRegister, int* pConstantData,
                                                    UINT Vector4iCount) override {
    note(kMethodGetPixelShaderConstantI);
    return real->GetPixelShaderConstantI(StartRegister, pConstantData, Vector4iCount);
  }
  HRESULT STDMETHODCALLTYPE SetPixelShaderConstantB(UINT reg_idx, const BOOL* data, UINT count) override {
    note(kMethodSetPixelShaderConstantB);
    return real->SetPixelShaderConstantB(reg_idx, data, count);
  }
  HRESULT STDMETHODCALLTYPE GetPixelShaderConstantB(UINT StartRegister, BOOL* pConstantData, UINT BoolCount) override {
    note(kMethodGetPixelShaderConstantB);
    return real->GetPixelShaderConstantB(StartRegister, pConstantData, BoolCount);
  }
  HRESULT STDMETHODCALLTYPE DrawRectPatch(UINT handle, const float* segment_count,
                                          const D3DRECTPATCH_INFO* patch_info) override {
    note(kMethodDrawRectPatch);
    return real->DrawRectPatch(handle, segment_count, patch_info);
  }
  HRESULT STDMETHODCALLTYPE DrawTriPatch(UINT handle, const float* segment_count,
                                         const D3DTRIPATCH_INFO* patch_info) override {
    note(kMethodDrawTriPatch);
    return real->DrawTriPatch(handle, segment_count, patch_info);
  }
  HRESULT STDMETHODCALLTYPE DeletePatch(UINT Handle) override {
    note(kMethodDeletePatch);
    return real->DeletePatch(Handle);
  }
  // Only the creation is counted. The query is the real device's object, so its Issue and GetData
  // calls go directly to it.
  HRESULT STDMETHODCALLTYPE CreateQuery(D3DQUERYTYPE Type, IDirect3DQuery9** ppQuery) override {
    note(kMethodCreateQuery);
    return real->CreateQuery(Type, ppQuery);
  }
};

}  // namespace WineCheck
