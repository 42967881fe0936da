// The compile worker as a Win32 thread in the Winelib modules, installed when the module loads
// (compile_thread.h). A fault on it ends the process at once with the fault's code, after a line
// in the debug log: the front end's state is broken past repair, and the caller waits for a
// result that will never come. The fault is taken by a vectored handler, which the platform calls
// before any frame's handler: in a Winelib module the frames of the worker are C++ frames, whose
// unwind data the platform's frame dispatch does not understand, and an unhandled-exception filter
// is never reached from them.
#include <windows.h>

#include <cstdio>
#include <mutex>

#include "hlsl/compile_thread.h"

namespace Driver3D {
namespace Hlsl {
namespace {

thread_local bool t_compileWorker = false;

// The flag is read and written only from these plain (System V) functions: in a WINAPI
// (Microsoft calling convention) function GCC 12 lets the thread-local access sequence overwrite
// %rdi while the function still keeps a value there (the thread's argument came out as garbage).
__attribute__((noinline)) void markCompileWorker() { t_compileWorker = true; }
__attribute__((noinline)) bool onCompileWorker() { return t_compileWorker; }

// Only the worker's own faults: on another thread an exception may be raised and handled as the
// platform's code intends. Informational and warning codes (a debug-output text, a breakpoint a
// debugger handles) pass.
LONG WINAPI endOnWorkerFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  if (!onCompileWorker() || (record.ExceptionCode & 0xC0000000u) != 0xC0000000u) return EXCEPTION_CONTINUE_SEARCH;
  // The text is made on the stack: the worker may hold any lock, the allocator's among them.
  char text[200];
  std::snprintf(text, sizeof(text),
                "*** Crash: exception %08lX at address %p on the HLSL compile thread: the program ends without "
                "its shutdown\n",
                static_cast<unsigned long>(record.ExceptionCode), record.ExceptionAddress);
  // The debug log: the debugger output, mirrored to stderr (as util/platform.h writes it).
  OutputDebugStringA(text);
  std::fputs(text, stderr);
  std::fflush(stderr);
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(record.ExceptionCode));
  return EXCEPTION_CONTINUE_SEARCH;
}

struct TThreadCall {
  void (*entry)(void*);
  void* argument;
};

DWORD WINAPI win32ThreadMain(void* call) {
  markCompileWorker();
  const TThreadCall c = *static_cast<TThreadCall*>(call);
  delete static_cast<TThreadCall*>(call);
  c.entry(c.argument);
  return 0;
}

bool startWin32Thread(size_t stackBytes, void (*entry)(void*), void* argument) {
  static std::once_flag handlerAdded;
  std::call_once(handlerAdded, [] { AddVectoredExceptionHandler(1, &endOnWorkerFault); });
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
