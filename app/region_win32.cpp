// Window regions from the alpha channel of a picture.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "app/dialogs_win32.h"
#include "app/launch/alpha_runs.h"

namespace App {

namespace {

// Rectangles turned into a region per batch, then united with the result.
constexpr size_t kRectsPerRegion = 2000;

// Unites rects [from, to) with region (created on the first batch).
bool uniteBatch(const std::vector<TRunRect>& rects, size_t from, size_t to, HRGN& region) {
  const size_t count = to - from;
  std::vector<BYTE> buffer(sizeof(RGNDATAHEADER) + count * sizeof(RECT));
  RGNDATA* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh.dwSize = sizeof(RGNDATAHEADER);
  data->rdh.iType = RDH_RECTANGLES;
  data->rdh.nCount = static_cast<DWORD>(count);
  data->rdh.nRgnSize = static_cast<DWORD>(count * sizeof(RECT));
  SetRect(&data->rdh.rcBound, 0x7fffffff, 0x7fffffff, -0x7fffffff, -0x7fffffff);
  RECT* out = reinterpret_cast<RECT*>(data->Buffer);
  for (size_t i = 0; i < count; ++i) {
    const TRunRect& r = rects[from + i];
    SetRect(&out[i], r.left, r.top, r.right, r.bottom);
    RECT& b = data->rdh.rcBound;
    b.left = std::min<LONG>(b.left, r.left), b.top = std::min<LONG>(b.top, r.top);
    b.right = std::max<LONG>(b.right, r.right), b.bottom = std::max<LONG>(b.bottom, r.bottom);
  }
  HRGN part = ExtCreateRegion(nullptr, static_cast<DWORD>(buffer.size()), data);
  if (!part) return false;
  if (!region) {
    region = part;
    return true;
  }
  CombineRgn(region, region, part, RGN_OR);
  DeleteObject(part);
  return true;
}

}  // namespace

bool createRegionFromDib(HBITMAP bitmap, HRGN& region, BYTE threshold) {
  region = nullptr;
  DIBSECTION dib{};
  if (!bitmap || GetObjectA(bitmap, sizeof(dib), &dib) != sizeof(dib) || dib.dsBmih.biBitCount != 32) return false;
  // The system reports a top-down DIB's height as positive: the pixels are
  // read through GetDIBits in one known layout (top row first, rows of
  // width x 4 bytes), whatever the DIB's own row order and stride.
  const int width = dib.dsBm.bmWidth, height = std::abs(dib.dsBm.bmHeight);
  if (width <= 0 || height <= 0) return false;
  std::vector<uint8_t> bits(static_cast<size_t>(width) * height * 4);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC screen = GetDC(nullptr);
  const int rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return false;
  TDibPixels pixels;
  pixels.bits = bits.data();
  pixels.width = width;
  pixels.height = -height;
  pixels.bitsPerPixel = 32;
  pixels.stride = static_cast<size_t>(width) * 4;
  pixels.size = bits.size();
  std::vector<TRunRect> rects;
  if (!findOpaqueRuns(pixels, threshold, rects)) return false;
  for (size_t from = 0; from < rects.size(); from += kRectsPerRegion) {
    if (!uniteBatch(rects, from, std::min(rects.size(), from + kRectsPerRegion), region)) {
      if (region) DeleteObject(region);
      region = nullptr;
      return false;
    }
  }
  return region != nullptr;
}

bool createRegionFromBitmap(int id, HRGN& region, BYTE threshold) {
  region = nullptr;
  HBITMAP bitmap =
      static_cast<HBITMAP>(LoadImageA(g_instance, MAKEINTRESOURCEA(id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bitmap) return false;
  const bool made = createRegionFromDib(bitmap, region, threshold);
  DeleteObject(bitmap);
  return made;
}

}  // namespace App
