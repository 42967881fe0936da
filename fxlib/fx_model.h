// The model of a particle effect: named by its effect file, reads the file
// once into a shape and makes instances with independent systems from it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "driver3d/texture.h"
#include "engine/model.h"
#include "fxlib/effect_shape.h"

namespace Engine {

class CFX : public IModel {
 public:
  explicit CFX(const std::string& fileName = std::string(), const std::string& rscName = std::string());
  ~CFX() override;

  std::string getClassName() const override { return "CFX"; }
  const std::string& getRscKey() const override { return m_rscName; }
  // Version 0: version byte, file name, resource name.
  void serial(Util::IMStream& stream) override;
  // Reads the effect file on first use (errors propagate; no shape is kept
  // unless a system could be made from it), then a new instance with a new
  // system from the shape.
  CInstance* createInstance(CSceneNodes* scene) override;
  // Once (while no texture is collected): the textures of the effect's
  // renderers, uploaded to the context's driver.
  void prepare(CSceneRenderContext& context) override;
  bool hasDriverBuffer() const override { return false; }

  const std::string& getFileName() const { return m_fileName; }
  // The shape, or null before the file was read.
  FXLIB::CParticleSystemShape* getShape() const { return m_shape.get(); }
  const std::vector<Util::CSmartPtr<Driver3D::CTexture>>& getTextures() const { return m_textures; }

 private:
  std::string m_fileName;
  std::string m_rscName;
  std::unique_ptr<FXLIB::CParticleSystemShape> m_shape;
  std::vector<Util::CSmartPtr<Driver3D::CTexture>> m_textures;
};

}  // namespace Engine
