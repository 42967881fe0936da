// The first draws of textures, timed against the frames around them (plain C++, tested
// natively). A texture's first draw makes the device take it in (a managed texture reaches the
// rasteriser only then), which stalls a frame when the texture is large; the backend notes each
// first draw and, once the frame after it has ended too, gives one log line per texture with the
// times of both frames and of the frames before them (driver3d/device_made_line.h), so that a
// show's check can tell a stall from an ordinary frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace Driver3D {

class CFirstDraws {
 public:
  // The frames before a first draw that its line covers.
  static constexpr size_t kFramesBefore = 30;

  // Which draws of a texture get a line: its first, and, when that one came with too few
  // frames before it to be judged (kFirstDrawnJudgedFramesBefore: an image drawn unseen before
  // the show), its first draw once there are enough, which is its first draw inside the show.
  enum class ENoted : uint8_t { kNothing, kTooEarly, kJudgeable };
  // Whether a draw of a texture whose draws so far left `noted` gets a line; updates `noted`.
  bool takeDraw(ENoted& noted) const;

  // A texture drawn for the first time in the current frame, described as the line names it.
  void onFirstDraw(const std::string& what) { m_current.push_back(what); }
  // The current frame ended at `seconds` (its present): the lines of the frame before's first
  // draws, which are complete now, in the order they were drawn.
  std::vector<std::string> onFrameEnd(double seconds);

 private:
  bool m_started = false;
  double m_lastEnd = 0;
  std::deque<double> m_framesMs;       // the last frames' times, oldest first
  std::vector<std::string> m_current;  // first draws of the frame under way
  // The first draws of the frame that ended last, with its time and the figures before it.
  std::vector<std::string> m_pending;
  double m_pendingMs = 0;
  int m_pendingBefore = 0;
  double m_pendingMedian = 0, m_pendingLongest = 0;
};

}  // namespace Driver3D
