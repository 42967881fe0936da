#include "fxlib/fx_model.h"

#include "driver3d/driver.h"
#include "engine/scene_render_context.h"
#include "fxlib/fx_instance.h"
#include "fxlib/particle_system.h"
#include "util/stream.h"

namespace Engine {

CFX::CFX(const std::string& fileName, const std::string& rscName) : m_fileName(fileName), m_rscName(rscName) {}

CFX::~CFX() = default;

void CFX::serial(Util::IMStream& stream) {
  stream.serialVersion(0);
  stream.serialString(m_fileName);
  stream.serialString(m_rscName);
}

CInstance* CFX::createInstance(CSceneNodes* scene) {
  if (!m_shape) {
    // Kept only once a system could be made from it.
    std::unique_ptr<FXLIB::CParticleSystemShape> shape = FXLIB::readEffectFile(m_fileName);
    Util::CSmartPtr<FXLIB::CParticleSystem> system(shape->instantiate());
    m_shape = std::move(shape);
    return new CFXInstance(this, system.get());
  }
  return new CFXInstance(this, m_shape->instantiate());
}

void CFX::prepare(CSceneRenderContext& context) {
  if (!m_textures.empty() || !context.driver) return;
  std::unique_ptr<CInstance> temporary(createInstance(nullptr));
  FXLIB::TTextureList list;
  static_cast<CFXInstance&>(*temporary).getSystem().enumTextures(list, *context.driver);
  for (const auto& texture : list) context.driver->uploadTexture(texture.get());
  m_textures = std::move(list);
}

}  // namespace Engine
