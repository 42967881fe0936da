// The sprites of a render's lens flares, gathered while the flares update and
// drawn together after them, one draw per sprite as before but grouped by
// image and colour. Under Mesa's software rasteriser every change of image or
// colour between two draws costs a copy of the whole fragment state (tens of
// kilobytes), and flares alternating their images made that copy per sprite:
// about a millisecond a flare. The flare pass blends additively with depth
// writes off and every depth passing, so the order of its sprites does not
// change the picture.
#pragma once

#include <vector>

#include "driver3d/texture.h"
#include "util/color.h"
#include "util/matrix.h"

namespace Engine {

class CSceneRenderContext;

struct TFlareSprite {
  Driver3D::CTexture* texture = nullptr;
  Util::CRGBA color;          // the flare block's texture factor
  Util::CMatrix34 world;      // the world matrix the quad is drawn with
  float vertices[6][5] = {};  // two triangles: position, texture coordinates
};

// Draws the current list set's gathered sprites, grouped by image (in the
// order of their first sprites) and then by colour, through the flare
// render-state block and the flare vertex buffer, with no vertex shader and
// fog off (put back after), colour writes off in a pre-draw; empties the list.
void drawFlareSprites(CSceneRenderContext& context);

}  // namespace Engine
