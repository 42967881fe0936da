// Smaller programs made from a program by one edit each (a statement, helper, constant or
// structure dropped, a loop run once, an expression replaced by an operand of its type or by a
// constant): what a search for the smallest program still showing a fault tries, in order.
#pragma once

#include <functional>

#include "hlsl/tests/reference_tree.h"

namespace HlslReference {

std::vector<Program> reductions(const Program& program);

// Applies reductions while `stillFails` holds for one of them, at most `tries` tests in all.
Program reduce(const Program& program, const std::function<bool(const Program&)>& stillFails, unsigned tries);

}  // namespace HlslReference
