#include "hlsl/compile_thread.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace Driver3D {
namespace Hlsl {
namespace {

class CWorker {
 public:
  explicit CWorker(size_t stackBytes) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return;
    started_ = pthread_attr_setstacksize(&attributes, stackBytes) == 0 &&
               pthread_create(&thread_, &attributes, &CWorker::main, this) == 0;
    pthread_attr_destroy(&attributes);
  }
  ~CWorker() {
    if (!started_) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    pthread_join(thread_, nullptr);
  }
  CWorker(const CWorker&) = delete;
  CWorker& operator=(const CWorker&) = delete;

  bool run(const std::function<void()>& job) {
    if (!started_) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    job_ = &job;
    wake_.notify_all();
    done_.wait(lock, [&] { return job_ == nullptr; });
    return true;
  }

 private:
  static void* main(void* self) {
    static_cast<CWorker*>(self)->loop();
    return nullptr;
  }
  void loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || job_ != nullptr; });
      if (stop_) return;
      (*job_)();
      job_ = nullptr;
      done_.notify_all();
    }
  }

  pthread_t thread_{};
  bool started_ = false;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void()>* job_ = nullptr;
  bool stop_ = false;
};

}  // namespace

bool runOnStack(size_t stackBytes, const std::function<void()>& job) {
  thread_local CWorker worker(stackBytes);
  return worker.run(job);
}

}  // namespace Hlsl
}  // namespace Driver3D
