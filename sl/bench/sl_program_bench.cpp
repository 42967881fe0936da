// Program generation: the time to write the vertex and pixel texts of a
// typical material (a lit, bump-mapped, specular tree with a fresnel glow,
// about twenty nodes), and the time to compile generated programs through the
// HLSL layer (median per program). Each figure is a median of repetitions.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/bench_timing.h"
#include "hlsl/hlsl_compiler.h"
#include "sl/program_generator.h"
#include "sl/skinning.h"
#include "sl/tests/trees.h"

namespace {

using Bench::median;
using Bench::report;
using Bench::seconds;

size_t countNodes(const SL::CNode* n, std::vector<const SL::CNode*>& seen) {
  if (std::find(seen.begin(), seen.end(), n) != seen.end()) return 0;
  seen.push_back(n);
  size_t count = 1;
  for (const SL::CNodeInput& input : n->inputs)
    if (input.node) count += countNodes(input.node.get(), seen);
  return count;
}

}  // namespace

int main() {
  SL::CNodePtr material(SLTest::typicalMaterialTree());
  std::vector<const SL::CNode*> seen;
  std::printf("typical material: %zu nodes\n", countNodes(material.get(), seen));
  SL::CShaderBuildDesc desc;
  desc.vertexFormat = SLTest::withSets(Driver3D::kFormatPosition | Driver3D::kFormatNormal, 2, true);

  // Text generation, both fog variants as a shader needs them.
  std::vector<double> generation;
  SL::CProgramTexts texts;
  std::string error;
  for (int run = 0; run < 15; ++run) {
    const int n = 200;
    generation.push_back(seconds([&] {
                           for (int i = 0; i < n; ++i)
                             SL::generateProgramTexts(material.get(), i & 1, desc, texts, error);
                         }) /
                         n);
  }
  report("sl_generate_typical_material", median(generation) * 1e6, "us/program");

  // Compile time per generated program, over the trees of the golden set
  // and the typical material, each with and without fog.
  const std::vector<std::function<SL::CNode*()>> trees = {SLTest::plainColourTree,  SLTest::textureTree,
                                                          SLTest::bumpSpecularTree, SLTest::environmentCubeTree,
                                                          SLTest::vertexColourTree, SLTest::typicalMaterialTree};
  std::vector<double> vertexMs, pixelMs;
  const Driver3D::TShaderMacros macros = Driver3D::Hlsl::defaultMacros("ps_2_0");
  for (int run = 0; run < 5; ++run)
    for (const auto& make : trees)
      for (int fog = 0; fog < 2; ++fog) {
        SL::CNodePtr root(make());
        SL::generateProgramTexts(root.get(), fog, desc, texts, error);
        Driver3D::Hlsl::TCompiledShader shader;
        vertexMs.push_back(
            1e3 * seconds([&] { Driver3D::Hlsl::compile(texts.vertexText, macros, "main", "vs_1_1", shader, error); }));
        pixelMs.push_back(
            1e3 * seconds([&] { Driver3D::Hlsl::compile(texts.pixelText, macros, "main", "ps_2_0", shader, error); }));
      }
  SL::CShaderBuildDesc skinned = desc;
  skinned.vertexFormat |= Driver3D::kFormatSkinPalette | Driver3D::kFormatSkinWeights;
  SL::addSkinning(skinned, true);
  std::vector<double> skinnedMs;
  for (int run = 0; run < 5; ++run) {
    SL::CNodePtr root(SLTest::textureTree());
    SL::generateProgramTexts(root.get(), false, skinned, texts, error);
    Driver3D::Hlsl::TCompiledShader shader;
    skinnedMs.push_back(
        1e3 * seconds([&] { Driver3D::Hlsl::compile(texts.vertexText, macros, "main", "vs_1_1", shader, error); }));
  }
  std::vector<double> all = vertexMs;
  all.insert(all.end(), pixelMs.begin(), pixelMs.end());
  report("sl_compile_vertex_program", median(vertexMs), "ms/program");
  report("sl_compile_pixel_program", median(pixelMs), "ms/program");
  report("sl_compile_skinned_vertex_program", median(skinnedMs), "ms/program");
  report("sl_compile_generated_program", median(all), "ms/program");
  return 0;
}
