#include "engine/engine_classes.h"

#include "engine/bone.h"
#include "engine/camera.h"
#include "engine/light_material.h"
#include "engine/lua_material.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/metaball_auto.h"
#include "engine/omni_light.h"
#include "engine/volume_fog.h"

namespace Engine {

namespace {
template <class C>
Util::IStreamable* create() {
  return static_cast<Util::IStreamable*>(new C());
}
}  // namespace

// Each class takes its place in this order as it is built: "CMesh",
// "CPlanarProbe", "CCubicProbe", "CMeshInstance", "CCubicProbeInstance",
// "CPlanarProbeInstance", "CLightMaterialLua", "CLuaMaterial", "CMaterial",
// "CNullMaterial", "CLightMaterial", "COmniLight", "CLensFlare",
// "CVolumeFogLight", "CMetaballSystem", "CMetaballSystemAuto", "CMetaball",
// "CCamera", "CBone".
const std::vector<TEngineClass>& getEngineClasses() {
  static const std::vector<TEngineClass> classes = {
      {"CMesh", &create<CMesh>},
      {"CMeshInstance", &create<CMeshInstance>},
      {"CLightMaterialLua", &create<CLightMaterialLua>},
      {"CLuaMaterial", &create<CLuaMaterial>},
      {"CMaterial", &create<CMaterial>},
      {"CNullMaterial", &create<CNullMaterial>},
      {"CLightMaterial", &create<CLightMaterial>},
      {"COmniLight", &create<COmniLight>},
      {"CVolumeFogLight", &create<CVolumeFogLight>},
      {"CMetaballSystem", &create<CMetaballSystem>},
      {"CMetaballSystemAuto", &create<CMetaballSystemAuto>},
      {"CMetaball", &create<CMetaball>},
      {"CCamera", &create<CCamera>},
      {"CBone", &create<CBone>},
  };
  return classes;
}

void registerEngineClasses() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  for (const TEngineClass& entry : getEngineClasses()) Util::registerClass(entry.name, entry.create);
}

}  // namespace Engine
