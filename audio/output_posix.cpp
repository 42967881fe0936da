// Native programs have no sound output device: only the no-sound device.
#include "audio/bass.h"
#include "audio/output.h"

namespace Audio {

namespace {

class CNoDevices : public IOutputDriver {
 public:
  int deviceCount() override { return 0; }
  int open(int, uint32_t, CMixer&, std::unique_ptr<IOutput>&) override { return BASS_ERROR_DRIVER; }
};

}  // namespace

IOutputDriver& platformOutputDriver() {
  static CNoDevices driver;
  return driver;
}

}  // namespace Audio
