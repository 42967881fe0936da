// A fault on a watched thread under Wine ends the process with the fault's code and a "*** Crash"
// line in its log, never leaving it running: the program runs itself again as a child that
// watches its main thread and then faults there; the parent reads the child's exit code and its
// standard error. A fault the platform's own libraries raise and handle themselves is left to
// them.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/wine_check.h"
#include "tests/wine_child.h"
#include "util/platform.h"

namespace {

int* volatile g_nowhere = nullptr;  // read at run time: the store cannot be left out

struct TCase {
  const char* mode;
  void (*fault)();
  DWORD code;         // the child's exit code
  const char* line;   // what its log must hold; null: no crash line at all
  const char* where;  // and where the line places the fault
};

const TCase kCases[] = {
    {"access-violation", [] { *g_nowhere = 1; }, EXCEPTION_ACCESS_VIOLATION,
     "*** Crash: exception C0000005 at address 0x", "on the main thread"},
    {"illegal-instruction", [] { __builtin_trap(); }, EXCEPTION_ILLEGAL_INSTRUCTION,
     "*** Crash: exception C000001D at address 0x", "on the main thread"},
    // The C library's abort () (after std::terminate, a failed check): Wine raises its own code.
    {"abort", [] { std::abort(); }, 0x80000101, "*** Crash: exception 80000101 at address 0x", "on the main thread"},
    // Wine probes the pointer inside a guarded block of its own and returns TRUE.
    {"guarded-probe", [] { std::printf("probe %d\n", IsBadReadPtr(reinterpret_cast<const void*>(0x10), 4)); }, 0,
     nullptr, nullptr},
};

}  // namespace

int main(int argc, char** argv) {
  for (const TCase& c : kCases) {
    if (argc > 1 && std::strcmp(argv[1], c.mode) == 0) {
      Util::Platform::endProcessOnFault("the main thread");
      c.fault();
      std::fprintf(stderr, "the child went on\n");
      return 0;
    }
  }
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
