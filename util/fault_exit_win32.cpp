// How a Winelib module ends when it cannot go on (util/platform.h): a line in the debug log, then
// the process ends at once with the fault's code. A fault on a watched thread is taken by a
// vectored handler, which the platform calls before any frame's handler: in a Winelib module most
// frames are C++ (ELF) frames, whose unwind data the platform's frame dispatch does not read, so
// an unhandled-exception filter is never reached from them, and under Wine the dispatch through
// them may overflow the thread's stack and end that thread alone, leaving a process that never
// ends. After a stack overflow the handler runs in room the thread kept at the bottom of its stack.
#include <windows.h>
#include <winternl.h>

#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "util/platform.h"

// Exported by the platform's kernel32, not declared by its headers.
extern "C" BOOL WINAPI SetThreadStackGuarantee(ULONG* stackSizeInBytes);

namespace Util {
namespace Platform {
namespace {

// The stack a watched thread keeps for the handler after a stack overflow: the dispatch, the
// handler's text and the debugger output take a few kilobytes, and a frame the overflow came in
// may have skipped pages of the room (below). A fault past this room would end the thread alone.
constexpr ULONG kOverflowRoomBytes = 256 * 1024;

// What an abort () of native code (the C library's, after std::terminate or a failed check)
// becomes under Wine: its SIGABRT handler raises this code, of warning severity.
constexpr DWORD kWineAbortCode = 0x80000101;

thread_local const char* t_watchedThread = nullptr;

// The name is read and written only from these plain (System V) functions: in a WINAPI
// (Microsoft calling convention) function GCC 12 lets the thread-local access sequence overwrite
// %rdi while the function still keeps a value there.
__attribute__((noinline)) void setWatchedThread(const char* name) { t_watchedThread = name; }
__attribute__((noinline)) const char* watchedThread() { return t_watchedThread; }

// Faults that end the process: errors (an access violation, an illegal instruction, a stack
// overflow ...) and native code's abort (). Informational and warning codes (a debug-output text,
// a breakpoint a debugger handles) pass.
bool isFatal(DWORD code) { return (code & 0xC0000000u) == 0xC0000000u || code == kWineAbortCode; }

// Keeps kOverflowRoomBytes of the calling thread's stack for the handler: the platform raises a
// stack overflow when the stack grows into the guaranteed room, which it then gives the handler.
// Wine commits a thread's whole stack when it starts, with one guard page at its bottom, so the
// guarantee alone never comes into play there: the overflow comes on that last guard page, with
// about one page left, and the handler faulting past it ends the thread alone. So every page of
// the room becomes a guard page: Wine raises the overflow at the first touch of any of them (and
// turns the whole room back into plain stack for the handler), so a frame larger than a page that
// skips pages (code built without stack probes: Lua's string functions keep an 8 KB buffer, the C
// library has frames of 33 KB) still lands in the room, with the rest of it left below.
void keepOverflowRoom() {
  ULONG room = kOverflowRoomBytes;
  if (!SetThreadStackGuarantee(&room)) return;  // a stack too small for the room: the platform's one page
  SYSTEM_INFO system;
  GetSystemInfo(&system);
  // The room starts at the platform's own guard page, above the stack's last page.
  char* const roomBottom = static_cast<char*>(NtCurrentTeb()->DeallocationStack) + system.dwPageSize;
  // Only committed pages well below the stack in use become guard pages (on Windows the pages
  // below the stack in use are only reserved, and the guarantee works as it is).
  const char here = 0;
  MEMORY_BASIC_INFORMATION region;
  if (VirtualQuery(roomBottom + kOverflowRoomBytes, &region, sizeof(region)) != sizeof(region) ||
      region.State != MEM_COMMIT || roomBottom + kOverflowRoomBytes + system.dwPageSize > &here)
    return;
  DWORD previous;
  VirtualProtect(roomBottom, kOverflowRoomBytes, PAGE_READWRITE | PAGE_GUARD, &previous);
}

// True when address lies in one of the platform's own DLLs (Wine's, in its system folder): they
// raise and handle faults of their own (probing a pointer inside a guarded block), which must
// reach their handlers. The program's own modules, and native code outside any module (the C
// library, Lua, Mesa), are not.
bool inPlatformLibrary(void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCSTR>(address), &module))
    return false;
  char modulePath[MAX_PATH], systemFolder[MAX_PATH];
  const UINT folderLength = GetSystemDirectoryA(systemFolder, MAX_PATH);
  const DWORD pathLength = GetModuleFileNameA(module, modulePath, MAX_PATH);
  return folderLength > 0 && folderLength < MAX_PATH && pathLength > folderLength && pathLength < MAX_PATH &&
         modulePath[folderLength] == '\\' && strncasecmp(modulePath, systemFolder, folderLength) == 0;
}

LONG WINAPI endOnFault(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD& record = *info->ExceptionRecord;
  const char* thread = watchedThread();
  // A stack overflow ends the process wherever it comes: a platform library that handled it
  // would leave the thread with no room for the next.
  if (!thread || !isFatal(record.ExceptionCode) ||
      (record.ExceptionCode != EXCEPTION_STACK_OVERFLOW && inPlatformLibrary(record.ExceptionAddress)))
    return EXCEPTION_CONTINUE_SEARCH;
  // The text is made on the stack: the thread may hold any lock, the allocator's among them.
  char text[256];
  std::snprintf(text, sizeof(text),
                "*** Crash: exception %08lX at address 0x%llx on %s: the program ends without its shutdown\n",
                static_cast<unsigned long>(record.ExceptionCode),
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(record.ExceptionAddress)), thread);
  crash(text, record.ExceptionCode);
}

}  // namespace

void crash(const char* text, uint32_t code) {
  // write () takes no lock of the C library's streams; then the debugger output.
  for (size_t done = 0, size = std::strlen(text); done < size;) {
    const ssize_t n = write(2, text + done, size - done);
    if (n <= 0) break;
    done += size_t(n);
  }
  OutputDebugStringA(text);
  TerminateProcess(GetCurrentProcess(), code);
  ExitProcess(code);  // not reached: TerminateProcess does not return for the current process
}

void endProcessOnFault(const char* threadName) {
  static std::once_flag handlerAdded;
  // Last among the vectored handlers: a platform library's own vectored handler resolves its
  // faults first.
  std::call_once(handlerAdded, [] { AddVectoredExceptionHandler(0, &endOnFault); });
  if (!watchedThread()) keepOverflowRoom();
  setWatchedThread(threadName);
}

struct TThread {
  HANDLE handle;
};

namespace {

struct TThreadStart {
  const char* name;
  void (*entry)(void*);
  void* argument;
};

DWORD WINAPI watchedThreadMain(void* start) {
  const TThreadStart s = *static_cast<TThreadStart*>(start);
  delete static_cast<TThreadStart*>(start);
  endProcessOnFault(s.name);
  s.entry(s.argument);
  return 0;
}

}  // namespace

TThread* startThread(const char* threadName, void (*entry)(void*), void* argument) {
  auto* thread = new TThread{nullptr};
  auto* start = new TThreadStart{threadName, entry, argument};
  thread->handle = CreateThread(nullptr, 0, &watchedThreadMain, start, 0, nullptr);
  if (!thread->handle) {
    delete start;
    delete thread;
    return nullptr;
  }
  WCHAR description[128];
  if (MultiByteToWideChar(CP_UTF8, 0, threadName, -1, description, 128) > 0)
    SetThreadDescription(thread->handle, description);
  return thread;
}

void joinThread(TThread* thread) {
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

}  // namespace Platform
}  // namespace Util
