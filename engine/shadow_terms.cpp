// The shadow term of the per-light shaders: mode 2 reads the visibility
// buffer at the pixel's screen position and decodes the count and coverage
// packed in it; modes 4 to 8 take 1 to 21 samples of the shadow map around
// the pixel's projection into it (hardware comparison, or the depth decoded
// from the colour encoding and compared here). With pixel shader model 1.4 a
// shadow-map shader is drawn in passes: the term into destination alpha,
// then the unshadowed contribution weighted by it.
#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "engine/light_params.h"
#include "engine/light_shaders.h"
#include "engine/light_shadows.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "engine/shadow_map_math.h"
#include "engine/shadow_map_pass.h"
#include "sl/builders.h"
#include "sl/shader.h"
#include "sl/shader_params.h"
#include "sl/shader_program.h"
#include "sl/tex_coord_gen.h"

namespace Engine {

namespace {

using SL::CNode;

using CBiasedProjection = SL::CLightBiasedProjection;

// The generator's interpolated value itself.
CNode* coordinate(SL::CTexCoordGen* generator, int width) {
  CNode* n = new CNode;
  n->kind = SL::kNodeTexCoord;
  n->width = width;
  n->texCoordGen = generator;
  return n;
}

CNode* channel(CNode* node, int selector) {
  CNode* n = new CNode;
  n->kind = SL::kNodeBracket;
  n->width = SL::kWidthScalar;
  n->inputs.emplace_back(node, selector);
  return n;
}

CNode* add(CNode* a, CNode* b) { return SL::makeBinaryOp(SL::kOpAdd, a, b); }
CNode* sub(CNode* a, CNode* b) { return SL::makeBinaryOp(SL::kOpSub, a, b); }
CNode* splat(float v) { return SL::constant(v, v, v, v); }

// Mode 2: (sample - 128/255) . (1, 4, 16, 64); 1 where no volume lies.
CNode* coverageTerm() {
  CNode* sample = SL::screenProjectTex(new COmniLight::CVBufferShaderTexture, new CBiasedProjection);
  return SL::makeBinaryOp(SL::kOpDot4, sub(sample, splat(128.0f / 255.0f)), SL::constant(1, 4, 16, 64));
}

// Modes 4 to 8: the mean of the kernel's samples.
CNode* shadowMapTerm(int samples, bool hardware) {
  CNode* depth = nullptr;
  if (!hardware) {
    auto* g = new SL::CTexCoordGenStd(32);
    g->params.push_back(new SL::CShaderParamModelViewRow0);
    g->params.push_back(new SL::CShaderParamModelViewRow1);
    g->params.push_back(new SL::CShaderParamModelViewRow2);
    g->params.push_back(new SL::CShadowMapViewSpaceGradient);
    depth = channel(coordinate(g, SL::kWidthFloat4), SL::kSelectX);
  }
  CNode* sum = nullptr;
  for (int i = 0; i < samples; ++i) {
    auto* g = new SL::CTexCoordGenStd(0);
    if (hardware)
      g->matrix = new SL::CShaderParamLocalToSpotShadowMapHW;
    else
      g->matrix = new SL::CShaderParamLocalToSpotShadowMapRGB;
    CNode* position = coordinate(g, SL::kWidthFloat4);
    const TShadowSampleOffset& o = kShadowSampleOffsets[i];
    CNode* offset = SL::paramNode(new SL::CShadowMapOffset(o.x, o.y));
    if (hardware) offset = SL::mul(offset, channel(position, SL::kSelectW));
    CNode* fetch = SL::texProj(add(position, offset), new SL::CShaderTextureShadowMap);
    CNode* sample = fetch;
    if (!hardware) {
      CNode* encoded = add(SL::mul(splat(0.125f), channel(fetch, SL::kSelectX)), channel(fetch, SL::kSelectY));
      sample = SL::makeTernaryOp(SL::kOpCmp, sub(encoded, depth), splat(1.0f), splat(0.0f));
    }
    if (samples > 1) sample = SL::mul(sample, splat(1.0f / float(samples)));
    sum = sum ? add(sum, sample) : sample;
  }
  return sum;
}

}  // namespace

SL::CNodePtr makeShadowTerm(CSceneRenderContext& context, const TLightShaderRequest& request) {
  const int mode = request.shadowMode;
  if (mode == CLight::kShadowCoverage) return coverageTerm();
  if (mode < CLight::kShadowMap || mode > CLight::kShadowMapLast) return splat(1.0f);
  // Pixel shader model 1.4 takes the centre sample of a colour-encoded map.
  const bool model14 = context.shaderModel == 0;
  const int samples = model14 ? 1 : int(samplesOfShadowMode(mode));
  return shadowMapTerm(samples, !model14 && usesHardwareShadowMaps(context));
}

void buildShadowMultiPass(CSceneRenderContext& context, SL::CShaderShadeTree& shader, const SL::CShaderBuildDesc& desc,
                          const SL::CNode* shadowTerm, const SL::CNode* unshadowedTree) {
  using SL::CShaderShadeTree;
  // The term alone, into destination alpha (replacing it), where the
  // geometry's depth equals the depth pass's.
  SL::CNodePtr alphaTree(SL::mul(splat(1.0f), const_cast<CNode*>(shadowTerm)));
  SL::CShaderBuildDesc alphaDesc = desc;
  alphaDesc.colorWriteMask = 8;
  auto intoAlpha = [&](CShaderShadeTree::TProgram slot, bool fog) {
    SL::generateProgram(alphaTree.get(), shader.programs[slot], context.driver, fog, alphaDesc);
    Driver3D::CRenderStates& states = shader.programs[slot].renderStates;
    states.enableBlending(false);
    states.enableDepthWrite(false);
    states.depthFunc = Driver3D::kCmpEqual;
    states.setColorWriteMask(8);
  };
  intoAlpha(CShaderShadeTree::kAlternate, false);
  // The second pair draws with fog off: the same term into alpha, so either
  // order of the two sweeps leaves it there.
  intoAlpha(CShaderShadeTree::kSecondNoFog, false);
  intoAlpha(CShaderShadeTree::kSecondFog, false);
  // The main pair: the contribution without the term, blended by
  // destination alpha in the last sweep.
  SL::generateProgram(unshadowedTree, shader.programs[CShaderShadeTree::kMainNoFog], context.driver, false, desc);
  SL::generateProgram(unshadowedTree, shader.programs[CShaderShadeTree::kMainFog], context.driver, true, desc);
}

}  // namespace Engine
