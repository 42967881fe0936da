#include "engine/engine_classes.h"

#include "engine/bone.h"
#include "engine/camera.h"
#include "engine/lens_flare.h"
#include "engine/light_material.h"
#include "engine/light_params.h"
#include "engine/lua_material.h"
#include "engine/material.h"
#include "engine/mesh.h"
#include "engine/mesh_instance.h"
#include "engine/metaball_auto.h"
#include "engine/omni_light.h"
#include "engine/probe.h"
#include "engine/render_params.h"
#include "engine/volume_fog.h"
#include "sl/shader_params.h"
#include "sl/shader_texture.h"
#include "sl/tex_coord_gen.h"

namespace Engine {

namespace {
template <class C>
Util::IStreamable* create() {
  return static_cast<Util::IStreamable*>(new C());
}

// A shading-language parameter under its stored name.
template <class P>
TEngineClass param() {
  return {SL::paramClass(P::kKind).className, &create<P>};
}
}  // namespace

// Each class takes its place in this order as it is built: "CMesh",
// "CPlanarProbe", "CCubicProbe", "CMeshInstance", "CCubicProbeInstance",
// "CPlanarProbeInstance", "CLightMaterialLua", "CLuaMaterial", "CMaterial",
// "CNullMaterial", "CLightMaterial", "COmniLight", "CLensFlare",
// "CVolumeFogLight", "CMetaballSystem", "CMetaballSystemAuto", "CMetaball",
// "CCamera", "CBone". The classes of stored shade trees (light materials)
// follow: the parameters, shader textures and the standard generator whose
// stored form holds all of their settings. The parameters that store less
// than they hold (blenders, waves, pulses, products, pans, scales, the
// attenuation, the fixed matrix, the spinner and the shadow-map offset) are
// left out, so that a tree holding one fails to read instead of reading
// different.
const std::vector<TEngineClass>& getEngineClasses() {
  static const std::vector<TEngineClass> classes = {
      {"CMesh", &create<CMesh>},
      {"CPlanarProbe", &create<CPlanarProbe>},
      {"CCubicProbe", &create<CCubicProbe>},
      {"CMeshInstance", &create<CMeshInstance>},
      {"CCubicProbeInstance", &create<CCubicProbeInstance>},
      {"CPlanarProbeInstance", &create<CPlanarProbeInstance>},
      {"CLightMaterialLua", &create<CLightMaterialLua>},
      {"CLuaMaterial", &create<CLuaMaterial>},
      {"CMaterial", &create<CMaterial>},
      {"CNullMaterial", &create<CNullMaterial>},
      {"CLightMaterial", &create<CLightMaterial>},
      {"COmniLight", &create<COmniLight>},
      {"CLensFlare", &create<CLensFlare>},
      {"CVolumeFogLight", &create<CVolumeFogLight>},
      {"CMetaballSystem", &create<CMetaballSystem>},
      {"CMetaballSystemAuto", &create<CMetaballSystemAuto>},
      {"CMetaball", &create<CMetaball>},
      {"CCamera", &create<CCamera>},
      {"CBone", &create<CBone>},
      param<SL::CShaderParamLocalViewer>(),
      param<SL::CShaderParamConstant>(),
      param<SL::CShaderParamLightPos>(),
      param<SL::CShaderParamMVPRow>(),
      param<SL::CShaderParamNormalModelRow>(),
      param<SL::CShaderParamNormalModelViewRow>(),
      param<SL::CShaderParamScreenProjectionScale>(),
      param<SL::CShaderParamLocalLightMatrix>(),
      param<SL::CShaderParamLocalToSpotCubeMap>(),
      param<SL::CShaderParamLocalToSpotShadowMapHW>(),
      param<SL::CShaderParamLocalToSpotShadowMapRGB>(),
      param<SL::CShaderParamBoneArray>(),
      {"CShaderParamLightColor", &create<SL::CShaderParamLightColor>},
      {"CShaderParamModelViewRow0", &create<SL::CShaderParamModelViewRow0>},
      {"CShaderParamModelViewRow1", &create<SL::CShaderParamModelViewRow1>},
      {"CShaderParamModelViewRow2", &create<SL::CShaderParamModelViewRow2>},
      {"CShadowMapViewSpaceGradient", &create<SL::CShadowMapViewSpaceGradient>},
      {"CShaderParamSpecularity", &create<SL::CShaderParamSpecularity>},
      {"CShaderParamBiasedProjection", &create<SL::CLightBiasedProjection>},
      {SL::CShaderParamModelView3x4::kClassName, &create<SL::CShaderParamModelView3x4>},
      {SL::CShaderParamLocalVolumeFogGradient::kClassName, &create<SL::CShaderParamLocalVolumeFogGradient>},
      {SL::CShaderParamInvSpotFarPlaneDist::kClassName, &create<SL::CShaderParamInvSpotFarPlaneDist>},
      {"CShaderTextureFromPtr", &create<SL::CShaderTextureFromPtr>},
      {"CShaderTextureReflect", &create<SL::CShaderTextureReflect>},
      {"CShaderTextureRefract", &create<SL::CShaderTextureRefract>},
      {"CShaderTextureSpot", &create<SL::CShaderTextureSpot>},
      {"CShaderTextureShadowMap", &create<SL::CShaderTextureShadowMap>},
      {"CShaderTextureSpecularCubeMap", &create<SL::CShaderTextureSpecularCubeMap>},
      {"CVBufferShaderTexture", &create<COmniLight::CVBufferShaderTexture>},
      {"CTexCoordGenStd", &create<SL::CTexCoordGenStd>},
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
