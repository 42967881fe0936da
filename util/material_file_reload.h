// Reloading of material files: a show's scripts record the material files
// they have read in the global table "loaded_material_files"; forgetting that
// table makes the next load read every file again, and the generation number
// tells material holders that what they built from the old files is stale.
#pragma once

#include <cstdint>

namespace Util {

class CLuaState;

// Drops the global "loaded_material_files" of the state and advances the
// generation.
void forgetLoadedMaterialFiles(CLuaState& state);
// All ones at start, so the first forget gives 0.
uint64_t getMaterialFileGeneration();

}  // namespace Util
