// The metaball and volume-fog records of scene descriptions
// (scene_description.h).
//
//   instance NAME class=CMetaballSystem [box=MINX,MINY,MINZ,MAXX,MAXY,MAXZ]
//            [grid=N] [material=NAME:KIND...]
//     box        the sampled box in local space (default -1,-1,-1,1,1,1)
//     grid       samples per axis (default 0: nothing drawn; at most
//                TMetaballLimits::kMaxGridSize)
//     material   the system's material, written as a mesh's (default: the
//                fallback pattern)
//   instance NAME class=CMetaballSystemAuto [the system's attributes]
//            [balls=N] [seed=S] [radius=MIN,MAX] [frequency=MIN,MAX]
//            [amplitude=MIN,MAX]
//     balls      ball count (at most TMetaballLimits::kMaxBallCount)
//   instance NAME class=CMetaball [radius=R] parent=SYSTEM
//   instance NAME class=CVolumeFogLight [color=R,G,B,A] [depth=D]
//            [box=MINX,MINY,MINZ,MAXX,MAXY,MAXZ]
//     color      the fog colour, 0-255 each (default 255,255,255,255)
//     depth      the fog depth, half the ramp's thickness (default 100)
//     box        the fog volume: a closed box mesh over the local box
//                (default: no model, nothing drawn)
#pragma once

#include "util/geometry.h"

namespace Engine {

class CInstance;
class CMesh;
class CSceneTextRecord;

CInstance* createMetaballSystemFromText(const CSceneTextRecord& record);
CInstance* createMetaballSystemAutoFromText(const CSceneTextRecord& record);
void fillMetaballSystemFromText(CInstance& instance, const CSceneTextRecord& record);
CInstance* createMetaballFromText(const CSceneTextRecord& record);
void fillMetaballFromText(CInstance& instance, const CSceneTextRecord& record);
CInstance* createVolumeFogLightFromText(const CSceneTextRecord& record);
void fillVolumeFogLightFromText(CInstance& instance, const CSceneTextRecord& record);

// A closed mesh of positions over a box: 12 triangles, each face wound
// clockwise seen from outside (the draw calls' front faces).
CMesh* makeBoxMesh(const Util::CAABBox& box);

}  // namespace Engine
