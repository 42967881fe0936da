// What the C heap keeps after threads free what they allocated, with glibc's defaults and with
// the device's heap bounds (keepFreedHeap): the resident memory after the frees less the one
// before the allocations, in a child process of its own for each measurement (the bounds are
// process-wide), the two ways alternated. Two cases: one thread other than the main one that
// allocates and frees 200 MB, and 8 threads that each allocate and free 40 MB at once, each
// freeing in the order it allocated and from the last block to the first. Blocks of 64 KB, as
// the rasteriser takes them; each page written, so that it is resident. Each case is measured
// twice: with the threads still alive after their frees (as the device's threads live as long as
// the program), and once they have ended (glibc trims a thread's arena when the thread exits).
//   heap_retention_bench [ROUNDS]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "backend_dx9/device/heap_retention.h"
#include "bench/bench_timing.h"

namespace {

struct TBenchLimits {
  static constexpr size_t kBlockBytes = size_t(64) << 10;
  static constexpr int kDefaultRounds = 5;
};

struct TCase {
  const char* name;
  int threads;
  size_t bytesPerThread;
  bool lastFirst;  // the blocks freed from the last allocated to the first
};

// When the resident memory is read: while the threads that freed are alive, or after they ended.
enum class EReadAt : int { kThreadsAlive, kThreadsEnded, kCount };
const char* const kReadAtNames[] = {"alive", "ended"};
static_assert(sizeof(kReadAtNames) / sizeof(kReadAtNames[0]) == size_t(EReadAt::kCount), "a name per reading");
const TCase kCases[] = {
    {"one_thread_200mb", 1, size_t(200) << 20, false},
    {"eight_threads_40mb", 8, size_t(40) << 20, false},
    {"one_thread_200mb_last_first", 1, size_t(200) << 20, true},
    {"eight_threads_40mb_last_first", 8, size_t(40) << 20, true},
};

// Resident kilobytes of this process (VmRSS).
long residentKb() {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof(line), f))
    if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
  std::fclose(f);
  return kb;
}

// The threads allocate their blocks, all wait until every thread holds its blocks, then each
// frees its own. Returns the resident kilobytes read at `readAt`: with kThreadsAlive every thread
// has freed and waits until the reading is made.
long allocateAndFree(const TCase& c, EReadAt readAt) {
  std::vector<std::thread> threads;
  int held = 0, freed = 0, read = 0;
  for (int t = 0; t < c.threads; ++t)
    threads.emplace_back([&c, &held, &freed, &read] {
      std::vector<char*> blocks;
      for (size_t done = 0; done < c.bytesPerThread; done += TBenchLimits::kBlockBytes) {
        char* block = static_cast<char*>(std::malloc(TBenchLimits::kBlockBytes));
        std::memset(block, 1, TBenchLimits::kBlockBytes);
        blocks.push_back(block);
      }
      __atomic_add_fetch(&held, 1, __ATOMIC_SEQ_CST);
      while (__atomic_load_n(&held, __ATOMIC_SEQ_CST) < c.threads) std::this_thread::yield();
      if (c.lastFirst) std::reverse(blocks.begin(), blocks.end());
      for (char* block : blocks) std::free(block);
      // The list goes too: taken from the thread's arena among the blocks, it would hold the
      // arena's top in place while the thread waits.
      std::vector<char*>().swap(blocks);
      __atomic_add_fetch(&freed, 1, __ATOMIC_SEQ_CST);
      while (__atomic_load_n(&read, __ATOMIC_SEQ_CST) == 0) std::this_thread::yield();
    });
  long kb = -1;
  if (readAt == EReadAt::kThreadsAlive) {
    while (__atomic_load_n(&freed, __ATOMIC_SEQ_CST) < c.threads) std::this_thread::yield();
    kb = residentKb();
  }
  __atomic_store_n(&read, 1, __ATOMIC_SEQ_CST);
  for (std::thread& thread : threads) thread.join();
  return readAt == EReadAt::kThreadsEnded ? residentKb() : kb;
}

// Megabytes kept, measured in a child process; negative on failure.
double keptMb(const TCase& c, bool bounds, EReadAt readAt) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    if (bounds) Driver3D::keepFreedHeap();
    const long before = residentKb();
    const long kept = allocateAndFree(c, readAt) - before;
    if (write(pipeEnds[1], &kept, sizeof(kept)) != ssize_t(sizeof(kept))) _exit(1);
    _exit(0);
  }
  close(pipeEnds[1]);
  long kept = -1024;
  if (read(pipeEnds[0], &kept, sizeof(kept)) != ssize_t(sizeof(kept))) kept = -1024;
  close(pipeEnds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return double(kept) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : TBenchLimits::kDefaultRounds;
  for (const TCase& c : kCases)
    for (int at = 0; at < int(EReadAt::kCount); ++at) {
      std::vector<double> defaults, bounded;
      for (int round = 0; round < rounds; ++round) {
        defaults.push_back(keptMb(c, false, EReadAt(at)));
        bounded.push_back(keptMb(c, true, EReadAt(at)));
      }
      const std::string suffix = std::string(c.name) + "_" + kReadAtNames[at];
      Bench::report(("heap_kept_defaults_" + suffix).c_str(), Bench::median(defaults), "MB");
      Bench::report(("heap_kept_bounds_" + suffix).c_str(), Bench::median(bounded), "MB");
    }
  return 0;
}
