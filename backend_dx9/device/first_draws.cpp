#include "backend_dx9/device/first_draws.h"

#include <algorithm>

#include "driver3d/device_made_line.h"

namespace Driver3D {

bool CFirstDraws::takeDraw(ENoted& noted) const {
  // The frames a line of a draw now would cover: those timed so far, at most kFramesBefore.
  const bool judgeable = int(m_framesMs.size()) >= kFirstDrawnJudgedFramesBefore;
  if (noted == ENoted::kJudgeable || (noted == ENoted::kTooEarly && !judgeable)) return false;
  noted = judgeable ? ENoted::kJudgeable : ENoted::kTooEarly;
  return true;
}

std::vector<std::string> CFirstDraws::onFrameEnd(double seconds) {
  std::vector<std::string> lines;
  const bool timed = m_started;
  const double frameMs = timed ? (seconds - m_lastEnd) * 1000.0 : 0.0;
  m_started = true;
  m_lastEnd = seconds;
  TFirstDrawnTimes times;
  times.frameMs = m_pendingMs;
  times.nextMs = frameMs;
  times.framesBefore = m_pendingBefore;
  times.medianMs = m_pendingMedian;
  times.longestMs = m_pendingLongest;
  for (const std::string& what : m_pending) lines.push_back(firstDrawnLine(what, times));
  m_pending.clear();
  if (!m_current.empty()) {
    m_pending.swap(m_current);
    m_pendingMs = frameMs;
    std::vector<double> before(m_framesMs.begin(), m_framesMs.end());
    m_pendingBefore = int(before.size());
    m_pendingMedian = m_pendingLongest = 0;
    if (!before.empty()) {
      std::sort(before.begin(), before.end());
      const size_t n = before.size();
      m_pendingMedian = n % 2 ? before[n / 2] : (before[n / 2 - 1] + before[n / 2]) / 2.0;
      m_pendingLongest = before.back();
    }
  }
  if (timed) {
    m_framesMs.push_back(frameMs);
    if (m_framesMs.size() > kFramesBefore) m_framesMs.pop_front();
  }
  return lines;
}

}  // namespace Driver3D
