// Mappings from the program's small indices to Direct3D 9 values: one table
// per kind, indexed by the program's value, each tied to its size. An index
// outside a table maps to the table's fallback (never read past the end).
#pragma once

#ifndef NOMINMAX
#define NOMINMAX  // std::min and std::max, not the Windows macros
#endif
#include <windows.h>
#include <d3d9.h>

#include <cstdint>
#include <iterator>

#include "driver3d/render_states.h"
#include "driver3d/texture.h"

namespace Driver3D {
namespace D3DTables {

// N comes from the array itself, so the bound follows the table when entries are added. The index
// is unsigned, so a negative value converted to it becomes huge and takes the fallback. T is
// deduced from both the table and the fallback, so a D3D enumerator passed with a DWORD table
// needs a cast to DWORD.
template <class T, size_t N>
inline T lookup(const T (&table)[N], uint32_t index, T fallback) {
  return index < N ? table[index] : fallback;
}

// The position in the list is the program's index, so entries must not be reordered. Index 6 gives
// D3DTOP_DISABLE, just as index 0 does.
inline const DWORD kStageOp[] = {
    D3DTOP_DISABLE,    D3DTOP_SELECTARG1,  D3DTOP_SELECTARG2,        D3DTOP_MODULATE,
    D3DTOP_MODULATE2X, D3DTOP_MODULATE4X,  D3DTOP_DISABLE,           D3DTOP_ADD,
    D3DTOP_ADDSIGNED,  D3DTOP_ADDSIGNED2X, D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDCURRENTALPHA,
    D3DTOP_SUBTRACT,   D3DTOP_ADDSMOOTH,   D3DTOP_DOTPRODUCT3,       D3DTOP_MULTIPLYADD,
    D3DTOP_LERP,       D3DTOP_BUMPENVMAP};
// This checks the number of entries only; two swapped entries would still compile.
static_assert(std::size(kStageOp) == kStageOpCount, "one entry per stage operation index");

// Plain argument selectors: modifier flags such as D3DTA_COMPLEMENT are not part of the table and
// have to be combined with the looked-up value.
inline const DWORD kStageArg[] = {D3DTA_CURRENT, D3DTA_DIFFUSE, D3DTA_SPECULAR,
                                  D3DTA_TEXTURE, D3DTA_TFACTOR, D3DTA_TEMP};
static_assert(std::size(kStageArg) == kStageArgCount, "one entry per stage argument index");

// The order is not Direct3D's, so adding a constant to the index cannot replace the table: index 3
// gives D3DBLEND_SRCALPHA, which is 5, while index 4 gives D3DBLEND_INVSRCCOLOR, which is 4.
inline const DWORD kBlendFactor[] = {
    D3DBLEND_ZERO,        D3DBLEND_ONE,       D3DBLEND_SRCCOLOR,  D3DBLEND_SRCALPHA,     D3DBLEND_INVSRCCOLOR,
    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR, D3DBLEND_DESTALPHA, D3DBLEND_INVDESTCOLOR, D3DBLEND_INVDESTALPHA};
static_assert(std::size(kBlendFactor) == kBlendFactorCount, "one entry per blend factor index");

inline const DWORD kBlendOp[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                                 D3DBLENDOP_MAX};
static_assert(std::size(kBlendOp) == kBlendOpCount, "one entry per blend operation index");

// Code 0 is clamp, whereas Direct3D numbers wrap first; border addressing has no code here.
inline const DWORD kAddress[] = {D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP, D3DTADDRESS_MIRROR, D3DTADDRESS_MIRRORONCE};
static_assert(std::size(kAddress) == kAddressCount, "one entry per address code");

inline const DWORD kCull[] = {D3DCULL_CW, D3DCULL_CCW, D3DCULL_NONE};
// The same indices with the winding swapped: index 0 gives CCW here and CW in kCull, while index 2
// culls nothing in either. A change to one table needs its mirror in the other.
inline const DWORD kCullInverted[] = {D3DCULL_CCW, D3DCULL_CW, D3DCULL_NONE};
static_assert(std::size(kCull) == kCullModeCount && std::size(kCullInverted) == kCullModeCount,
              "one entry per cull index");

inline const DWORD kCmp[] = {D3DCMP_NEVER,   D3DCMP_LESS,     D3DCMP_EQUAL,        D3DCMP_LESSEQUAL,
                             D3DCMP_GREATER, D3DCMP_NOTEQUAL, D3DCMP_GREATEREQUAL, D3DCMP_ALWAYS};
static_assert(std::size(kCmp) == kCmpCount, "one entry per comparison index");

// INCRSAT and DECRSAT (3 and 4) stop at the ends of the stencil range, while INCR and DECR (6 and
// 7) wrap around.
inline const DWORD kStencilOp[] = {D3DSTENCILOP_KEEP,    D3DSTENCILOP_ZERO,    D3DSTENCILOP_REPLACE,
                                   D3DSTENCILOP_INCRSAT, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_INVERT,
                                   D3DSTENCILOP_INCR,    D3DSTENCILOP_DECR};
static_assert(std::size(kStencilOp) == kStencilOpCount, "one entry per stencil operation index");

// Runs opposite to Direct3D's numbering: index 0 is solid, which is 3 there.
inline const DWORD kFill[] = {D3DFILL_SOLID, D3DFILL_WIREFRAME, D3DFILL_POINT};
static_assert(std::size(kFill) == kFillModeCount, "one entry per fill index");

// Filter codes: 0 point, 1 linear, anything else none.
inline DWORD filter(uint32_t code) { return code == 0 ? D3DTEXF_POINT : code == 1 ? D3DTEXF_LINEAR : D3DTEXF_NONE; }

// Buffer type -> format (render targets and the capability checks); every
// type not listed is A8B8G8R8.
inline const D3DFORMAT kBufferFormat[] = {
    D3DFMT_A8B8G8R8,      D3DFMT_A8R8G8B8,     D3DFMT_A16B16G16R16F, D3DFMT_A8B8G8R8,       // 0-3
    D3DFMT_A8B8G8R8,      D3DFMT_R8G8B8,       D3DFMT_A8R8G8B8,      D3DFMT_X8R8G8B8,       // 4-7
    D3DFMT_R5G6B5,        D3DFMT_X1R5G5B5,     D3DFMT_A1R5G5B5,      D3DFMT_A4R4G4B4,       // 8-11
    D3DFMT_R3G3B2,        D3DFMT_A8R3G3B2,     D3DFMT_X4R4G4B4,      D3DFMT_A2B10G10R10,    // 12-15
    D3DFMT_A8B8G8R8,      D3DFMT_X8B8G8R8,     D3DFMT_G16R16,        D3DFMT_A2R10G10B10,    // 16-19
    D3DFMT_A16B16G16R16,  D3DFMT_MULTI2_ARGB8, D3DFMT_R16F,          D3DFMT_G16R16F,        // 20-23
    D3DFMT_A16B16G16R16F, D3DFMT_R32F,         D3DFMT_G32R32F,       D3DFMT_A32B32G32R32F,  // 24-27
};
// A buffer type added to CTexture without a format here stops the build instead of silently taking
// the fallback.
static_assert(std::size(kBufferFormat) == CTexture::kNumBufferTypes, "one format per buffer type");
// Type 8 gives D3DFMT_R5G6B5; type 28, one past the last entry, gives the fallback.
inline D3DFORMAT bufferFormat(uint32_t type) { return lookup(kBufferFormat, type, D3DFMT_A8B8G8R8); }

}  // namespace D3DTables
}  // namespace Driver3D
