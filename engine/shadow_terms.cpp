// The shadow term of the per-light shaders: mode 2 reads the visibility
// buffer at the pixel's screen position and decodes the count and coverage
// packed in it; modes 4 to 8 take 1 to 21 samples of the shadow map around
// the pixel's projection into it (hardware comparison, or the depth decoded
// from the colour encoding and compared here). With pixel shader model 1.4 a
// shadow-map shader is drawn in passes: the term into destination alpha,
// then the unshadowed contribution weighted by it.
#include <algorithm>
#include <vector>

#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "engine/light_params.h"
#include "engine/light_shaders.h"
#include "engine/light_shadows.h"
#include "engine/omni_light.h"
#include "engine/scene_render_context.h"
#include "engine/shadow_map_math.h"
#include "engine/shadow_limits.h"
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

// A fetch of texture at the generator's interpolated value.
CNode* fetchAt(SL::CTexCoordGen* generator, SL::CShaderTexture* texture) {
  CNode* n = new CNode;
  n->kind = SL::kNodeTexFetch;
  n->width = SL::kWidthFloat4;
  n->texCoordGen = generator;
  n->texture = texture;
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

// Modes 4 to 8: the mean of the kernel's samples. Each sample's offset is
// scaled by the coordinate's w before the projective fetch, so that it moves
// the projected point by whole texels in both variants; the centre sample
// fetches the interpolated coordinate itself, and a single sample does so
// through a projective generator (the form model 1.4 can project).
CNode* shadowMapTerm(int samples, bool hardware) {
  auto* g = new SL::CTexCoordGenStd(0);
  if (hardware)
    g->matrix = new SL::CShaderParamLocalToSpotShadowMapHW;
  else
    g->matrix = new SL::CShaderParamLocalToSpotShadowMapRGB;
  std::vector<CNode*> fetches;
  if (samples == 1) {
    g->projective = true;
    fetches.push_back(fetchAt(g, new SL::CShaderTextureShadowMap));
  } else {
    CNode* position = coordinate(g, SL::kWidthFloat4);
    for (int i = 0; i < samples; ++i) {
      const TShadowSampleOffset& o = kShadowSampleOffsets[i];
      CNode* at = position;
      if (o.x != 0 || o.y != 0)
        at = SL::makeTernaryOp(SL::kOpMad, SL::paramNode(new SL::CShadowMapOffset(o.x, o.y)),
                               channel(position, SL::kSelectW), position);
      fetches.push_back(SL::texProj(at, new SL::CShaderTextureShadowMap));
    }
  }
  const float weight = 1.0f / float(samples);
  CNode* sum = nullptr;
  if (hardware) {  // the fetch compares
    for (CNode* fetch : fetches)
      sum = !sum ? (samples > 1 ? SL::mul(fetch, splat(weight)) : fetch)
                 : SL::makeTernaryOp(SL::kOpMad, fetch, splat(weight), sum);
    return sum;
  }
  // Colour-encoded: each depth decoded (0.125 red + green; blue is 0), then
  // compared four at a time (the comparisons of a group are one vector
  // operation each: the kernel fits model 2.0's arithmetic slots). A sample
  // counts 1 / n where the map's depth is not nearer than the fragment's
  // depth coordinate; the unused lanes of a group weigh 0.
  auto* d = new SL::CTexCoordGenStd(32);
  d->params.push_back(new SL::CShaderParamModelViewRow0);
  d->params.push_back(new SL::CShaderParamModelViewRow1);
  d->params.push_back(new SL::CShaderParamModelViewRow2);
  d->params.push_back(new SL::CShadowMapViewSpaceGradient);
  CNode* depth = channel(coordinate(d, SL::kWidthFloat4), SL::kSelectX);
  for (size_t first = 0; first < fetches.size(); first += 4) {
    const size_t count = std::min<size_t>(4, fetches.size() - first);
    CNode* encoded[4] = {};
    for (size_t k = 0; k < count; ++k)
      encoded[k] = SL::makeBinaryOp(SL::kOpDot3, fetches[first + k], SL::constant(0.125f, 1.0f, 0.0f, 0.0f));
    CNode* group;
    if (count == 1) {
      group = SL::makeTernaryOp(SL::kOpCmp, sub(encoded[0], depth), splat(weight), splat(0.0f));
    } else {
      const float w[4] = {weight, weight, count > 2 ? weight : 0.0f, count > 3 ? weight : 0.0f};
      CNode* lanes = SL::combineChannels(encoded[0], encoded[1], encoded[2], encoded[3]);
      CNode* counted =
          SL::makeTernaryOp(SL::kOpCmp, sub(lanes, depth), SL::constant(w[0], w[1], w[2], w[3]), splat(0.0f));
      group = SL::makeBinaryOp(SL::kOpDot4, counted, splat(1.0f));
    }
    sum = sum ? add(sum, group) : group;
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
  // Model 2.0 holds at most kMaxShadowSamplesPS20 samples (registers and
  // arithmetic slots): larger kernels take that many.
  const bool hardware = !model14 && usesHardwareShadowMaps(context);
  const int samples = model14 ? 1 : int(std::min(samplesOfShadowMode(mode), TShadowLimits::kMaxShadowSamplesPS20));
  return shadowMapTerm(samples, hardware);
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
