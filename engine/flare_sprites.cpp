/*
 * Turns the flare sprites gathered in the current list set into draws, two triangles each, and
 * leaves that list empty whether or not they could be drawn. The sprites are sorted in place, then
 * each is copied into the shared quad buffer and drawn, with fog and the colour mask put back at
 * the end.
 */
#include "engine/flare_sprites.h"

#include <algorithm>
#include <unordered_map>

#include "engine/scene_render_context.h"

namespace Engine {

void drawFlareSprites(CSceneRenderContext& context) {
  if (!context.currentLists) return;
  std::vector<TFlareSprite>& sprites = context.currentLists->flareSprites;
  Driver3D::IDriver* driver = context.driver;
  Driver3D::IVertexBuffer* buffer = context.quadBuffer;
  if (sprites.empty() || !driver || !buffer) {
    sprites.clear();
    return;
  }
  // Groups: images in the order of their first sprites, then colours; a
  // stable order keeps each group's sprites as the flares gave them.
  std::unordered_map<const Driver3D::CTexture*, size_t> imageOrder;
  // emplace keeps the first number an image gets, so images A, B, A give A = 0 and B = 1. The
  // comparison below then finds each image already in the map.
  for (const TFlareSprite& s : sprites) imageOrder.emplace(s.texture, imageOrder.size());
  std::stable_sort(sprites.begin(), sprites.end(), [&](const TFlareSprite& a, const TFlareSprite& b) {
    const size_t ia = imageOrder[a.texture], ib = imageOrder[b.texture];
    return ia != ib ? ia < ib : a.color.value < b.color.value;
  });

  const bool fog = driver->isFogEnabled();
  driver->enableFog(false);
  driver->setVertexShader(nullptr);
  Driver3D::CRenderStates& states = context.secondPassStates;
  const uint32_t mask = states.colorWriteMask;
  if (context.preDraw) states.setColorWriteMask(0);
  for (const TFlareSprite& s : sprites) {
    driver->setWorldMatrix(s.world);
    if (float* p = static_cast<float*>(buffer->lockDynamic(6))) {
      // 6 vertices of 5 floats each, 30 in all, copied as one run.
      std::copy(&s.vertices[0][0], &s.vertices[0][0] + 30, p);
      buffer->unlock();
    }
    states.setTextureTimesColor(s.color);
    states.textures[0] = s.texture;
    driver->setRenderStates(states);
    driver->setVertexBuffer(buffer);
    driver->drawTriangles(0, 2);
  }
  states.setColorWriteMask(mask);
  if (fog) driver->enableFog(true);
  sprites.clear();
}

}  // namespace Engine
