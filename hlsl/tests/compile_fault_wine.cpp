// A fault on the compile worker under Wine ends the process with the fault's code and a line in
// its log, never with code 0: the program runs itself again as a child that faults inside a
// compile-thread job; the parent reads the child's exit code and its standard error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "hlsl/compile_limits.h"
#include "hlsl/compile_thread.h"
#include "tests/wine_check.h"
#include "tests/wine_child.h"

namespace {

const char* const kChildSwitch = "--fault-on-the-compile-thread";
int* volatile g_nowhere = nullptr;  // read at run time: the store cannot be left out

int faultingChild() {
  Driver3D::Hlsl::runOnStack(Driver3D::Hlsl::kCompileLimits.stackBytes, [] { *g_nowhere = 1; });
  std::printf("the fault returned\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], kChildSwitch) == 0) return faultingChild();

  // An ordinary job runs on the worker, and returns.
  bool ran = false;
  WineCheck::check(Driver3D::Hlsl::runOnStack(Driver3D::Hlsl::kCompileLimits.stackBytes, [&] { ran = true; }) && ran,
                   "a job runs on the compile thread");

  const char* const logName = "compile_fault_wine.log";
  DWORD code = 0;
  const bool ended = WineChild::run(kChildSwitch, logName, code);
  char codeText[16];
  std::snprintf(codeText, sizeof(codeText), "%08lX", static_cast<unsigned long>(code));
  WineCheck::check(ended, "the faulting child starts and ends");
  WineCheck::check(code == EXCEPTION_ACCESS_VIOLATION, std::string("its exit code is the fault's: ") + codeText);
  const std::string text = WineChild::readFile(logName);
  WineCheck::check(text.find("*** Crash: exception C0000005") != std::string::npos &&
                       text.find("on the HLSL compile thread") != std::string::npos &&
                       text.find("the fault returned") == std::string::npos,
                   "its log names the fault: " + text.substr(0, 300));
  return WineCheck::finish();
}
