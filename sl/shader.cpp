/*
 * Picks one of five programs for each draw from the two mode flags and the driver's fog state, and
 * builds new shaders from a shade tree. Building fills only the main pair, and choosing a program
 * does not check that it is present, so callers query that before setting a mode.
 */
#include "sl/shader.h"

namespace SL {

CShaderShadeTree::TProgram CShaderShadeTree::chooseProgram(bool fogEnabled) const {
  if (m_alternate) return kAlternate;
  if (m_secondPair) return fogEnabled ? kSecondFog : kSecondNoFog;
  return fogEnabled ? kMainFog : kMainNoFog;
}

void CShaderShadeTree::setup(Driver3D::IDriver* driver, CShadingContext& context) {
  programs[chooseProgram(driver->isFogEnabled())].setup(driver, context);
}

void CShaderShadeTree::compile(Driver3D::IDriver* driver) {
  for (CShaderProgram& p : programs) p.compile(driver);
}

Driver3D::CRenderStates& CShaderShadeTree::getRenderStates(bool noFog) {
  if (m_secondPair) return programs[noFog ? kSecondNoFog : kSecondFog].renderStates;
  return programs[noFog ? kMainNoFog : kMainFog].renderStates;
}

bool buildShadeTreeShader(const CNode* root, CShaderPtr& result, Driver3D::IDriver* driver,
                          const CShaderBuildDesc& desc) {
  CShaderShadeTree* shader = new CShaderShadeTree;
  result = shader;
  // Both results are stored before they are combined, so a failed fogless program does not keep
  // the fog program from being generated.
  const bool noFog = generateProgram(root, shader->programs[CShaderShadeTree::kMainNoFog], driver, false, desc);
  const bool fog = generateProgram(root, shader->programs[CShaderShadeTree::kMainFog], driver, true, desc);
  return noFog && fog;
}

}  // namespace SL
