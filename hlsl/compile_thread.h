// Runs a job on a thread with a stack of a given size and waits for it: the front end recurses
// deeper than the 1 MB stack of a Wine thread allows. Each calling thread gets one such worker,
// started at its first job and kept (starting a thread with a large stack costs milliseconds).
// The job must not call the platform (Win32) API.
//
// The worker is started by the installed thread start: natively a POSIX thread; the Winelib
// modules install a Win32 thread (compile_thread_win32.cpp, linked with the assembly check), on
// which a fault in the front end ends the process with the fault's code and a line in the debug
// log. A POSIX thread is one Wine does not know: its fault handler finds no thread data there,
// faults itself, and the process vanishes with exit code 0.
#pragma once

#include <cstddef>
#include <functional>

namespace Driver3D {
namespace Hlsl {

// False when no such thread could be started (the job has not run). A calling thread always
// asks for the same size: the worker keeps the stack it started with.
bool runOnStack(size_t stackBytes, const std::function<void()>& job);

// Starts a detached thread with a stack of stackBytes that calls entry(argument); false when
// it could not be started.
using ThreadStart = bool (*)(size_t stackBytes, void (*entry)(void*), void* argument);

// Installs how workers started from now on are started (nullptr: the POSIX thread).
void setThreadStart(ThreadStart start);

}  // namespace Hlsl
}  // namespace Driver3D
