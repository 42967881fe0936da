// The backend logs one line for each object it makes on the device (and each texture it
// uploads), just before it tells the event listeners: this prefix, then what the object is
// (a texture's name and size, a render target's size and buffer type, a program's kind, the
// start of its text and its length, a buffer's size), so that a reader of the log can tell
// which first use made it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>

namespace Driver3D {

constexpr const char* kDeviceObjectMadeLine = "Device object made: ";

// The first line of a program's text that holds more than blanks, at most kMadeTextChars
// characters long: enough to tell one program of a show from another in the log.
constexpr size_t kMadeTextChars = 60;
inline std::string madeTextStart(const std::string& text) {
  size_t begin = 0;
  while (begin < text.size()) {
    const size_t end = text.find('\n', begin);
    const std::string line = text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first != std::string::npos) {
      const size_t last = line.find_last_not_of(" \t\r");
      return line.substr(first, std::min(last + 1 - first, kMadeTextChars));
    }
    if (end == std::string::npos) break;
    begin = end + 1;
  }
  return std::string();
}

// The backend logs one line for each texture a frame draws with for the first time, once the
// frame after it has ended: this prefix, what the texture is, then the times of both frames and
// of the frames before them, in the form of firstDrawnTimes, so that a reader of the log can tell
// a first draw that stalled the show from one that did not.
constexpr const char* kDeviceObjectFirstDrawnLine = "Device object first drawn: ";

// The frames before a first draw that its line must cover to be judged: fewer are the run's
// first frames, whose times say nothing yet. A texture whose first draw came earlier (an image
// drawn unseen before the show) gets a second line at its first draw once this many frames have
// passed: its first draw inside the show.
constexpr int kFirstDrawnJudgedFramesBefore = 10;

struct TFirstDrawnTimes {
  double frameMs = 0;    // the frame of the first draw
  double nextMs = 0;     // the frame after it (the device may finish the work then)
  int framesBefore = 0;  // the frames before it that the next two figures cover
  double medianMs = 0;
  double longestMs = 0;
};

// The text after what was drawn.
inline std::string firstDrawnTimesText(const TFirstDrawnTimes& t) {
  char text[160];
  std::snprintf(text, sizeof(text),
                " in a frame of %.2f ms, the next %.2f ms; the %d frames before: median %.2f ms, "
                "longest %.2f ms",
                t.frameMs, t.nextMs, t.framesBefore, t.medianMs, t.longestMs);
  return text;
}

// The whole line of a texture's first draw: the prefix, what was drawn, its times.
inline std::string firstDrawnLine(const std::string& what, const TFirstDrawnTimes& t) {
  return kDeviceObjectFirstDrawnLine + what + firstDrawnTimesText(t);
}

// Reads the times from the end of a first-drawn line; false when the line does not end so.
inline bool parseFirstDrawnTimes(const std::string& line, TFirstDrawnTimes& t) {
  const size_t at = line.rfind(" in a frame of ");
  if (at == std::string::npos) return false;
  return std::sscanf(line.c_str() + at,
                     " in a frame of %lf ms, the next %lf ms; the %d frames before: median %lf ms, longest %lf ms",
                     &t.frameMs, &t.nextMs, &t.framesBefore, &t.medianMs, &t.longestMs) == 5;
}

// The backend logs one line after each successful reset of the device, once it has made again
// what the reset took before the next frame: this prefix, then the shaders made again from the
// code it keeps, the ways of drawing drawn again (the device compiles its programs and takes its
// textures in at those draws) and the time it took. It is not a "made" line: what it makes, it
// makes between frames.
constexpr const char* kDeviceRestoredLine = "Device restored: ";

}  // namespace Driver3D
