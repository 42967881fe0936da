// Effects in scene descriptions (see engine/scene_description.h):
//   model CFX NAME file=PATH        an effect model reading the effect file PATH
//   instance NAME class=CFXInstance [start=SECONDS]
//   instance NAME model=NAME [start=SECONDS]
//                                   an effect instance (the default effect, or
//                                   one of the model's), running from SECONDS
#pragma once

namespace Engine {

// Adds "CFX" and "CFXInstance" to the scene-description classes.
void registerFXSceneText();

}  // namespace Engine
