// The chunk loader that every script reaches (text only, with 5.0's vararg
// arg tables, generic fors over tables and nested long brackets) on arbitrary text: it compiles or reports an error;
// text that compiles as it is still compiles after the rewrite, and text the rewrite leaves alone gives the compiler's
// own verdict.
#include <lua.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "util/lua_chunk_loading.h"
#include "util/lua_source50.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  lua_State* L = luaL_newstate();
  if (!L) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  const int status = Util::loadTextChunk(L, text, size, "fuzz");
  if (status == LUA_OK && !lua_isfunction(L, -1)) std::abort();
  std::string rewritten;
  const bool changed =
      Util::rewriteLua50Chunk(text, size, false, rewritten) || Util::rewriteLua50Chunk(text, size, true, rewritten);
  lua_settop(L, 0);
  const int plain = luaL_loadbufferx(L, text, size, "fuzz", "t");
  if (plain == LUA_OK && status != LUA_OK) std::abort();
  if (!changed && (plain == LUA_OK) != (status == LUA_OK)) std::abort();
  lua_close(L);
  return 0;
}
