// Scene descriptions of probes and lens flares (the text format of
// scene_description.h):
//   model CPlanarProbe NAME width=W height=H
//   model CCubicProbe NAME [size=N] [passes=K] [dynamic=0|1]
//                              size: a power of two from 1 to 2048 (128);
//                              passes: filter passes, at most 16 (0)
//   instance N class=CCubicProbeInstance | model=CUBE  [grab=0|1]
//                              [grab_target=NAME]
//   instance N class=CPlanarProbeInstance | model=PLANE  [grab=0|1]
//   model CLensFlare NAME [color=R,G,B,A] [fade=SECONDS] [spread=S]
//                              [max_distance=D] (turns the distance fade on)
//                              [constant_size=0|1] [size_lerp=HIDDEN_SIZE]
//                              [rotation=DEGREES] [billboard=0|1]
//                              [second_color=R,G,B,A:VALUE]
//                              [sprite=INDEX:FILE:SIZE:POSITION] (repeats;
//                              FILE is an image file, INDEX 0 to 9)
//   instance N model=FLARE
#pragma once

#include <functional>
#include <string>

namespace Engine {

class CInstance;
class CSceneTextRecord;
class IModel;

IModel* createPlanarProbeFromText(const CSceneTextRecord& record);
IModel* createCubicProbeFromText(const CSceneTextRecord& record);
IModel* createLensFlareFromText(const CSceneTextRecord& record);
CInstance* createCubicProbeInstanceFromText(const CSceneTextRecord& record);
CInstance* createPlanarProbeInstanceFromText(const CSceneTextRecord& record);
// grab=; grab_target= is linked once every instance is known
// (linkProbeFromText).
void fillProbeInstanceFromText(CInstance& instance, const CSceneTextRecord& record);
// Once every instance is known: a cube probe's grab_target=.
void linkProbeFromText(CInstance& instance, const CSceneTextRecord& record,
                       const std::function<CInstance*(const std::string&)>& findNamed);

}  // namespace Engine
