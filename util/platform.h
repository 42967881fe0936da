// The narrow platform layer the core reaches the operating system through.
// Plain C++ only: no Windows types, no wchar_t. The Winelib modules link the
// Win32 implementation (platform_win32.cpp); native programs and tests link
// the POSIX one (platform_posix.cpp, library util_posix).
#pragma once

#include <cstdint>
#include <string>

namespace Util {
namespace Platform {

// Sends one text to the debugger output; it is mirrored to stderr, because
// the debugger output is silent when nobody listens (under Wine, for example).
void debugOutput(const char* text);

// High-resolution counter and its ticks per second.
int64_t perfCounter();
int64_t perfFrequency();

// Milliseconds since some fixed point (wraps after 49 days, like the system tick).
uint32_t milliseconds();

// The process's current directory (Windows syntax under Wine, POSIX natively).
std::string getCurrentDirectory();
bool setCurrentDirectory(const std::string& path);

// Full file name of a loaded module; a null name means the program itself.
std::string getModulePath(const char* moduleName);

// The path the host C library must use for a program-side file name: under
// Wine the name is resolved against the Windows current directory and mapped
// to its Unix path; natively backslashes become slashes. Every file the core
// opens goes through this.
std::string hostPath(const std::string& name);

// Writes text ("*** Crash: ..." and its reason) to the debug output and stderr without taking any
// lock the crashing code may hold, then ends the process at once with code: nothing of the
// program runs any more (no destructor, no exit handler), since its state cannot be trusted.
[[noreturn]] void crash(const char* text, uint32_t code);

// From now on a fault on the calling thread (an access violation, an illegal instruction, an
// abort () of native code ...) ends the process through crash () with the fault's code, the line
// naming the fault and threadName ("the main thread"; a text that outlives the thread). A fault
// that the platform's own libraries raise and handle themselves is left to them, but for a stack
// overflow (C00000FD), for which the thread keeps the last 256 KB of its stack, however large the
// frame the overflow comes in. Natively it does nothing: the system already ends a process on
// such a fault.
void endProcessOnFault(const char* threadName);

// A thread of the program's own that runs entry(argument), watched from its start as
// endProcessOnFault(threadName) says; under Wine a Win32 thread named threadName for debuggers (a
// POSIX thread, std::thread's, is one Wine does not know: a fault on it finds no thread data,
// faults again, and the process vanishes with code 0). Null when it could not be started.
struct TThread;
TThread* startThread(const char* threadName, void (*entry)(void*), void* argument);
// Waits for the thread's end and frees it.
void joinThread(TThread* thread);

}  // namespace Platform
}  // namespace Util
