// What a device loss costs a show (app/tests/restored_show.h: the sample's scene, bloomed,
// every frame, on the backend linked in): the show loses its device every kEvery frames, in turn
// each way of loss given, the restore after it drawing again what the device dropped (A) or
// leaving it to the frames (B), alternated a round of ways at a time (A B A B ...), so that
// machine noise falls on both. Times are taken at each tick's start: a frame is one tick's start
// to the next (its draws, its end and present, the next frame's wait for the device, where the
// device's deferred work shows); the restore is the end of the frame before the loss to the first
// tick after it (the present, the reset, the redraw when made; for a minimised window its time
// minimised too). Run by hand from build/bin:
//   tests/wine_run.sh $PWD/build/wineprefix $PWD/build/bin restore_show_bench_wine.exe [LOSSES [WORD...]]
// WORDs: `targets` (the scene graded through a screen-sized target), `fullscreen` (the show
// starts in full screen), and the ways of loss, taken in turn: `forced` (the default), `toggle`
// (Alt+Enter), `minimise` (a full-screen show only: a window's device is not lost).
// BENCH lines (medians, ms):
//   restore_show_frame                  the frames away from a loss
//   restore_show_between_frames         their frame's end to the next tick (as the restore is timed)
//   restore_show_restore_redrawn        the restore, with the redraw
//   restore_show_first_frame_redrawn    the first frame after it
//   restore_show_second_frame_redrawn   the second
//   restore_show_restore_not_redrawn, restore_show_first_frame_not_redrawn,
//   restore_show_second_frame_not_redrawn   the same without the redraw
// With another way than forced alone, each name has the loss after `restore_show_`: `forced`,
// `minimise`, `window` (Alt+Enter from full screen), `fullscreen` (Alt+Enter from a window).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The names of a loss in the BENCH lines, by what it leaves.
enum class ELossName : int { kForced, kMinimise, kToWindow, kToFullscreen, kCount };
const char* const kLossNames[] = {"forced", "minimise", "window", "fullscreen"};
static_assert(sizeof(kLossNames) / sizeof(kLossNames[0]) == size_t(ELossName::kCount), "a name per loss");

}  // namespace

int main(int argc, char** argv) {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  setDemoMusic(&Music::demoMusic());
  const int losses = argc > 1 ? std::max(2, std::atoi(argv[1])) : 8;
  RestoredShow::TSetup setup;
  std::vector<RestoredShow::ELoss> ways;
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "targets") == 0) setup.targets = true;
    if (std::strcmp(argv[i], "fullscreen") == 0) setup.fullscreen = true;
    for (int k = 0; k < int(RestoredShow::ELoss::kCount); ++k)
      if (std::strcmp(argv[i], RestoredShow::kLossNames[k]) == 0) ways.push_back(RestoredShow::ELoss(k));
  }
  if (ways.empty()) ways.push_back(RestoredShow::ELoss::kForced);
  const bool named = ways.size() > 1 || ways[0] != RestoredShow::ELoss::kForced;
  // Per loss: its frame, its way, its name (a toggle's by the mode it leaves the show in) and
  // whether its restore redraws (a round of ways redrawn, the next not).
  std::vector<RestoredShow::TLoss> lossList;
  std::vector<uint64_t> lossFrames;
  std::vector<ELossName> lossNames;
  std::vector<bool> lossRedraws;
  bool fullscreen = setup.fullscreen;
  for (int i = 0; i < losses; ++i) {
    const RestoredShow::ELoss way = ways[size_t(i) % ways.size()];
    const uint64_t frame = uint64_t(i + 1) * kEvery;
    lossList.push_back({frame, way});
    lossFrames.push_back(frame);
    if (way == RestoredShow::ELoss::kToggle) fullscreen = !fullscreen;
    lossNames.push_back(way == RestoredShow::ELoss::kForced     ? ELossName::kForced
                        : way == RestoredShow::ELoss::kMinimise ? ELossName::kMinimise
                        : fullscreen                            ? ELossName::kToFullscreen
                                                                : ELossName::kToWindow);
    lossRedraws.push_back((size_t(i) / ways.size()) % 2 == 0);
  }
  // Per frame: its tick's start (the first frame's tick comes before the native that times it
  // is registered) and its end.
  std::vector<double> tickStarts((losses + 1) * kEvery + 1, 0.0), frameEnds;
  std::vector<bool> restored;
  const std::string error =
      RestoredShow::play((losses + 1) * kEvery, lossList, setup,
                         [&](RestoredShow::TFrame& frame) {
                           frameEnds.push_back(nowMs());
                           restored.push_back(frame.restored);
                           const auto at = std::find(lossFrames.begin(), lossFrames.end(), frame.number);
                           if (at != lossFrames.end())
                             Driver3D::CPlenorix::s_redrawAfterReset = lossRedraws[size_t(at - lossFrames.begin())];
                         },
                         [&] {
                           if (frameEnds.size() < tickStarts.size()) tickStarts[frameEnds.size()] = nowMs();
                         });
  Driver3D::CPlenorix::s_redrawAfterReset = true;
  if (!error.empty() || frameEnds.size() < lossFrames.back() + 3) {
    std::printf("the show failed: %s (%zu frames)\n", error.c_str(), frameEnds.size());
    return 1;
  }
  std::vector<double> frames, between;
  // Per name and way (0 redrawn, 1 not).
  std::vector<double> restore[size_t(ELossName::kCount)][2], first[size_t(ELossName::kCount)][2],
      second[size_t(ELossName::kCount)][2];
  size_t lastLoss = 0;
  int lossIndex = -1;
  for (size_t n = 1; n + 2 < frameEnds.size(); ++n) {
    if (restored[n]) {
      ++lossIndex;
      lastLoss = n;
      if (lossIndex >= losses) break;
      const size_t name = size_t(lossNames[size_t(lossIndex)]);
      const int way = lossRedraws[size_t(lossIndex)] ? 0 : 1;
      restore[name][way].push_back(tickStarts[n] - frameEnds[n - 1]);
      first[name][way].push_back(tickStarts[n + 1] - tickStarts[n]);
      second[name][way].push_back(tickStarts[n + 2] - tickStarts[n + 1]);
    } else if (lossIndex < 0 || n > lastLoss + kSettle) {
      if (!restored[n + 1]) frames.push_back(tickStarts[n + 1] - tickStarts[n]);
      between.push_back(tickStarts[n] - frameEnds[n - 1]);
    }
  }
  if (lossIndex < 1) {
    std::printf("no restore seen\n");
    return 1;
  }
  Bench::report("restore_show_frame", Bench::median(frames), "ms");
  Bench::report("restore_show_between_frames", Bench::median(between), "ms");
  const char* const wayNames[2] = {"redrawn", "not_redrawn"};
  for (size_t name = 0; name < size_t(ELossName::kCount); ++name)
    for (int way = 0; way < 2; ++way) {
      if (restore[name][way].empty()) continue;
      const std::string prefix = std::string("restore_show_") + (named ? std::string(kLossNames[name]) + "_" : "");
      const std::string suffix = std::string("_") + wayNames[way];
      Bench::report((prefix + "restore" + suffix).c_str(), Bench::median(restore[name][way]), "ms");
      Bench::report((prefix + "first_frame" + suffix).c_str(), Bench::median(first[name][way]), "ms");
      Bench::report((prefix + "second_frame" + suffix).c_str(), Bench::median(second[name][way]), "ms");
    }
  return 0;
}
