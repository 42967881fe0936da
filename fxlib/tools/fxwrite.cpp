// Writes the sample effect to the effect file named on the command line.
#include <cstdio>
#include <exception>
#include <string>

#include "fxlib/effect_shape.h"
#include "fxlib/particle_system.h"
#include "fxlib/register.h"
#include "fxlib/sample_effects.h"
#include "util/file_stream.h"
#include "util/ref_counter.h"
#include "util/tool_args.h"

namespace {
const char* const kUsage = "usage: fxwrite OUTPUT.fx\n  writes the sample particle effect to OUTPUT.fx\n";
}

int main(int argc, char** argv) {
  const Util::TToolArgs args = Util::parseToolArgs(argc, argv, {});
  if (const auto answered = Util::answerToolArgs(args, kUsage)) return *answered;
  if (args.operands.size() != 1) return Util::refuseToolOperands(kUsage);
  const std::string& output = args.operands[0];
  try {
    FXLIB::registerClasses();
    Util::CSmartPtr<FXLIB::CParticleSystem> system(FXLIB::makeSampleEffect());
    Util::CFileStream file;
    file.open(output, true);
    FXLIB::writeEffectFile(file, *system);
    file.close();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fxwrite: %s\n", e.what());
    return 1;
  }
  std::printf("fxwrite: wrote the sample effect to %s\n", output.c_str());
  return 0;
}
