// Writing scene files: the layout CScene::serial reads (see scene.h), from a
// scene in memory, followed by the scene's track set. Every instance of the
// scene is listed, in ascending name order; an instance made from a model is
// stored by its model's name (kind 1), any other by class (kind 0). The
// models are those of the bank (live, then cached) and of the instances, in
// name order. Text descriptions of scenes are in scene_description.h.
#pragma once

namespace Anim {
class CTrackSet;
}
namespace Util {
class IMStream;
}

namespace Engine {

class CScene;

struct TSceneWriteOptions {
  // 0 leaves out the shadow defaults (a reader sets both to 1).
  int version = 1;
};

// Writes scene (then tracks, or an empty 'anim' section when null) to a
// writing stream. Throws std::invalid_argument for a version other than 0
// or 1 or a reading stream.
void writeSceneFile(Util::IMStream& stream, CScene& scene, Anim::CTrackSet* tracks,
                    const TSceneWriteOptions& options = TSceneWriteOptions());

}  // namespace Engine
