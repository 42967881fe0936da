// The base of every material: a name (also the name of the probe instance the
// material reads), a mask texture with its coordinate set, and the pass
// shaders the scene draws with, generated from the shade trees of the
// material's description and cached per vertex format and shader variant
// (0 ordinary vertices, 1 vertices skinned on the GPU from the bone palette).
// Subclasses give the description (getDesc); the light code keeps its
// per-light shaders in CLitMaterial records.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "driver3d/texture.h"
#include "driver3d/vertex_format.h"
#include "engine/material_desc.h"
#include "sl/shader.h"
#include "util/classable.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Engine {

class CInstance;
class CLight;
class CSceneNodes;
class CSceneRenderContext;

// The two words of a material class's type identifier.
struct TMaterialTypeId {
  uint32_t low = 0;
  uint32_t high = 0;
  bool operator==(const TMaterialTypeId& o) const { return low == o.low && high == o.high; }
};

class CMaterialBase : public Util::CRefCounter, public Util::IStreamable {
 public:
  // Shader variants.
  enum TVariant : int { kVariantPlain = 0, kVariantSkinned = 1, kNumVariants = 2 };

  // A light's shaders for this material: 9 x key + index, key 0-31 (from the
  // light's flags), index 0-8 (the shadow mode of a shadowed draw, else 0).
  class CLitMaterial : public Util::CRefCounter {
   public:
    static constexpr uint32_t kNumKeys = 32;
    static constexpr uint32_t kNumIndices = 9;
    static constexpr uint32_t kNumSlots = kNumKeys * kNumIndices;
    static uint32_t slot(uint32_t key, uint32_t index) { return kNumIndices * key + index; }

    Util::CObsPtr<CLight> light;
    // The vertex format and the tangent-space form the slots were built for.
    Driver3D::TVertexFormat format = 0;
    bool tangentSpace = true;
    SL::CShaderPtr shaders[kNumSlots];
    std::bitset<kNumSlots> failed;  // slots whose build failed (not tried again)
  };
  using CLitMaterialPtr = Util::CSmartPtr<CLitMaterial>;

  CMaterialBase() = default;
  CMaterialBase(const CMaterialBase&) = delete;
  CMaterialBase& operator=(const CMaterialBase&) = delete;
  ~CMaterialBase() override;

  // --- the operations of every material
  virtual CMaterialBase* clone() const = 0;
  virtual void reservedHook(void*) {}
  // The description to draw with in that context; valid until the next call
  // on this material.
  virtual const CMaterialDesc& getDesc(CSceneRenderContext& context) = 0;
  virtual bool equals(const CMaterialBase& other) const = 0;
  virtual TMaterialTypeId getTypeId() const = 0;

  // The empty string for the base.
  std::string getClassName() const override { return std::string(); }
  // 'matb': tag, version byte 0, name, mask texture (object reference),
  // maskCoordSet. A version above 0 throws Util::EVersionException.
  void serial(Util::IMStream& stream) override;

  // Equal names, the same texture object and the same coordinate set.
  bool equalsBase(const CMaterialBase& other) const;
  // Assigns name, texture and coordinate set to other.
  void copyBaseTo(CMaterialBase& other) const;

  // The probe instance named like the material, looked up once per material
  // (a later scene with such a probe does not change a failed lookup; a call
  // without a scene looks nothing up and answers null).
  CInstance* getProbe(CSceneNodes* scene);

  // --- pass shaders; each builds on first request for its (vertex format,
  // variant) and returns the cached shader afterwards (null only where a pass
  // says so).
  // The unlit pass (depth, override and unlit materials). With an alpha
  // source the alpha test is on with reference alphaRef, and the shader is
  // cached per (alpha source node, reference).
  SL::CShader* getUnlitPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant,
                                  SL::CNode* alphaSource, uint8_t alphaRef);
  // Ambient and emissive terms of lit materials.
  SL::CShader* getAmbientPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  SL::CShader* getTransparentPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  // Null when the context has no probe texture of a usable kind.
  SL::CShader* getReflectionPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  SL::CShader* getRefractionPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  SL::CShader* getCustomEnvmapPassShader(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  // Builds and compiles the passes the description uses and compiles the
  // textures of its terms (once per mesh).
  void compileShaders(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant);
  // Drops every cached pass shader (the alpha-tested ones and the light
  // records included), so that the next requests build them again.
  void releaseShaders();

  // The light records of a variant (the light code appends and fills them).
  std::vector<CLitMaterialPtr>& getLitMaterials(int variant) { return m_litMaterials[variant & 1]; }

  // Number of pass shaders cached (tests and statistics).
  size_t getCachedShaderCount() const;

  std::string name;
  Util::CSmartPtr<Driver3D::CTexture> texture;  // the mask texture, may be null
  int32_t maskCoordSet = -1;

 protected:
  enum TPass : int {
    kPassUnlit,
    kPassAmbient,
    kPassTransparent,
    kPassReflection,
    kPassRefraction,
    kPassCustomEnvmap,
    kNumPasses
  };

 private:
  // The passes of one (vertex format, variant).
  struct TPassSet {
    Driver3D::TVertexFormat format;
    int variant;
    SL::CShaderPtr shaders[kNumPasses];
  };
  // An alpha-tested unlit shader: (node, reference, format, variant).
  using TAlphaKey = std::tuple<const SL::CNode*, uint8_t, Driver3D::TVertexFormat, int>;
  struct TAlphaEntry {
    SL::CNodePtr node;  // keeps the key's node alive
    SL::CShaderPtr shader;
  };

  TPassSet& passSet(Driver3D::TVertexFormat format, int variant);
  SL::CShader* buildProbePass(CSceneRenderContext& context, Driver3D::TVertexFormat format, int variant,
                              bool reflection);

  Util::CObsPtr<CInstance> m_probe;
  bool m_probeResolved = false;
  std::vector<CLitMaterialPtr> m_litMaterials[kNumVariants];
  std::vector<TPassSet> m_passSets;
  std::map<TAlphaKey, TAlphaEntry> m_alphaTested;
};

using CMaterialBasePtr = Util::CSmartPtr<CMaterialBase>;

// Sets an override material's unlit-pass shader up (depth and coordinate
// passes) for a group whose material is double sided or not: a double-sided
// group keeps both faces, so that the depth laid down meets every face the
// later passes draw with depth test equal. The shader's states stay as built.
void setupOverrideShader(CSceneRenderContext& context, SL::CShader& shader, bool doubleSided);

}  // namespace Engine
