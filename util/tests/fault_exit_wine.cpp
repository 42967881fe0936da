// A fault on a watched thread under Wine ends the process with the fault's code and a "*** Crash"
// line in its log, never leaving it running: the program runs itself again as a child that
// watches its main thread and then faults there, or on a thread of startThread's; the parent
// reads the child's exit code and its standard error. A stack overflow is such a fault (the
// handler has room after the guard page), also when it comes in frames larger than a page that
// skip pages as code built without stack probes does. A fault the platform's own libraries raise
// and handle themselves is left to them. The program's threads have the stack the program's have.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/wine_check.h"
#include "tests/wine_child.h"
#include "util/platform.h"

// Exported by the platform's kernel32, not declared by its headers.
extern "C" void WINAPI GetCurrentThreadStackLimits(ULONG_PTR* lowLimit, ULONG_PTR* highLimit);

namespace {

int* volatile g_nowhere = nullptr;  // read at run time: the store cannot be left out

// Recurses until the stack runs out: each call keeps a frame the compiler cannot fold away (the
// depth limit is read at run time, so the recursion is not endless to the compiler).
size_t volatile g_endlessDepth = SIZE_MAX;
__attribute__((noinline)) int recurse(size_t depth) {
  volatile char frame[512];
  frame[depth % sizeof(frame)] = char(depth);
  return depth < g_endlessDepth ? recurse(depth + 1) + frame[0] : 0;
}

// The same with a frame larger than a page, built without stack probes as the libraries the
// program calls are (Lua's string functions keep an 8.5 KB buffer, the C library has 33 KB
// frames): its first touch is at its bottom, pages below the last one touched.
template <size_t kFrameBytes>
__attribute__((noinline, optimize("no-stack-clash-protection"))) int recurseUnprobed(size_t depth) {
  volatile char frame[kFrameBytes];
  frame[0] = char(depth);
  return depth < g_endlessDepth ? recurseUnprobed<kFrameBytes>(depth + 1) + frame[0] : 0;
}

// The stack the program's main thread and its default threads get (cmake/Winelib.cmake): at least
// the 8 MB Lua assumes.
constexpr ULONG_PTR kLeastStackBytes = 8 * 1024 * 1024;
ULONG_PTR threadStackBytes() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return high - low;
}

const char* const kMainThread = "the main thread";
const char* const kWorker = "the worker thread";

struct TCase {
  const char* mode;
  const char* thread;  // the thread that faults: kMainThread or a thread of startThread's
  void (*fault)();
  DWORD code;         // the child's exit code
  const char* line;   // what its log must hold; null: no crash line at all
  const char* where;  // and where the line places the fault
};

const TCase kCases[] = {
    {"access-violation", kMainThread, [] { *g_nowhere = 1; }, EXCEPTION_ACCESS_VIOLATION,
     "*** Crash: exception C0000005 at address 0x", "on the main thread"},
    {"illegal-instruction", kMainThread, [] { __builtin_trap(); }, EXCEPTION_ILLEGAL_INSTRUCTION,
     "*** Crash: exception C000001D at address 0x", "on the main thread"},
    {"stack-overflow", kMainThread, [] { std::printf("%d\n", recurse(0)); }, EXCEPTION_STACK_OVERFLOW,
     "*** Crash: exception C00000FD at address 0x", "on the main thread"},
    // The C library's abort () (after std::terminate, a failed check): Wine raises its own code.
    {"abort", kMainThread, [] { std::abort(); }, 0x80000101, "*** Crash: exception 80000101 at address 0x",
     "on the main thread"},
    // Wine probes the pointer inside a guarded block of its own and returns TRUE.
    {"guarded-probe", kMainThread,
     [] { std::printf("probe %d\n", IsBadReadPtr(reinterpret_cast<const void*>(0x10), 4)); }, 0, nullptr, nullptr},
    // A thread the program starts is watched from its start.
    {"worker-access-violation", kWorker, [] { *g_nowhere = 1; }, EXCEPTION_ACCESS_VIOLATION,
     "*** Crash: exception C0000005 at address 0x", "on the worker thread"},
    {"worker-stack-overflow", kWorker, [] { std::printf("%d\n", recurse(0)); }, EXCEPTION_STACK_OVERFLOW,
     "*** Crash: exception C00000FD at address 0x", "on the worker thread"},
    {"big-frame-stack-overflow", kMainThread, [] { std::printf("%d\n", recurseUnprobed<8704>(0)); },
     EXCEPTION_STACK_OVERFLOW, "*** Crash: exception C00000FD at address 0x", "on the main thread"},
    {"worker-big-frame-stack-overflow", kWorker, [] { std::printf("%d\n", recurseUnprobed<8704>(0)); },
     EXCEPTION_STACK_OVERFLOW, "*** Crash: exception C00000FD at address 0x", "on the worker thread"},
    {"huge-frame-stack-overflow", kMainThread, [] { std::printf("%d\n", recurseUnprobed<65536>(0)); },
     EXCEPTION_STACK_OVERFLOW, "*** Crash: exception C00000FD at address 0x", "on the main thread"},
};

}  // namespace

int main(int argc, char** argv) {
  for (const TCase& c : kCases) {
    if (argc > 1 && std::strcmp(argv[1], c.mode) == 0) {
      Util::Platform::endProcessOnFault(kMainThread);
      if (c.thread == kMainThread) {
        c.fault();
      } else {
        Util::Platform::TThread* worker = Util::Platform::startThread(
            c.thread, [](void* fault) { reinterpret_cast<void (*)()>(fault)(); }, reinterpret_cast<void*>(c.fault));
        if (worker) Util::Platform::joinThread(worker);
      }
      std::fprintf(stderr, "the child went on\n");
      return 0;
    }
  }
  WineCheck::check(threadStackBytes() >= kLeastStackBytes,
                   "the main thread's stack is " + std::to_string(threadStackBytes() / 1024) + " KB");
  ULONG_PTR workerStack = 0;
  Util::Platform::TThread* worker = Util::Platform::startThread(
      "the worker thread", [](void* bytes) { *static_cast<ULONG_PTR*>(bytes) = threadStackBytes(); }, &workerStack);
  if (worker) Util::Platform::joinThread(worker);
  WineCheck::check(workerStack >= kLeastStackBytes,
                   "a started thread's stack is " + std::to_string(workerStack / 1024) + " KB");
  for (const TCase& c : kCases) {
    const std::string logName = std::string("fault_exit_wine_") + c.mode + ".log";
    DWORD code = 0;
    const bool ended = WineChild::run(c.mode, logName.c_str(), code);
    char codeText[16];
    std::snprintf(codeText, sizeof(codeText), "%08lX", static_cast<unsigned long>(code));
    WineCheck::check(ended, std::string(c.mode) + ": the child ends");
    WineCheck::check(code == c.code, std::string(c.mode) + ": its exit code is " + codeText);
    const std::string text = WineChild::readFile(logName.c_str());
    const bool lineHeld = c.line ? text.find(c.line) != std::string::npos && text.find(c.where) != std::string::npos
                                 : text.find("*** Crash") == std::string::npos;
    const bool wentOn = text.find("the child went on") != std::string::npos;
    WineCheck::check(lineHeld && wentOn == !c.line, std::string(c.mode) + ": its log: " + text.substr(0, 300));
  }
  return WineCheck::finish();
}
