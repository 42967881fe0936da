// What a device loss costs a show (app/tests/restored_show.h: the sample's scene, bloomed, every
// frame, on the backend linked in, the loss injected through the forwarding device): the show
// loses its device every kEvery frames, the restore after it drawing again what the device
// dropped (A) or leaving it to the frames (B), in turn (A B A B ...), so that machine noise falls
// on both. Times are taken at each tick's start: a frame is one tick's start to the next (its
// draws, its end and present, the next frame's wait for the device, where the device's deferred
// work shows); the restore is the end of the frame before the loss to the first tick after it
// (the present, the reset, the redraw when made). Run by hand from build/bin:
//   tests/wine_run.sh $PWD/build/wineprefix $PWD/build/bin restore_show_bench_wine.exe [LOSSES]
// BENCH lines (medians, ms):
//   restore_show_frame                  the frames away from a loss
//   restore_show_between_frames         their frame's end to the next tick (as the restore is timed)
//   restore_show_restore_redrawn        the restore, with the redraw
//   restore_show_first_frame_redrawn    the first frame after it
//   restore_show_second_frame_redrawn   the second
//   restore_show_restore_not_redrawn, restore_show_first_frame_not_redrawn,
//   restore_show_second_frame_not_redrawn   the same without the redraw
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/track.h"
#include "app/music.h"
#include "app/tests/restored_show.h"
#include "bench/bench_timing.h"
#include "engine/engine_classes.h"

namespace {

const int kEvery = 40;  // frames from one loss to the next
const int kSettle = 5;  // frames after a loss still counted as its own

double nowMs() {
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  return 1000.0 * double(counter.QuadPart) / double(frequency.QuadPart);
}

}  // namespace

int main(int argc, char** argv) {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  setDemoMusic(&Music::demoMusic());
  const int losses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  std::vector<uint64_t> lossFrames;
  for (int i = 1; i <= losses; ++i) lossFrames.push_back(uint64_t(i * kEvery));
  // Per frame: its tick's start (the first frame's tick comes before the native that times it
  // is registered) and its end.
  std::vector<double> tickStarts((losses + 1) * kEvery + 1, 0.0), frameEnds;
  std::vector<bool> restored;
  const std::string error =
      RestoredShow::play((losses + 1) * kEvery, lossFrames,
                         [&](RestoredShow::TFrame& frame) {
                           frameEnds.push_back(nowMs());
                           restored.push_back(frame.restored);
                           // The restore after this frame's loss redraws on even losses, not on odd ones.
                           const auto at = std::find(lossFrames.begin(), lossFrames.end(), frame.number);
                           if (at != lossFrames.end())
                             Driver3D::CPlenorix::s_redrawAfterReset = (at - lossFrames.begin()) % 2 == 0;
                         },
                         [&] {
                           if (frameEnds.size() < tickStarts.size()) tickStarts[frameEnds.size()] = nowMs();
                         });
  Driver3D::CPlenorix::s_redrawAfterReset = true;
  if (!error.empty() || frameEnds.size() < lossFrames.back() + 3) {
    std::printf("the show failed: %s (%zu frames)\n", error.c_str(), frameEnds.size());
    return 1;
  }
  std::vector<double> frames, between, restore[2], first[2], second[2];
  size_t lastLoss = 0;
  int lossIndex = -1;
  for (size_t n = 1; n + 2 < frameEnds.size(); ++n) {
    if (restored[n]) {
      ++lossIndex;
      lastLoss = n;
      const int way = lossIndex % 2;  // 0 redrawn, 1 not
      restore[way].push_back(tickStarts[n] - frameEnds[n - 1]);
      first[way].push_back(tickStarts[n + 1] - tickStarts[n]);
      second[way].push_back(tickStarts[n + 2] - tickStarts[n + 1]);
    } else if (lossIndex < 0 || n > lastLoss + kSettle) {
      if (!restored[n + 1]) frames.push_back(tickStarts[n + 1] - tickStarts[n]);
      between.push_back(tickStarts[n] - frameEnds[n - 1]);
    }
  }
  if (restore[0].empty() || restore[1].empty()) {
    std::printf("no restore seen\n");
    return 1;
  }
  Bench::report("restore_show_frame", Bench::median(frames), "ms");
  Bench::report("restore_show_between_frames", Bench::median(between), "ms");
  const char* const ways[2] = {"redrawn", "not_redrawn"};
  for (int way = 0; way < 2; ++way) {
    Bench::report(("restore_show_restore_" + std::string(ways[way])).c_str(), Bench::median(restore[way]), "ms");
    Bench::report(("restore_show_first_frame_" + std::string(ways[way])).c_str(), Bench::median(first[way]), "ms");
    Bench::report(("restore_show_second_frame_" + std::string(ways[way])).c_str(), Bench::median(second[way]), "ms");
  }
  return 0;
}
