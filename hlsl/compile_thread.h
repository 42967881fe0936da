// Runs a job on a thread with a stack of a given size and waits for it: the front end recurses
// deeper than the 1 MB stack of a Wine thread allows. Each calling thread gets one such worker,
// started at its first job and kept (starting a thread with a large stack costs milliseconds).
// The job must not call the platform (Win32) API: the worker is not a thread the platform knows.
#pragma once

#include <cstddef>
#include <functional>

namespace Driver3D {
namespace Hlsl {

// False when no such thread could be started (the job has not run). A calling thread always
// asks for the same size: the worker keeps the stack it started with.
bool runOnStack(size_t stackBytes, const std::function<void()>& job);

}  // namespace Hlsl
}  // namespace Driver3D
