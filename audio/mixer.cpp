/*
 * Holds the streams by handle and adds the playing ones into 16-bit stereo blocks. The calls take
 * m_lock, so one thread can render while another starts or removes streams; the two find helpers
 * do not lock and expect it held. A stream either goes through play and render or, if decode-only,
 * through readDecoded. Both ways advance the source whose position describe reports.
 */
#include "audio/mixer.h"

#include <algorithm>

namespace Audio {

// The source must not be null, as later calls use it unchecked. A handle already present would
// have its source replaced.
void CMixer::add(uint32_t handle, std::unique_ptr<CMp3Source> source, bool decodeOnly) {
  std::lock_guard<std::mutex> guard(m_lock);
  Channel& c = m_channels[handle];
  c.source = std::move(source);
  c.decodeOnly = decodeOnly;
}

bool CMixer::remove(uint32_t handle) {
  std::unique_ptr<CMp3Source> gone;  // freed after the lock is released
  std::lock_guard<std::mutex> guard(m_lock);
  auto it = m_channels.find(handle);
  if (it == m_channels.end()) return false;
  gone = std::move(it->second.source);
  m_channels.erase(it);
  return true;
}

bool CMixer::contains(uint32_t handle) const {
  std::lock_guard<std::mutex> guard(m_lock);
  return find(handle) != nullptr;
}

CMixer::Channel* CMixer::find(uint32_t handle) {
  auto it = m_channels.find(handle);
  return it == m_channels.end() ? nullptr : &it->second;
}

const CMixer::Channel* CMixer::find(uint32_t handle) const {
  auto it = m_channels.find(handle);
  return it == m_channels.end() ? nullptr : &it->second;
}

CMixer::Result CMixer::play(uint32_t handle, bool restart) {
  std::lock_guard<std::mutex> guard(m_lock);
  Channel* c = find(handle);
  if (!c) return Result::unknown;
  if (c->decodeOnly) return Result::decodeOnly;
  if (restart) c->source->rewind();
  // A source at its end does not start: play succeeds, but the stream stays stopped unless restart
  // rewound it first.
  c->playing = !c->source->ended();
  return Result::ok;
}

CMixer::Result CMixer::stop(uint32_t handle) {
  std::lock_guard<std::mutex> guard(m_lock);
  Channel* c = find(handle);
  if (!c) return Result::unknown;
  c->playing = false;
  return Result::ok;
}

void CMixer::stopAll() {
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& entry : m_channels) entry.second.playing = false;
}

bool CMixer::isPlaying(uint32_t handle) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const Channel* c = find(handle);
  return c && c->playing;
}

bool CMixer::describe(uint32_t handle, uint64_t& length, uint64_t& position, int& channels) const {
  std::lock_guard<std::mutex> guard(m_lock);
  const Channel* c = find(handle);
  if (!c) return false;
  length = c->source->lengthFrames();
  position = c->source->positionFrames();
  channels = c->source->channels();
  return true;
}

// done counts frames, not samples, and is left untouched when the result is not ok.
CMixer::Result CMixer::readDecoded(uint32_t handle, int16_t* out, size_t frames, size_t& done) {
  std::lock_guard<std::mutex> guard(m_lock);
  Channel* c = find(handle);
  if (!c) return Result::unknown;
  if (!c->decodeOnly) return Result::decodeOnly;
  done = c->source->read(out, frames);
  return Result::ok;
}

// Returns false, with the block filled with silence, when no stream was playing.
bool CMixer::render(int16_t* out, size_t frames) {
  std::lock_guard<std::mutex> guard(m_lock);
  bool any = false;
  for (auto& entry : m_channels) {
    Channel& c = entry.second;
    if (!c.playing) continue;
    // Cleared once, at the first playing stream; later ones add to the same sums.
    if (!any) m_sum.assign(frames * 2, 0);
    any = true;
    const int channels = c.source->channels();
    m_block.resize(frames * static_cast<size_t>(channels));
    const size_t got = c.source->read(m_block.data(), frames);
    int32_t* sum = m_sum.data();
    const int16_t* in = m_block.data();
    if (channels == 2) {
      for (size_t i = 0; i < got * 2; ++i) sum[i] += in[i];
    } else {
      // A mono sample goes to both sides: frame 3 adds to sums 6 and 7.
      for (size_t i = 0; i < got; ++i) {
        sum[2 * i] += in[i];
        sum[2 * i + 1] += in[i];
      }
    }
    // A short read ends the stream, but its last frames are still in this block, followed by zeros
    // from this stream.
    if (got < frames) c.playing = false;
  }
  if (!any) {
    std::fill(out, out + frames * 2, int16_t(0));
    return false;
  }
  // Limited only after all streams are added: 30000 + 10000 - 15000 gives 25000 intact, while
  // 40000 alone becomes 32767.
  for (size_t i = 0; i < frames * 2; ++i) out[i] = static_cast<int16_t>(std::clamp(m_sum[i], -32768, 32767));
  return true;
}

}  // namespace Audio
