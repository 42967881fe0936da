// The first draws of textures, timed against the frames around them (plain C++, tested
// natively). A texture's first draw makes the device take it in (a managed texture reaches the
// rasteriser only then), which stalls a frame when the texture is large; the backend notes each
// first draw and, once the frame after it has ended too, gives one log line per texture with the
// times of both frames and of the frames before them (driver3d/device_made_line.h), so that a
// show's check can tell a stall from an ordinary frame. A frame's time is its own work: from its
// first scene's beginning to the end of its present. The device runs its commands on the
// program's thread (Wine's command thread is off), so a first draw's compiles and uploads fall
// there; the wait before a frame (for the device to finish the frame before, for the window) is
// not the frame's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Driver3D {

// The frames a first draw is measured against.
struct TFirstDrawTiming {
  // The frames before a first draw that its line covers.
  static constexpr size_t kFramesBefore = 30;
  // The run's first presented frames are its start-up (a show's black frame, then its first
  // frame, which also holds the script's start and the device's deferred first work): they are
  // timed for a first draw in them but never counted among the frames before another.
  static constexpr int kStartUpFrames = 2;
};

class CFirstDraws {
 public:
  // Which draws of a texture get a line: its first, and, when that one came with too few
  // frames before it to be judged (kFirstDrawnJudgedFramesBefore: an image drawn unseen before
  // the show), its first draw once there are enough, which is its first draw inside the show.
  enum class ENoted : uint8_t { kNothing, kTooEarly, kJudgeable };
  // Whether a draw of a texture whose draws so far left `noted` gets a line; updates `noted`.
  bool takeDraw(ENoted& noted) const;

  // A texture drawn for the first time in the current frame, described as the line names it.
  void onFirstDraw(const std::string& what) { m_current.push_back(what); }
  // A scene begins at `seconds`: the first since the last present (or reset) starts the frame.
  void onSceneBegin(double seconds);
  // The current frame's present ended at `seconds`: the lines of the frame before's first
  // draws, which are complete now, in the order they were drawn. A frame presented without a
  // scene begun is not timed; its first draws go with the next.
  std::vector<std::string> onFrameEnd(double seconds);
  // The device was reset and what it forgot made again: the frame under way, which spans the
  // loss, is not timed; its first draws go with the next frame, and a line waiting for the
  // frame after its own is given with that frame as 0 ms.
  std::vector<std::string> onDeviceReset();

 private:
  bool m_frameBegun = false;
  double m_frameStart = 0;
  int m_presented = 0;                 // frames timed so far, start-up frames included
  std::deque<double> m_framesMs;       // the last frames' times after the start-up, oldest first
  std::vector<std::string> m_current;  // first draws of the frame under way
  // The first draws of the frame that ended last, with its time and the figures before it.
  std::vector<std::string> m_pending;
  double m_pendingMs = 0;
  int m_pendingBefore = 0;
  double m_pendingMedian = 0, m_pendingLongest = 0;

  // The pending lines with the frame after theirs as `nextMs`.
  std::vector<std::string> takePending(double nextMs);
};

}  // namespace Driver3D
