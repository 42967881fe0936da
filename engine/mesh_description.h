// The mesh records of scene descriptions (scene_description.h).
//
//   model CMesh NAME format=ELEMENTS vertex=V,... (repeats) group=... (repeats)
//         [material=...] (repeats) [skin=...] (repeats) [bones=NAME,...]
//         [bounds=MINX,MINY,MINZ,MAXX,MAXY,MAXZ] [silhouette=1]
//     format     the vertex elements in order, comma-separated: position,
//                palette, weights, normal, color0, color1, then uv1 to uv4
//                for each texture-coordinate set (its float count), e.g.
//                format=position,normal,uv2
//     vertex     one vertex: its numbers in element order (palette: four
//                bone indices; weights: three; a colour: one 32-bit number,
//                0xAARRGGBB); one attribute per vertex, in order
//     material   NAME:lua:SCRIPT:FUNCTION (a Lua material: its script file
//                and the Lua expression that yields its table; the rest
//                after the third colon is the expression), NAME:plain or
//                NAME:null; the name is also the material's own
//     group      MATERIAL:INDICES:LISTS:STRIPS, one material group: the
//                material's name (or "none"), the indices (comma-separated),
//                then the list and strip ranges as FIRST/TRIANGLES pairs
//                separated by commas (either may be empty); e.g.
//                group=stone:0,1,2,3:0/1:0/2
//     skin       BONECOUNT:BONES:WEIGHTS, one skin group (runs follow each
//                other in vertex order): 1 to 4 bones, their indices in the
//                bone list, boneCount weights per vertex
//     bones      the bone names of the skin (stored with the mesh)
//     bounds     the local box (default: around the positions)
//     silhouette 1: the mesh carries a silhouette record for stencil shadow
//                volumes, built from its groups' triangles (positions welded;
//                a skinned mesh keeps one position per vertex)
//
//   instance NAME model=MESH [bones=BONE,...] [bake=1 [light_rows=1]]
//     bones      the instances that skin it, in bone-list order (described
//                before or after)
//     bake       merged into the scene's static batches once every record
//                is read (see static_batch_baking.h)
//     light_rows 1: the opaque groups go to light row 3 too, which adds
//                onto the base pass the light each vertex carries. The
//                mesh format must then hold a normal, color1 (the light's
//                colour), a tangent first (uv3 or uv4; it turns with the
//                instance) and a light set last: uv4, the light's position
//                in world space and 1 / its radius (copied as written), e.g.
//                format=position,normal,color1,uv3,uv2,uv4. Otherwise the
//                line is refused, naming what the format lacks.
//
//   instance NAME class=CBone [box=MINX,MINY,MINZ,MAXX,MAXY,MAXZ]
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace Engine {

class CInstance;
class CMaterialBase;
class CScene;
class CSceneTextRecord;
class IModel;

IModel* createMeshFromText(const CSceneTextRecord& record);
// A material written as in a mesh's material= attribute (NAME:KIND...).
CMaterialBase* parseMaterialFromText(const CSceneTextRecord& record, const std::string& text);
CInstance* createBoneFromText(const CSceneTextRecord& record);
void fillBoneFromText(CInstance& bone, const CSceneTextRecord& record);
// Marks the attributes read at the end (bones, bake) as read.
void fillMeshInstanceFromText(CInstance& instance, const CSceneTextRecord& record);
// Once every instance is known: the bone list of a mesh instance record.
void linkMeshInstanceFromText(CInstance& instance, const CSceneTextRecord& record,
                              const std::function<CInstance*(const std::string&)>& findNamed);
// Bakes the mesh instances whose records asked for it.
void bakeMarkedFromText(CScene& scene, const std::vector<std::pair<CInstance*, const CSceneTextRecord*>>& records);

}  // namespace Engine
