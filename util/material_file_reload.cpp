#include "util/material_file_reload.h"

#include "util/lua_object.h"
#include "util/lua_state.h"

namespace Util {

namespace {
uint64_t g_materialFileGeneration = ~uint64_t(0);
}  // namespace

void forgetLoadedMaterialFiles(CLuaState& state) {
  state.getGlobals().setNil("loaded_material_files");
  ++g_materialFileGeneration;
}

uint64_t getMaterialFileGeneration() { return g_materialFileGeneration; }

}  // namespace Util
