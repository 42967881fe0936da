// The material reader on arbitrary bytes: a material object reference
// ("CMaterial" 'matl' + 'matb', "CNullMaterial" 'matb', "CLuaMaterial" 'luma'
// + 'matb' + script file + material function, with the mask texture as an
// object reference). A material read whole is written again and read a
// second time; both reads must agree on the class and the stored fields.
#include <cstdlib>
#include <string>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "engine/engine_classes.h"
#include "engine/lua_material.h"
#include "engine/material.h"
#include "fuzz/fuzz_target.h"
#include "util/counted_ref_stream.h"
#include "util/memory_stream.h"

namespace {

Util::CSmartPtr<Engine::CMaterialBase> readMaterial(std::vector<uint8_t> bytes) {
  Util::CMemoryStream in(false);
  in.swapBuffer(bytes);
  Util::CSmartPtr<Engine::CMaterialBase> material;
  Util::serialCountedPtr(in, material);
  return material;
}

std::vector<uint8_t> writeMaterial(Engine::CMaterialBase* material) {
  Util::CMemoryStream out(true);
  out.serialPtr(material);
  return out.getBuffer();
}

void registerClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  Engine::registerEngineClasses();
  Driver3D::registerTextureClasses();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  registerClasses();
  return Fuzz::expectingFailures([&] {
    Util::CSmartPtr<Engine::CMaterialBase> first = readMaterial(std::vector<uint8_t>(data, data + size));
    if (!first) return;
    Util::CSmartPtr<Engine::CMaterialBase> second = readMaterial(writeMaterial(first.get()));
    if (!second || second->getClassName() != first->getClassName() || second->name != first->name ||
        second->maskCoordSet != first->maskCoordSet || bool(second->texture) != bool(first->texture))
      std::abort();
    auto* a = dynamic_cast<Engine::CLuaMaterial*>(first.get());
    auto* b = dynamic_cast<Engine::CLuaMaterial*>(second.get());
    if (a && (!b || b->getScriptFile() != a->getScriptFile() || b->getMaterialFunction() != a->getMaterialFunction()))
      std::abort();
  });
}

extern "C" void MorvaneFuzzWriteSeeds(const char* directory) {
  registerClasses();
  Util::CSmartPtr<Engine::CMaterial> plain = new Engine::CMaterial;
  plain->name = "stone";
  plain->maskCoordSet = 2;
  plain->texture = new Driver3D::CTexture2DFile("mask.tga");
  Util::CSmartPtr<Engine::CNullMaterial> null = new Engine::CNullMaterial;
  Util::CSmartPtr<Engine::CLuaMaterial> lua = new Engine::CLuaMaterial("glass.lua", "glass(2)");
  lua->name = "window";
  const std::pair<const char*, Engine::CMaterialBase*> seeds[] = {
      {"plain", plain.get()}, {"null", null.get()}, {"lua", lua.get()}};
  for (const auto& seed : seeds) {
    const std::vector<uint8_t> bytes = writeMaterial(seed.second);
    Fuzz::writeSeed(directory, seed.first, bytes.data(), bytes.size());
  }
}
