// The built-in generator is the linear congruence of the Windows run-time
// library's rand (state x 214013 + 2531011, bits 16..30 of the new state), so
// a seed gives the same sequence as the program's platform library there.
#include "util/random.h"

namespace Util {
namespace Random {
namespace {

uint32_t g_state = 1;
Generator g_generator = nullptr;

int builtIn() {
  g_state = g_state * 214013u + 2531011u;
  return int((g_state >> 16) & 0x7FFFu);
}

}  // namespace

int rand() { return g_generator ? g_generator() : builtIn(); }

void srand(uint32_t seed) { g_state = seed; }

void setGenerator(Generator generator) { g_generator = generator; }

}  // namespace Random
}  // namespace Util
