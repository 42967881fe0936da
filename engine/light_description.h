// Omni lights in scene descriptions (scene_description.h):
//   instance NAME class=COmniLight [attributes]
// color=R,G,B[,A] (bytes, default 255,255,255,255), radius=F,
// source_radius=F, shadow_mode=N and static_shadow_mode=N (default 3: the
// scene's), attenuation=0|1, spot=N, spot_params=LEFT,RIGHT,TOP,BOTTOM,NEAR,FAR,
// shadow_map_size=N, depth_bias=F, invert_cull=0|1, merged_box=X0,Y0,Z0,X1,Y1,Z1
// (mode=1 lights), spot_texture=FILE (spot=1 lights: the image the spot
// projects, the +Z face of a cube texture whose other faces stay empty) or
// spot_texture=F+X,F-X,F+Y,F-Y,F+Z,F-Z (all six faces, of one square size;
// an empty name leaves its face empty). The device never writes an empty
// face, so pixels the spot lights outside its frustum read unset texels:
// name six files (black ones beside the picture) where they show.
// And a Lua light material: material_script=FILE material_text=TEXT
// [material_attenuation=0|1] [material_color=0|1].
#pragma once

namespace Engine {

class CInstance;
class CSceneTextRecord;

CInstance* createOmniLightFromText(const CSceneTextRecord& record);
void fillOmniLightFromText(CInstance& instance, const CSceneTextRecord& record);

}  // namespace Engine
