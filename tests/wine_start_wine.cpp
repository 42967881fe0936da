// How Wine started this process: through its preloader, which maps the address ranges Wine keeps
// for itself (the low area, the shared user data page at 0x7ffe0000, the top-down area) before
// its loader or C library runs. Started without it, the loader (linked at 0x7d000000) gets a heap
// that the kernel places anywhere in the 1 GB above it, and that glibc grows in 2 MB steps when
// large blocks take huge pages (as the harness asks): now and then the heap holds the shared user
// data page, and Wine ends the process with status 1 before any program code runs, saying why
// only on its "err" channel, which the tests turn off.
#include <unistd.h>

#include <climits>
#include <string>

#include "tests/wine_check.h"

int main() {
  char image[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", image, sizeof(image) - 1);
  const std::string path = length > 0 ? std::string(image, size_t(length)) : std::string("(unknown)");
  // Debian installs the preloader as wine64-preloader, a link to wine64-preloader.static.
  const std::string name = path.substr(path.rfind('/') + 1);
  const bool preloaded = name.rfind("wine64-preloader", 0) == 0;
  WineCheck::check(preloaded, "the process runs in Wine's preloader: " + path);
  return WineCheck::finish();
}
