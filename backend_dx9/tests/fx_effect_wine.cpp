// Effect instances drawn through CFXInstance::update on the Direct3D 9 driver
// under Wine, the back buffer read back: the default effect of a
// registry-made instance and the sample effect read from a written effect
// file through its model, each placed by the instance's matrix. Nothing is
// drawn (or simulated) before the start date; from it, particles show around
// the emitter and nowhere else. The particle driver resources come from
// Engine::initFXDriverResources and go with Engine::releaseFXDriverResources,
// after which a draw makes them again. A pre-draw of an effect that has no
// particles yet draws its renderers unseen, so that its first frame with
// particles draws with nothing new to the device.
//
// The view: the identity camera, orthographic over [0, 8] x [0, 8] units with
// depth 0 to 1, 64 x 64 pixels (8 pixels a unit). An instance at the engine
// position (x, y, z) shows at (x, y), depth z (the particle axes exchange y
// and z).
#include "backend_dx9/tests/backend_fixture.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fxlib/effect_shape.h"
#include "fxlib/fx_frame.h"
#include "fxlib/fx_instance.h"
#include "fxlib/fx_model.h"
#include "fxlib/fx_startup.h"
#include "fxlib/located.h"
#include "fxlib/particle_system.h"
#include "fxlib/sample_effects.h"
#include "util/class_registry.h"
#include "util/file_stream.h"

using namespace BackendTest;

namespace {

const int kSize = 64;
const float kUnits = 8.0f;
const uint32_t kGreen = 0x00FF00;
const float kFrameStep = 0.05f;

// An uncompressed 32-bit TGA of 8 x 8 opaque green texels, top row first.
void writeBallTexture(const std::string& name) {
  std::vector<uint8_t> bytes(18, 0);
  bytes[2] = 2;  // true colour, uncompressed
  bytes[12] = 8;
  bytes[14] = 8;
  bytes[16] = 32;
  bytes[17] = 0x28;  // 8 alpha bits, origin at the top left
  for (int i = 0; i < 64; ++i) bytes.insert(bytes.end(), {0, 255, 0, 255});
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (!file) return;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

// Green pixels inside the unit rectangle [x0, x1] x [y0, y1] (y up).
size_t greenIn(const CFrame& frame, float x0, float y0, float x1, float y1) {
  const float pixels = float(kSize) / kUnits;
  return frame.countIn(UINT(x0 * pixels), UINT((kUnits - y1) * pixels), UINT(x1 * pixels), UINT((kUnits - y0) * pixels),
                       kGreen);
}

// The unit rectangle around the green pixels, as text.
std::string greenBounds(const CFrame& frame) {
  int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x)
      if (frame.at(UINT(x), UINT(y)) == kGreen) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  const float unit = kUnits / float(kSize);
  char text[96];
  std::snprintf(text, sizeof text, "green over x %.2f to %.2f, y %.2f to %.2f", x0 * unit, (x1 + 1) * unit,
                kUnits - (y1 + 1) * unit, kUnits - y0 * unit);
  return text;
}

struct CFixture : COpenedDriver {
  CFixture() : COpenedDriver(kSize, kSize) {
    if (ok) Engine::initFXDriverResources(driver);
  }
  ~CFixture() { Engine::releaseFXDriverResources(); }

