// Writes the sample effect to the effect file named on the command line.
#include <cstdio>
#include <exception>

#include "fxlib/effect_shape.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/sample_effects.h"
#include "util/file_stream.h"
#include "util/ref_counter.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fxwrite OUTPUT.fx\n  writes the sample particle effect to OUTPUT.fx\n");
    return 2;
  }
  try {
    FXLIB::registerClasses();
    Util::CSmartPtr<FXLIB::CParticleSystem> system(FXLIB::makeSampleEffect());
    Util::CFileStream file;
    file.open(argv[1], true);
    FXLIB::writeEffectFile(file, *system);
    file.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fxwrite: %s\n", e.what());
    return 1;
  }
  std::printf("fxwrite: wrote the sample effect to %s\n", argv[1]);
  return 0;
}
