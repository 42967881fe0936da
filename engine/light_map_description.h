// Light maps in scene descriptions (scene_description.h):
//
//   lightmap LIGHT target=INSTANCE [mesh=MODEL] [row2=PART:RANGE,...]
//            [row3=...] [stencil_row2=...] [stencil_row3=...]
//     LIGHT         the light (an instance described before or after) that
//                   holds the map in its relations
//     target        the instance the map belongs to
//     mesh          a CMesh model described before: the map's own mesh
//     row2, row3    the static-batch ranges (part, range) of rows 2 and 3
//                   drawn when the light draws the target without stencil
//                   shadows (range lists 0 and 1)
//     stencil_row2, stencil_row3
//                   the same when it draws it with stencil shadows (lists 2
//                   and 3)
//
// What a map does depends on its light. Under a merged light (mode=1) its
// ranges draw the light on the target in place of the light's pass, while
// the target is visible: row2/row3, or stencil_row2/stencil_row3 while the
// light draws stencil shadows on a target that receives them. They must
// then name the target's parts and ranges in rows 2 and 3 (bake=1
// light_rows=1 puts a baked instance's opaque groups into row 3, with the
// light its vertices carry). Under an ordinary light the ranges are not
// drawn: the light's own pass lights the target, a baked one from the
// world-space geometry of its base row (the triangles its depth was drawn
// from).
//
// A merged light draws stencil shadows on a target that receives them in
// shadow mode 1 (and in mode 2 where the device falls back to 1) when
// something casts them: an animated or skinned caster, or a still one under
// static shadow mode 1. In every other case, and whenever such casters may
// be away (only moving ones), it draws the target from row2/row3. A map that
// names no range in a pair its light draws the target from is an error
// naming its line: the target would get none of the light there.
//
// Maps are added once every record is read and the marked instances are
// baked (a baked instance with light_rows=1 gives row 3 its parts: see
// mesh_description.h), in record order; a range that names a part or
// range the batches lack is an error naming the line, as reading the scene
// file would refuse it. The rows' parts carry the light data they read: an
// instance whose mesh format lacks it is refused on its own line when it is
// baked (CStaticBatches::missingLightData), before any map is added.
#pragma once

#include <functional>
#include <string>

namespace Anim {
class CTrackSet;
}

namespace Engine {

class CInstance;
class CScene;
class CSceneTextRecord;

// Reads the record's attributes now (so that unknown ones are reported at
// once) without adding anything.
void checkLightMapFromText(const CSceneTextRecord& record);
// Adds the record's light map to its light. The description's tracks (the
// instances they animate) and file version (its shadow defaults) say which
// range lists the light will draw the target from.
void addLightMapFromText(CScene& scene, const CSceneTextRecord& record,
                         const std::function<CInstance*(const std::string&)>& findNamed, const Anim::CTrackSet& tracks,
                         int version);

}  // namespace Engine
