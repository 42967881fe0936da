#include "hlsl/compile_thread.h"

#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cerrno>
#include <memory>

namespace Driver3D {
namespace Hlsl {
namespace {

struct TThreadCall {
  void (*entry)(void*);
  void* argument;
};

void* posixThreadMain(void* call) {
  const TThreadCall c = *static_cast<TThreadCall*>(call);
  delete static_cast<TThreadCall*>(call);
  c.entry(c.argument);
  return nullptr;
}

bool startPosixThread(size_t stackBytes, void (*entry)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  auto* call = new TThreadCall{entry, argument};
  pthread_t thread;
  const bool started = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
                       pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                       pthread_create(&thread, &attributes, &posixThreadMain, call) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete call;
  return started;
}

std::atomic<ThreadStart> g_threadStart{nullptr};

// POSIX semaphores: a wait holds no lock, so a worker the platform stopped while it waited (a
// process that ends stops its Win32 threads before the threads' own destructors run) leaves
// nothing held that the caller's end would wait for.
class CSemaphore {
 public:
  CSemaphore() { sem_init(&semaphore_, 0, 0); }
  ~CSemaphore() { sem_destroy(&semaphore_); }
  CSemaphore(const CSemaphore&) = delete;
  CSemaphore& operator=(const CSemaphore&) = delete;
  void post() { sem_post(&semaphore_); }
  void wait() {
    while (sem_wait(&semaphore_) != 0 && errno == EINTR) {
    }
  }

 private:
  sem_t semaphore_;
};

// What the caller and its worker share. The worker holds it too, so it is never joined: at the
// caller's end it is told to stop and lets go of the state by itself.
struct TWorkerState {
  CSemaphore wake, done;
  const std::function<void()>* job = nullptr;  // handed over by the semaphores
  std::atomic<bool> stop{false};
};

void workerLoop(void* argument) {
  auto* handed = static_cast<std::shared_ptr<TWorkerState>*>(argument);
  const std::shared_ptr<TWorkerState> state = std::move(*handed);
  delete handed;
  for (;;) {
    state->wake.wait();
    if (state->stop) return;
    (*state->job)();
    state->done.post();
  }
}

class CWorker {
 public:
  explicit CWorker(size_t stackBytes) : state_(std::make_shared<TWorkerState>()) {
    const ThreadStart start = g_threadStart.load();
    auto* handed = new std::shared_ptr<TWorkerState>(state_);
    started_ = (start ? start : &startPosixThread)(stackBytes, &workerLoop, handed);
    if (!started_) delete handed;
  }
  ~CWorker() {
    if (!started_) return;
    state_->stop = true;
    state_->wake.post();
  }
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  bool run(const std::function<void()>& job) {
    if (!started_) return false;
    state_->job = &job;
    state_->wake.post();
    state_->done.wait();
    return true;
  }

 private:
  std::shared_ptr<TWorkerState> state_;
  bool started_ = false;
};

}  // namespace

void setThreadStart(ThreadStart start) { g_threadStart = start; }

bool runOnStack(size_t stackBytes, const std::function<void()>& job) {
  thread_local CWorker worker(stackBytes);
  return worker.run(job);
}

}  // namespace Hlsl
}  // namespace Driver3D
