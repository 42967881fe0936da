// Win32 implementation of the platform layer, linked into the Winelib modules.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "util/platform.h"

namespace Util {
namespace Platform {

void debugOutput(const char* text) {
  OutputDebugStringA(text);
  std::fputs(text, stderr);
}

int64_t perfCounter() {
  LARGE_INTEGER v;
  QueryPerformanceCounter(&v);
  return v.QuadPart;
}

int64_t perfFrequency() {
  LARGE_INTEGER v;
  QueryPerformanceFrequency(&v);
  return v.QuadPart;
}

uint32_t milliseconds() { return GetTickCount(); }

std::string getCurrentDirectory() {
  DWORD n = GetCurrentDirectoryA(0, nullptr);
  if (n == 0) return std::string();
  std::vector<char> buf(n);
  DWORD got = GetCurrentDirectoryA(n, buf.data());
  return std::string(buf.data(), got < n ? got : n - 1);
}

bool setCurrentDirectory(const std::string& path) { return SetCurrentDirectoryA(path.c_str()) != 0; }

std::string getModulePath(const char* moduleName) {
  HMODULE module = GetModuleHandleA(moduleName);
  std::vector<char> buf(4);
  DWORD len = 0;
  for (;;) {
    len = GetModuleFileNameA(module, buf.data(), DWORD(buf.size()));
    if (len == 0) return std::string();
    if (len < buf.size()) break;
    buf.resize(size_t(len) * 2);
  }
  return std::string(buf.data(), len);
}

std::string hostPath(const std::string& name) {
  if (name.empty()) return name;
  DWORD n = GetFullPathNameA(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::vector<char> full(n);
  if (GetFullPathNameA(name.c_str(), n, full.data(), nullptr) == 0) return name;
  int wn = MultiByteToWideChar(CP_ACP, 0, full.data(), -1, nullptr, 0);
  std::vector<WCHAR> wide(size_t(wn > 0 ? wn : 1));
  MultiByteToWideChar(CP_ACP, 0, full.data(), -1, wide.data(), wn);
  char* unixName = wine_get_unix_file_name(wide.data());
  if (!unixName) return name;
  std::string out(unixName);
  HeapFree(GetProcessHeap(), 0, unixName);
  return out;
}

}  // namespace Platform
}  // namespace Util