  // One presented frame of the scene date drawing the instance; the back
  // buffer as it was before the present. A pre-draw frame simulates nothing,
  // as the scene draw's frames do.
  CFrame draw(Engine::CFXInstance& instance, double date, bool preDraw = false) {
    const uint32_t black = 0xFF000000;
    driver.clear(Driver3D::IDriver::kClearColor | Driver3D::IDriver::kClearDepth, &black, 1.0f, 0);
    driver.beginScene();
    driver.setViewMatrix(Util::g_identityMatrix34);
    driver.setOrtho(kUnits, kUnits, false);
    Engine::CFXFrame frame;
    frame.driver = &driver;
    frame.date = date;
    frame.timeStep = preDraw ? 0.0f : kFrameStep;
    frame.preDraw = preDraw;
    instance.update(frame);
    driver.endScene();
    CFrame grabbed(device->real);
    driver.present();
    return grabbed;
  }
};

void place(Engine::CFXInstance& instance, float x, float y, float z) {
  Util::CMatrix34 m = Util::g_identityMatrix34;
  m.setTrans(x, y, z);
  instance.setLocalMatrix(m);
  instance.updateWorldMatrix();
}

// Before the start date: no pixel, no simulated time.
void checkWaiting(CFixture& f, Engine::CFXInstance& instance, double date, const std::string& name) {
  const CFrame frame = f.draw(instance, date);
  check(frame.count(0x000000) == size_t(kSize) * kSize, name + ": nothing drawn before the start date");
  check(instance.getSystem().getSystemDate() == 0.0f, name + ": nothing simulated before the start date");
}

// The default effect (omni emitter, speed 10, life 1 s) at (2, 4): its first
// frame of 0.05 s keeps every particle within 0.5 units of the emitter, and
// the quads (size 1, turned) reach at most 0.71 further.
void testDefaultEffect(CFixture& f) {
  std::unique_ptr<Util::IStreamable> made(Util::createClassInstance("CFXInstance"));
  auto* instance = dynamic_cast<Engine::CFXInstance*>(made.get());
  if (!check(instance != nullptr, "default effect: the registry makes a CFXInstance")) return;
  place(*instance, 2, 4, 0.5f);
  instance->setStartDate(1.0f);
  checkWaiting(f, *instance, 0.5, "default effect");
  const CFrame frame = f.draw(*instance, 1.0);
  const size_t around = greenIn(frame, 0.75f, 2.75f, 3.25f, 5.25f);
  check(around > 20, "default effect: particles around the emitter (" + std::to_string(around) + " pixels)");
  check(around == frame.count(kGreen),
        "default effect: no particle further than 1.25 units from the emitter (" + greenBounds(frame) + ")");
  check(frame.at(2 * 8, (8 - 4) * 8) == kGreen, "default effect: the emitter's pixel is covered");
}

// Writes the sample effect to path.
void writeSampleEffect(const std::string& path) {
  Util::CSmartPtr<FXLIB::CParticleSystem> sample(FXLIB::makeSampleEffect());
  Util::CFileStream file;
  file.open(path, true);
  FXLIB::writeEffectFile(file, *sample);
}

// The sample effect read from its file at (4, 3): a cone upwards at 4 units/s,
// gravity 2 and the floor plane through the emitter. After half a second the
// particles rise up to 1.75 units above the emitter, within a unit and a half
// of its column, and none shows more than its quad (1.25 units) below it.
void testSampleEffect(CFixture& f, const std::string& path) {
  Util::CSmartPtr<Engine::CFX> model(new Engine::CFX(path, "sample"));
  std::unique_ptr<Engine::CFXInstance> instance(static_cast<Engine::CFXInstance*>(model->createInstance(nullptr)));
  place(*instance, 4, 3, 0.5f);
  instance->setStartDate(2.0f);
  checkWaiting(f, *instance, 1.0, "sample effect");
  CFrame frame = f.draw(*instance, 2.0);
  for (int i = 1; i < 10; ++i) frame = f.draw(*instance, 2.0 + i * kFrameStep);
  const size_t above = greenIn(frame, 2.5f, 3.5f, 5.5f, 8);
  const size_t all = frame.count(kGreen);
  check(above > 20, "sample effect: particles rising above the emitter (" + std::to_string(above) + " pixels)");
  check(greenIn(frame, 0, 0, 8, 1.75f) == 0, "sample effect: nothing below the floor (" + greenBounds(frame) + ")");
  check(greenIn(frame, 2.5f, 0, 5.5f, 8) == all, "sample effect: nothing outside the emitter's column");

  // A date before the start again: the effect starts afresh and waits.
  checkWaiting(f, *instance, 1.0, "sample effect after going back");
}

// The sample effect has no particles until it is first stepped: pre-drawn
// then (at its start date, and before it), it leaves every pixel as it was but
// draws its renderers on the device, so that the frame of its first
// particles draws with no device state that a draw before it had not had
// (the device makes its programs for a draw state at the state's first draw).
void testPreDrawnFirstParticles(CFixture& f, const std::string& effectFile) {
  Util::CSmartPtr<Engine::CFX> model(new Engine::CFX(effectFile, "sample"));
  for (const float startDate : {0.0f, 2.0f}) {
    const std::string name = "pre-drawn effect starting at " + std::to_string(int(startDate)) + " s";
    std::unique_ptr<Engine::CFXInstance> instance(static_cast<Engine::CFXInstance*>(model->createInstance(nullptr)));
    place(*instance, 4, 3, 0.5f);
    instance->setStartDate(startDate);
    f.device->drawStates.clear();
    f.device->trackDrawStates = true;
    const int drawsBefore = f.device->count("DrawIndexedPrimitive");
    const CFrame preDrawn = f.draw(*instance, 0.0, true);
    check(preDrawn.count(0x000000) == size_t(kSize) * kSize, name + ": the pre-draw leaves every pixel as it was");
    check(f.device->count("DrawIndexedPrimitive") > drawsBefore, name + ": the pre-draw draws the renderers");
    f.device->newDrawStates = 0;
    const CFrame first = f.draw(*instance, startDate);
    check(first.count(kGreen) > 0, name + ": its first frame shows particles");
    check(f.device->newDrawStates == 0, name + ": its first particles draw with " +
                                            std::to_string(f.device->newDrawStates) +
                                            " device states never drawn with");
    f.device->trackDrawStates = false;
  }
}

// The shared buffers released, the next draw makes them again.
void testReleaseAndDrawAgain(CFixture& f) {
  Engine::CFXInstance instance(nullptr, FXLIB::makeDefaultEffect());
  place(instance, 4, 4, 0.5f);
  f.draw(instance, 0.0);
  Engine::releaseFXDriverResources();
  Engine::initFXDriverResources(f.driver);
  const CFrame frame = f.draw(instance, 0.1);
  check(greenIn(frame, 3, 3, 5, 5) > 20, "after releaseFXDriverResources the effect draws again");
}

}  // namespace

int main() {
  installDeviceHook();
  Engine::registerFXClasses();
  writeBallTexture("ball.tga");
  const std::string sampleEffect = "fx_effect_wine_sample.fx";
  writeSampleEffect(sampleEffect);
  {
    CFixture f;
    if (check(f.ok, "open 64x64")) {
      testDefaultEffect(f);
      testSampleEffect(f, sampleEffect);
      testPreDrawnFirstParticles(f, sampleEffect);
      testReleaseAndDrawAgain(f);
    }
  }
  return WineCheck::finish();
}
