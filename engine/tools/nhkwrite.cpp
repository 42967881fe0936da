// nhkwrite OUTPUT: writes the specular lookup table "nhk.tga" of the light
// passes (engine/specular_lookup.h gives its formula).
#include <cstdio>
#include <fstream>

#include "engine/specular_lookup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: nhkwrite OUTPUT\n");
    return 2;
  }
  const std::vector<uint8_t> bytes = Engine::specularLookupTga();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  out.close();
  if (!out) {
    std::fprintf(stderr, "nhkwrite: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
