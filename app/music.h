// The show's music: MP3 streams opened, played and stopped by scripts through
// `demoapi.loadMP3`, `playMP3` and `stopMP3`, and the sound output the demo
// player starts and stops. Every sound library call is made only when the
// configuration enables sound; otherwise the functions work on the Lua side
// and are silent.
#pragma once

#include <cstdint>
#include <string>

#include "app/demo_player.h"
#include "audio/bass.h"
#include "util/ref_counter.h"

class CDemoPlayer::CMP3 : public Util::CRefCounter {
 public:
  ~CMP3() override;
  // A prescanned stream on the file from byte offset on; false when the
  // library refuses it.
  bool open(const std::string& path, uint64_t offset);
  HSTREAM getHandle() const { return m_handle; }

 private:
  HSTREAM m_handle = 0;
};

namespace Music {

// The output rate; a script's start time in seconds is also turned into a
// byte offset with it.
constexpr uint32_t kOutputRate = 44100;

// The music side to install with setDemoMusic (demo_player.h).
const TDemoMusic& demoMusic();

// The byte offset of loadMP3's start time: seconds x 44100, truncated; not
// greater than 0 (NaN included) gives 0, a value past every file gives the
// largest offset (the open then fails).
uint64_t startOffset(double seconds);

// Sound start and end of the demo player, and the loop's emergency stop.
void startSound(CDemoPlayer& player);
void stopSound(CDemoPlayer& player);
void stopOutput();

}  // namespace Music

namespace DemoApi {
int loadMP3(Util::CLuaState& state);
int playMP3(Util::CLuaState& state);
int stopMP3(Util::CLuaState& state);
}  // namespace DemoApi
