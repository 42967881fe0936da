// A fault on the compile worker under Wine ends the process with the fault's code and a line in
// its log, never with code 0: the program runs itself again as a child that faults inside a
// compile-thread job; the parent reads the child's exit code and its standard error.
#include <windows.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hlsl/compile_limits.h"
#include "hlsl/compile_thread.h"
#include "tests/wine_check.h"

namespace {

const char* const kChildSwitch = "--fault-on-the-compile-thread";
int* volatile g_nowhere = nullptr;  // read at run time: the store cannot be left out

int faultingChild() {
  Driver3D::Hlsl::runOnStack(Driver3D::Hlsl::kCompileLimits.stackBytes, [] { *g_nowhere = 1; });
  std::printf("the fault returned\n");
  return 0;
}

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

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) return faultingChild();

  // An ordinary job runs on the worker, and returns.
  bool ran = false;
  WineCheck::check(Driver3D::Hlsl::runOnStack(Driver3D::Hlsl::kCompileLimits.stackBytes, [&] { ran = true; }) && ran,
                   "a job runs on the compile thread");

  // The child inherits this process's (Unix) standard error, pointed at a file beside this
  // program while the child starts.
  const char* const logName = "compile_fault_wine.log";
  const int log = open(logName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (!WineCheck::check(log >= 0, "the child's log can be written")) return WineCheck::finish();
  // The Winelib program itself: the .exe beside it is its launcher script.
  char self[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string commandLine = std::string("\"") + self + ".so\" " + kChildSwitch;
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
  if (!WineCheck::check(started, "the child starts: " + commandLine)) return WineCheck::finish();
  const bool ended = WaitForSingleObject(child.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(child.hProcess, 1);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  char codeText[16];
  std::snprintf(codeText, sizeof(codeText), "%08lX", static_cast<unsigned long>(code));
  WineCheck::check(ended, "the faulting child ends");
  WineCheck::check(code == EXCEPTION_ACCESS_VIOLATION, std::string("its exit code is the fault's: ") + codeText);
  const std::string text = readFile(logName);
  WineCheck::check(text.find("*** Crash: exception C0000005") != std::string::npos &&
                       text.find("on the HLSL compile thread") != std::string::npos &&
                       text.find("the fault returned") == std::string::npos,
                   "its log names the fault: " + text.substr(0, 300));
  return WineCheck::finish();
}
