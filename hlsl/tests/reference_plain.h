// The plain form of a program: the same computation written the way a person writes it for a
// device without branches, which the reference checks draw beside a program refused for its size.
// Each run-time exit becomes a flag (a `break`, a `continue`, a `return` and its value) that the
// statements after it test, and a `switch` a chain of `if`s on its selector, each case with the
// cases it falls into. A program that the plain form fits and the program does not is refused for
// how it was compiled, not for the profile's limits.
#pragma once

#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

Program plainForm(const Program& program);

// Whether a program has a run-time exit or a switch (else its plain form is itself).
bool hasPlainForm(const Program& program);

}  // namespace HlslReference
