// Scene descriptions: a text form of a scene and its track set, read into a
// CScene and a CTrackSet that writeSceneFile (scene_writer.h) then stores.
// The `scenewriter` tool does both: scenewriter DESCRIPTION.txt OUT.scene.
//
// Text format
// -----------
// One record a line. "#" starts a comment (outside quotes); blank lines are
// ignored. A record is words separated by blanks: a keyword, then its fixed
// words, then attributes key=value. A word or value holding blanks or "#" is
// written in double quotes ("Box 01."). Numbers are decimal; lists are
// separated by commas; a key may repeat where noted. An unknown keyword,
// class or attribute, or a malformed value, is an error naming the line.
//
//   version N                  file version, 0 or 1 (default 1; 0 stores no
//                              shadow defaults)
//   shadows STATIC DYNAMIC     defaultStaticShadowMode and defaultShadowMode
//                              (i32 each; default 1 1)
//   model CLASS NAME [attributes]
//                              a model of a registered model class, filed in
//                              the scene's bank under NAME
//   instance NAME class=CLASS [attributes]
//   instance NAME model=MODEL [attributes]
//                              an instance of its own class (stored by class,
//                              kind 0) or made by a model described before
//                              (stored by model name, kind 1)
//   lightmap LIGHT target=INSTANCE [attributes]
//                              a light map in the light's relations (see
//                              light_map_description.h)
//   track NAME CLASS [attributes]
//                              a track of the set under NAME (for instance
//                              Camera01.Pos); CLASS is a track class name.
//                              Loading binds it to the parameter Pos of the
//                              instance named Camera01. (scene_animation.h);
//                              an animated instance's tracks replace its pos=
//
// Instance attributes (every class):
//   pos=X,Y,Z                  translation of the local matrix
//   matrix=M0,...,M8,TX,TY,TZ  the whole local matrix: rotation row by row,
//                              then translation (instead of pos)
//   pivot=M0,...,M8,TX,TY,TZ   the pivot matrix (default identity)
//   parent=NAME                child of the instance of that name (described
//                              before or after)
//   cast_shadows=0|1  receive_shadows=0|1  mode=0|1 (1: merged)
//                              (all 0 by default: no shadows cast or received)
//   time=START:END             a time range in scene milliseconds (repeats)
//   dependant=NAME             an instance in the relations block (repeats)
// CCamera: frustum=LEFT,RIGHT,BOTTOM,TOP,NEAR,FAR.
// COmniLight: see light_description.h.
// Probes and lens flares: see probe_scene_text.h.
// Metaball systems, metaballs and volume fog lights: special_description.h.
//
// Track attributes, by class (times in seconds; a vector is X,Y,Z, a
// quaternion W,X,Y,Z):
//   CTrackConst{Float,Vector,Quat}     value=V
//   CTrackLinear{Float,Vector,Quat}    key=TIME:V (repeats, ascending time)
//   CTrackBezier{Float,Vector}         key=TIME:V:IN:OUT (repeats)
//   CTrackBezierQuat                   key=TIME:V (repeats)
//   CTrackSampled{Float,Vector,Quat}   start=T interval=DT sample=V (repeats)
//                                      [span=N, default samples - 1]
//
// Example:
//   shadows 1 2
//   instance Camera01. class=CCamera frustum=-1,1,-0.75,0.75,1,1000
//   instance Rig. class=CCamera pos=0,0,5 parent=Camera01. time=0:4000
//   track Camera01.Pos CTrackLinearVector key=0:0,0,-10 key=10:0,0,10
//   track Camera01.TargetPos CTrackConstVector value=0,0,0
//
// Further classes plug in through registerSceneTextClass: a model class
// gives createModel, an instance class createInstance; fillInstance reads
// the class's own attributes into an instance (also into one a model made).
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace Anim {
class CTrackSet;
}

namespace Engine {

class CInstance;
class CScene;
class IModel;

// One record of a description: keyword, its words and its attributes. The
// accessors mark the attributes they read; an attribute nobody read is an
// error once the record is done.
class CSceneTextRecord {
 public:
  struct TAttribute {
    std::string key;
    std::string value;
    mutable bool used = false;
  };

  int line = 0;
  std::vector<std::string> words;  // keyword first
  std::vector<TAttribute> attributes;

  bool has(const std::string& key) const;
  // The value of a single attribute; null when absent; an error when it
  // repeats.
  const std::string* find(const std::string& key) const;
  // The values of a repeatable attribute, in order.
  std::vector<const std::string*> findAll(const std::string& key) const;
  // Exactly count comma-separated numbers of key (absent: fallback kept).
  void readFloats(const std::string& key, float* out, size_t count) const;
  // 0 or 1 / an integer.
  bool readBool(const std::string& key, bool fallback) const;
  int readInt(const std::string& key, int fallback) const;

  // Throws std::runtime_error "line N: message".
  [[noreturn]] void fail(const std::string& message) const;
};

// Parses comma-separated numbers (exactly count of them) / an integer, or
// fails for record.
void parseFloats(const CSceneTextRecord& record, const std::string& text, float* out, size_t count);
int parseInt(const CSceneTextRecord& record, const std::string& text);

// How a class is described; any of the three may be null.
struct TSceneTextClass {
  const char* name;
  // A new model of the class from its record (name: record.words[2]).
  IModel* (*createModel)(const CSceneTextRecord& record);
  // A new instance of the class (its common attributes are set after).
  CInstance* (*createInstance)(const CSceneTextRecord& record);
  // Reads the class's own attributes into an instance of the class.
  void (*fillInstance)(CInstance& instance, const CSceneTextRecord& record);
};

// Adds or replaces a class (by name). The engine's own (CCamera) are there
// from the start.
void registerSceneTextClass(const TSceneTextClass& entry);

// Reads a description into scene (which needs its layouts and model bank;
// the text's models go into the bank, its instances into the scene) and
// tracks. Errors throw std::runtime_error "line N: ...". The file version
// chosen by the text is returned. trackLines, when given, receives each
// track's name with the line that described it.
int readSceneDescription(const std::string& text, CScene& scene, Anim::CTrackSet& tracks,
                         std::map<std::string, int>* trackLines = nullptr);

}  // namespace Engine
