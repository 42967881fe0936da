/*
 * Times frames and reports those in which something was drawn for the first time. A frame's first
 * draws wait in m_pending until the next frame ends, because their lines also give that frame's
 * time. The median and longest of the earlier frames are stored with them for comparison.
 */
#include "backend_dx9/device/first_draws.h"

#include <algorithm>

#include "driver3d/device_made_line.h"

namespace Driver3D {

// Can return true twice for one draw: once while too few frames are timed, and again when enough
// are.
bool CFirstDraws::takeDraw(ENoted& noted) const {
  // The frames a line of a draw now would cover: those timed so far, at most kFramesBefore.
  const bool judgeable = int(m_framesMs.size()) >= kFirstDrawnJudgedFramesBefore;
  if (noted == ENoted::kJudgeable || (noted == ENoted::kTooEarly && !judgeable)) return false;
  noted = judgeable ? ENoted::kJudgeable : ENoted::kTooEarly;
  return true;
}

void CFirstDraws::onSceneBegin(double seconds) {
  if (m_frameBegun) return;
  m_frameBegun = true;
  m_frameStart = seconds;
}

std::vector<std::string> CFirstDraws::takePending(double nextMs) {
  std::vector<std::string> lines;
  TFirstDrawnTimes times;
  times.frameMs = m_pendingMs;
  times.nextMs = nextMs;
  times.framesBefore = m_pendingBefore;
  times.medianMs = m_pendingMedian;
  times.longestMs = m_pendingLongest;
  for (const std::string& what : m_pending) lines.push_back(firstDrawnLine(what, times));
  m_pending.clear();
  return lines;
}

std::vector<std::string> CFirstDraws::onFrameEnd(double seconds) {
  if (!m_frameBegun) return {};
  m_frameBegun = false;
  const double frameMs = (seconds - m_frameStart) * 1000.0;
  // Must come before the swap below: the pending lines belong to the previous frame, and this
  // frame's time is their nextMs.
  std::vector<std::string> lines = takePending(frameMs);
  if (!m_current.empty()) {
    m_pending.swap(m_current);
    m_pendingMs = frameMs;
    std::vector<double> before(m_framesMs.begin(), m_framesMs.end());
    m_pendingBefore = int(before.size());
    m_pendingMedian = m_pendingLongest = 0;
    if (!before.empty()) {
      std::sort(before.begin(), before.end());
      const size_t n = before.size();
      // Times of 10, 12, 14 and 30 ms give a median of 13 and a longest of 30.
      m_pendingMedian = n % 2 ? before[n / 2] : (before[n / 2 - 1] + before[n / 2]) / 2.0;
      m_pendingLongest = before.back();
    }
  }
  // Added only after the statistics are taken, so a frame is never compared with itself.
  if (++m_presented > TFirstDrawTiming::kStartUpFrames) {
    m_framesMs.push_back(frameMs);
    if (m_framesMs.size() > TFirstDrawTiming::kFramesBefore) m_framesMs.pop_front();
  }
  return lines;
}

std::vector<std::string> CFirstDraws::onDeviceReset() {
  // Drops the unfinished frame's start, so its time is never recorded; pending lines go out with 0
  // as the next frame's time.
  m_frameBegun = false;
  return takePending(0.0);
}

}  // namespace Driver3D
