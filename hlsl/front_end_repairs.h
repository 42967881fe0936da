// Checks and repairs of the front end's SPIR-V before the optimiser validates it.
//
// The front end gives a constant struct a type of its own, a twin of the struct type locals
// use (same members, other decorations). It copies a constant struct into a local member by
// member, except when the value comes out of a conditional (`S x = c ? s1 : s2;`): that store
// writes a value of the constant's type into a local of the twin type, which is not valid
// SPIR-V. Such a store is rewritten to copy the value member by member (nested structs and
// arrays too). The constant block holds a bool member as an integer: it is copied as the bool
// `value != 0`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Driver3D {
namespace Hlsl {

// Rewrites every store of a struct or array value into a pointer to its twin type as a copy
// member by member. False (the module left as it was) when the copies would take more than
// 65536 members and elements in all.
bool copyTwinStoresByMember(std::vector<uint32_t>& spirv);

// How deep structures and arrays nest in the module's types (a vector or a scalar: 0).
size_t typeNesting(const std::vector<uint32_t>& spirv);

// The front end splits a global struct that holds a sampler into one variable per member; a
// member that is not a sampler then becomes a variable of no valid storage. Returns the global's
// name when there is one ("" when none).
std::string structHoldingSamplerAndNumbers(const std::vector<uint32_t>& spirv);

}  // namespace Hlsl
}  // namespace Driver3D
