// The shader object a material draws through. The renderers hold one per
// material and call setup before each draw with the driver and the shading
// context; setup sends shaders, constants, sampler textures and render
// states. CShader is the interface: CShaderShadeTree implements it for shaders
// generated from shade trees, and the scene engine's Lua-scripted shaders
// implement it too (they have no alternate program and no second pair, so
// they answer false to both queries, ignore the four mode calls, and return
// their own blocks from the two render-state accessors).
#pragma once

#include "driver3d/driver.h"
#include "driver3d/render_states.h"
#include "sl/program_generator.h"
#include "sl/shader_program.h"
#include "util/ref_counter.h"

namespace SL {

class CShadingContext;

class CShader : public Util::CRefCounter {
 public:
  ~CShader() override = default;
  // Sends the program chosen for this draw.
  virtual void setup(Driver3D::IDriver* driver, CShadingContext& context) = 0;
  // Creates the device objects of every program.
  virtual void compile(Driver3D::IDriver* driver) = 0;
  virtual bool hasAlternateProgram() const = 0;
  virtual bool hasSecondPair() const = 0;
  virtual void setAlternateMode() = 0;
  virtual void clearAlternateMode() = 0;
  virtual void setSecondPairMode() = 0;
  virtual void clearSecondPairMode() = 0;
  // The block of the program that setup uses with the driver's fog in the
  // given state (noFog = not IDriver::isFogEnabled), for the caller to adjust.
  virtual Driver3D::CRenderStates& getRenderStates(bool noFog) = 0;
  virtual Driver3D::CRenderStates& getAlternateRenderStates() = 0;
};

using CShaderPtr = Util::CSmartPtr<CShader>;

// Five programs: a main pair (with and without fog), an alternate program and
// a second pair; one is chosen per draw from the two mode flags and the
// driver's fog state. The alternate flag wins over the second-pair flag.
class CShaderShadeTree : public CShader {
 public:
  enum TProgram {
    kMainFog = 0,
    kMainNoFog = 1,
    kAlternate = 2,
    kSecondFog = 3,
    kSecondNoFog = 4,
    kNumPrograms = 5,
  };

  void setup(Driver3D::IDriver* driver, CShadingContext& context) override;
  void compile(Driver3D::IDriver* driver) override;
  bool hasAlternateProgram() const override { return programs[kAlternate].isPresent(); }
  bool hasSecondPair() const override { return programs[kSecondFog].isPresent(); }
  void setAlternateMode() override { m_alternate = true; }
  void clearAlternateMode() override { m_alternate = false; }
  void setSecondPairMode() override { m_secondPair = true; }
  void clearSecondPairMode() override { m_secondPair = false; }
  Driver3D::CRenderStates& getRenderStates(bool noFog) override;
  Driver3D::CRenderStates& getAlternateRenderStates() override { return programs[kAlternate].renderStates; }

  // The program setup would use with the driver's fog enabled or not.
  TProgram chooseProgram(bool fogEnabled) const;

  // Destroyed from the last to the first.
  CShaderProgram programs[kNumPrograms];

 private:
  bool m_alternate = false;
  bool m_secondPair = false;
};

// Makes a shade-tree shader from root and generates its main pair (without
// fog first, then with fog). result receives the shader in any case; true
// only when both generations compiled the tree itself.
bool buildShadeTreeShader(const CNode* root, CShaderPtr& result, Driver3D::IDriver* driver,
                          const CShaderBuildDesc& desc);

}  // namespace SL
