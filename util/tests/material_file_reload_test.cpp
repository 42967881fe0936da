#include "util/material_file_reload.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include "util/lua_state.h"

namespace {

TEST(MaterialFileReloadTest, ForgettingDropsTheTableAndAdvancesTheGeneration) {
  Util::CLuaState lua;
  lua.openLibraries();
  lua.runChunk("loaded_material_files = {['a.mat'] = true}", "test");
  const uint64_t generation = Util::getMaterialFileGeneration();
  Util::forgetLoadedMaterialFiles(lua);
  EXPECT_EQ(Util::getMaterialFileGeneration(), generation + 1);
  lua.runChunk("return type(loaded_material_files)", "test");
  EXPECT_STREQ(lua_tostring(lua.getStatePointer(), -1), "nil");
}

}  // namespace
