// The watch's thread sleeps on a condition variable while no script runs, and
// while a run is younger than quietSeconds (the frame loop's ticks end long
// before): a short run costs the main thread one lock and one notification.
#include "app/escape_watch.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "util/platform.h"

namespace {

// The watch's times, in one table.
struct TEscapeWatchTimes {
  double quietSeconds;  // a run's age before the watch reads the key itself
  double pollSeconds;   // between two readings of the key (a press lasts 0.1 s)
};
constexpr TEscapeWatchTimes kTimes = {0.25, 0.02};

using TClock = std::chrono::steady_clock;
using TSeconds = std::chrono::duration<double>;

}  // namespace

struct CEscapeWatch::TWatch {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool running = false;  // a script run is going on
  uint64_t run = 0;      // counts the runs begun
  TClock::time_point runBegan;
  bool escaped = false;  // Escape seen for this run
  TClock::time_point escapedAt;
  double limitSeconds = 0;
  TEscapeKey escapeKey;
  char text[192] = {};
  Util::Platform::TThread* thread = nullptr;
};

namespace {

void watch(void* parameter) {
  auto& w = *static_cast<CEscapeWatch::TWatch*>(parameter);
  std::unique_lock<std::mutex> lock(w.mutex);
  while (!w.stop) {
    if (!w.running) {
      w.changed.wait(lock);
      continue;
    }
    const TClock::time_point now = TClock::now();
    if (w.escaped) {
      const TClock::time_point due =
          w.escapedAt + std::chrono::duration_cast<TClock::duration>(TSeconds(w.limitSeconds));
      if (now >= due) Util::Platform::crash(w.text, kEscapeOverdueExitCode);
      w.changed.wait_until(lock, due);
      continue;
    }
    const TClock::time_point lookFrom =
        w.runBegan + std::chrono::duration_cast<TClock::duration>(TSeconds(kTimes.quietSeconds));
    if (now < lookFrom) {
      w.changed.wait_until(lock, lookFrom);
      continue;
    }
    // The key is read without the lock: the main thread never waits for it.
    const uint64_t run = w.run;
    lock.unlock();
    bool down = false;
    try {
      down = w.escapeKey && w.escapeKey();
    } catch (...) {  // a failed reading counts as no press
    }
    lock.lock();
    if (down && w.running && w.run == run && !w.escaped) {
      w.escaped = true;
      w.escapedAt = TClock::now();
      continue;
    }
    w.changed.wait_for(lock, TSeconds(kTimes.pollSeconds));
  }
}

}  // namespace

CEscapeWatch::CEscapeWatch(double limitSeconds, TEscapeKey escapeKey) : m_watch(new TWatch) {
  m_watch->limitSeconds = limitSeconds;
  m_watch->escapeKey = std::move(escapeKey);
  std::snprintf(m_watch->text, sizeof(m_watch->text),
                "*** Crash: the script did not stop within %g s of Escape: the program ends without its shutdown\n",
                limitSeconds);
  m_watch->thread = Util::Platform::startThread("the Escape watch thread", &watch, m_watch.get());
}

CEscapeWatch::~CEscapeWatch() {
  if (!m_watch->thread) return;
  {
    std::lock_guard<std::mutex> lock(m_watch->mutex);
    m_watch->stop = true;
  }
  m_watch->changed.notify_one();
  Util::Platform::joinThread(m_watch->thread);
}

void CEscapeWatch::runBegins(bool escapePending) {
  {
    std::lock_guard<std::mutex> lock(m_watch->mutex);
    m_watch->running = true;
    ++m_watch->run;
    m_watch->runBegan = TClock::now();
    m_watch->escaped = escapePending;
    m_watch->escapedAt = m_watch->runBegan;
  }
  m_watch->changed.notify_one();
}

void CEscapeWatch::runEnds() {
  std::lock_guard<std::mutex> lock(m_watch->mutex);
  m_watch->running = false;
  m_watch->escaped = false;
}

void CEscapeWatch::escapeSeen() {
  {
    std::lock_guard<std::mutex> lock(m_watch->mutex);
    if (!m_watch->running || m_watch->escaped) return;
    m_watch->escaped = true;
    m_watch->escapedAt = TClock::now();
  }
  m_watch->changed.notify_one();
}
