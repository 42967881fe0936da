// The compile worker as a Win32 thread in the Winelib modules, installed when the module loads
// (compile_thread.h). A fault on it ends the process at once with the fault's code, after a line
// in the debug log (util/platform.h): the front end's state is broken past repair, and the caller
// waits for a result that will never come.
#include <windows.h>

#include "hlsl/compile_thread.h"
#include "util/platform.h"

namespace Driver3D {
namespace Hlsl {
namespace {

struct TThreadCall {
  void (*entry)(void*);
  void* argument;
};

DWORD WINAPI win32ThreadMain(void* call) {
  Util::Platform::endProcessOnFault("the HLSL compile thread");
  const TThreadCall c = *static_cast<TThreadCall*>(call);
  delete static_cast<TThreadCall*>(call);
  c.entry(c.argument);
  return 0;
}

bool startWin32Thread(size_t stackBytes, void (*entry)(void*), void* argument) {
  auto* call = new TThreadCall{entry, argument};
  // The size reserves the stack; the pages are committed as it grows.
  HANDLE thread = CreateThread(nullptr, stackBytes, &win32ThreadMain, call, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) {
    delete call;
    return false;
  }
  CloseHandle(thread);
  return true;
}

[[maybe_unused]] const bool g_installed = (setThreadStart(&startWin32Thread), true);

}  // namespace
}  // namespace Hlsl
}  // namespace Driver3D
