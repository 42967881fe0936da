#include "app/show_driver/x11_grab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ShowDriver {

TRect clipToScreen(const TRect& r, int screenWidth, int screenHeight) {
  // In 64 bits: a far origin plus a size must not overflow.
  const int64_t left = std::max<int64_t>(r.x, 0), top = std::max<int64_t>(r.y, 0);
  const int64_t right = std::min<int64_t>(int64_t(r.x) + std::max(r.width, 0), screenWidth);
  const int64_t bottom = std::min<int64_t>(int64_t(r.y) + std::max(r.height, 0), screenHeight);
  if (right <= left || bottom <= top) return TRect{};
  return TRect{int(left), int(top), int(right - left), int(bottom - top)};
}

namespace {
// Xlib's default handler ends the process on any error; a grab reports it instead.
bool g_xError = false;
int noteXError(Display*, XErrorEvent*) {
  g_xError = true;
  return 0;
}
}  // namespace

bool grabScreen(int x, int y, int width, int height, TFrame& out) {
  if (width <= 0 || height <= 0) return false;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  const int screen = DefaultScreen(display);
  const TRect part =
      clipToScreen(TRect{x, y, width, height}, DisplayWidth(display, screen), DisplayHeight(display, screen));
  XImage* image = nullptr;
  if (part.width > 0) {
    g_xError = false;
    XErrorHandler previous = XSetErrorHandler(noteXError);
    image = XGetImage(display, RootWindow(display, screen), part.x, part.y, static_cast<unsigned>(part.width),
                      static_cast<unsigned>(part.height), AllPlanes, ZPixmap);
    XSync(display, False);
    XSetErrorHandler(previous);
    if (image && g_xError) {
      XDestroyImage(image);
      image = nullptr;
    }
  }
  const bool ok = image != nullptr;
  if (ok) {
    out.width = width;
    out.height = height;
    out.pixels.assign(static_cast<size_t>(width) * height, 0u);
    for (int row = 0; row < part.height; ++row)
      for (int col = 0; col < part.width; ++col)
        out.pixels[static_cast<size_t>(part.y - y + row) * width + (part.x - x + col)] =
            static_cast<uint32_t>(XGetPixel(image, col, row)) & 0xffffff;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return ok;
}

namespace {
void put(std::FILE* f, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xff), f);
}
}  // namespace

bool saveBmp(const std::string& path, const TFrame& frame) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const uint32_t stride = (static_cast<uint32_t>(frame.width) * 3 + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(frame.height);
  std::fputc('B', f);
  std::fputc('M', f);
  put(f, 54 + image, 4);
  put(f, 0, 4);
  put(f, 54, 4);
  put(f, 40, 4);
  put(f, static_cast<uint32_t>(frame.width), 4);
  put(f, static_cast<uint32_t>(frame.height), 4);
  put(f, 1, 2);
  put(f, 24, 2);
  put(f, 0, 4);
  put(f, image, 4);
  put(f, 2835, 4);
  put(f, 2835, 4);
  put(f, 0, 4);
  put(f, 0, 4);
  for (int y = frame.height - 1; y >= 0; --y) {
    for (int x = 0; x < frame.width; ++x) put(f, frame.at(x, y), 3);
    for (uint32_t pad = static_cast<uint32_t>(frame.width) * 3; pad < stride; ++pad) std::fputc(0, f);
  }
  return std::fclose(f) == 0;
}

bool readBmpSize(const std::string& path, int& width, int& height) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char header[26] = {};
  const bool ok = std::fread(header, 1, sizeof(header), f) == sizeof(header) && header[0] == 'B' && header[1] == 'M';
  std::fclose(f);
  if (!ok) return false;
  auto read32 = [&](int at) {
    return static_cast<int32_t>(header[at] | header[at + 1] << 8 | header[at + 2] << 16 |
                                static_cast<uint32_t>(header[at + 3]) << 24);
  };
  width = read32(18);
  height = std::abs(read32(22));
  return true;
}

bool makeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool redirectStandardError(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return false;
  std::fflush(stderr);
  const bool ok = ::dup2(fd, 2) == 2;
  ::close(fd);
  return ok;
}

}  // namespace ShowDriver
