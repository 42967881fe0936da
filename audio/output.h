// The sound output under the mixer: a device that pulls 16-bit stereo from
// the mixer on a thread of its own. The Win32 wave output lives in
// output_win32.cpp; native programs link output_posix.cpp (no devices).
#pragma once

#include <cstdint>
#include <memory>

namespace Audio {

class CMixer;

class IOutput {
 public:
  // Stops the thread and closes the device.
  virtual ~IOutput() = default;
  // A stream started playing: the output renders again if it went idle.
  virtual void wake() = 0;
  // The streams were stopped: drops what the device still has queued.
  virtual void halt() = 0;
};

class IOutputDriver {
 public:
  virtual ~IOutputDriver() = default;
  // Number of output devices (numbered 1.. by BASS_Init).
  virtual int deviceCount() = 0;
  // Opens device index (0-based, or -1 for the default device) at freq,
  // playing what mixer renders. Returns a bass.h error code (BASS_OK: out set).
  virtual int open(int index, uint32_t freq, CMixer& mixer, std::unique_ptr<IOutput>& out) = 0;
};

// The platform's output devices.
IOutputDriver& platformOutputDriver();

// The driver BASS_Init uses: the platform's, unless a test put its own in
// (null: the platform's again).
void setOutputDriver(IOutputDriver* driver);
IOutputDriver& outputDriver();

// The no-sound device: renders in real time and throws the result away.
std::unique_ptr<IOutput> openSilentOutput(uint32_t freq, CMixer& mixer);

}  // namespace Audio
