#include "driver3d/shader_error_source.h"

#include <gtest/gtest.h>

namespace {

TEST(ShaderErrorSource, NamesEveryLinesTextPositionAndKeepsTheRest) {
  struct {
    const char* errors;
    const char* named;
  } const cases[] = {
      {"memory(3,1): error X3000: syntax error", "glow.PixelShader(3,1): error X3000: syntax error"},
      {"memory(2,8): error X3003: redefinition of 'k'\nmemory(14,1): error X3004: undeclared identifier 'q'\n",
       "glow.PixelShader(2,8): error X3003: redefinition of 'k'\n"
       "glow.PixelShader(14,1): error X3004: undeclared identifier 'q'\n"},
      // Only a position at a line's start: the assembler's lines and the message's words stay.
      {"memory(1,1): error X5000: does not assemble:\nmemory(4): error: bad\n 'memory(2,2)' x",
       "glow.PixelShader(1,1): error X5000: does not assemble:\nmemory(4): error: bad\n 'memory(2,2)' x"},
      {"memory(,1): error X3000", "memory(,1): error X3000"},
      {"memory(1,1", "memory(1,1"},
      {"Unknown / unhandled ps model : ps_3_0", "Unknown / unhandled ps model : ps_3_0"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Driver3D::nameErrorSource(c.errors, "glow.PixelShader"), c.named) << c.errors;
}

}  // namespace
