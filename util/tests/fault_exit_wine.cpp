// A fault on a watched thread under Wine ends the process with the fault's code and a "*** Crash"
// line in its log, never leaving it running: the program runs itself again as a child that
// watches its main thread and then faults there; the parent reads the child's exit code and its
// standard error. A fault the platform's own libraries raise and handle themselves is left to
// them.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/wine_check.h"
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

std::string readFile(const char* path) {
  std::string text;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof(block), f)) > 0) text.append(block, n);
    std::fclose(f);
  }
  return text;
}

// Runs this program as a child in mode, its standard error in logName; false when it did not
// start or end.
bool runChild(const char* mode, const char* logName, DWORD& code) {
  const int log = open(logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (log < 0) return false;
  // The Winelib program itself: the .exe beside it is its launcher script.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string commandLine = std::string("\"") + self + ".so\" " + mode;
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION child = {};
  std::fflush(stderr);
  const int savedError = dup(2);
  dup2(log, 2);
  const bool started =
      CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child) != 0;
  dup2(savedError, 2);
  close(savedError);
  close(log);
  if (!started) return false;
  const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(child.hProcess, 1);
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  return ended;
}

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
    const bool ended = runChild(c.mode, logName.c_str(), code);
    char codeText[16];
    std::snprintf(codeText, sizeof(codeText), "%08lX", static_cast<unsigned long>(code));
    WineCheck::check(ended, std::string(c.mode) + ": the child ends");
    WineCheck::check(code == c.code, std::string(c.mode) + ": its exit code is " + codeText);
    const std::string text = readFile(logName.c_str());
    const bool lineHeld = c.line ? text.find(c.line) != std::string::npos && text.find(c.where) != std::string::npos
                                 : text.find("*** Crash") == std::string::npos;
    const bool wentOn = text.find("the child went on") != std::string::npos;
    WineCheck::check(lineHeld && wentOn == !c.line, std::string(c.mode) + ": its log: " + text.substr(0, 300));
  }
  return WineCheck::finish();
}
