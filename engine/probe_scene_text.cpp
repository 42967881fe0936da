/*
 * Turns parsed scene text records into probe and lens flare objects. The model functions take the
 * name from words[2], read keyed values with defaults and return a new object to the caller. Probe
 * instances start out plain; fillProbeInstanceFromText then sets their grab flag, and
 * linkProbeFromText resolves the grab target by name in a later pass. Bad values go to
 * record.fail, and the code after such a call relies on it not returning.
 */
#include "engine/probe_scene_text.h"

#include <sstream>
#include <vector>

#include "driver3d/texture_kinds.h"
#include "engine/lens_flare.h"
#include "engine/probe.h"
#include "engine/scene_description.h"

namespace Engine {

namespace {

// Empty parts in the middle are kept but one after a final colon is not: "a::b" gives three parts,
// "a:b:" two, and empty text none. Callers check the count before indexing.
std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ':')) parts.push_back(part);
  return parts;
}

Util::CRGBA parseColor(const CSceneTextRecord& record, const std::string& text) {
  float c[4];
  parseFloats(record, text, c, 4);
  // The negated test also rejects NaN, which a plain v < 0 || v > 255 would let through to the int
  // casts. Fractions are cut off there: 127.9 becomes 127.
  for (float v : c)
    if (!(v >= 0.0f && v <= 255.0f)) record.fail("colour channels are 0 to 255");
  return Util::CRGBA(int(c[0]), int(c[1]), int(c[2]), int(c[3]));
}

float readFloat(const CSceneTextRecord& record, const std::string& key, float fallback) {
  // fallback doubles as the output, so it keeps the default when the key is absent.
  record.readFloats(key, &fallback, 1);
  return fallback;
}

}  // namespace

IModel* createPlanarProbeFromText(const CSceneTextRecord& record) {
  CPlanarProbe* probe = new CPlanarProbe(record.words[2]);
  probe->width = readFloat(record, "width", 0.0f);
  probe->height = readFloat(record, "height", 0.0f);
  return probe;
}

IModel* createCubicProbeFromText(const CSceneTextRecord& record) {
  const int size = record.readInt("size", int(TProbeLimits::kDefaultCubeSize));
  const int passes = record.readInt("passes", 0);
  // Tested while still signed: cast to uint32_t, -1 would become 4294967295.
  if (size < 0 || passes < 0) record.fail("size and passes are not negative");
  try {
    CCubicProbe::checkValues(uint32_t(size), uint32_t(passes));
  } catch (const std::exception& e) {
    // Reports the range error through the record, like other bad values.
    record.fail(e.what());
  }
  CCubicProbe* probe = new CCubicProbe(record.words[2]);
  probe->cubeSize = uint32_t(size);
  probe->filterPasses = uint32_t(passes);
  probe->dynamic = record.readBool("dynamic", false);
  return probe;
}

IModel* createLensFlareFromText(const CSceneTextRecord& record) {
  // Owned here until release(), so an exception from a bad value below frees the half-filled
  // flare.
  std::unique_ptr<CLensFlare> flare(new CLensFlare(record.words[2]));
  if (const std::string* color = record.find("color")) flare->color = parseColor(record, *color);
  flare->fadeTime = readFloat(record, "fade", flare->fadeTime);
  flare->spread = readFloat(record, "spread", flare->spread);
  if (record.has("max_distance")) {
    flare->distanceFade = true;
    flare->maxDistance = readFloat(record, "max_distance", flare->maxDistance);
  }
  flare->constantSize = record.readBool("constant_size", false);
  // The key's presence switches the mode on, even with the value 0.
  if (record.has("size_lerp")) {
    flare->sizeLerp = true;
    flare->hiddenSize = readFloat(record, "size_lerp", 0.0f);
  }
  flare->rotation = readFloat(record, "rotation", 0.0f);
  flare->billboard = record.readBool("billboard", true);
  if (const std::string* second = record.find("second_color")) {
    const std::vector<std::string> parts = splitColons(*second);
    if (parts.size() != 2) record.fail("second_color=R,G,B,A:VALUE");
    flare->hasSecondColor = true;
    flare->secondColor = parseColor(record, parts[0]);
    flare->secondColorValue = uint32_t(parseInt(record, parts[1]));
  }
  for (const std::string* sprite : record.findAll("sprite")) {
    const std::vector<std::string> parts = splitColons(*sprite);
    // For example 2:glow.png:0.5:1 loads glow.png into slot 2 with size 0.5 and position 1. A
    // colon inside the file name gives a fifth part and is refused.
    if (parts.size() != 4) record.fail("sprite=INDEX:FILE:SIZE:POSITION");
    const int index = parseInt(record, parts[0]);
    if (index < 0 || index >= CLensFlare::kNumSprites) record.fail("sprite index 0 to 9");
    flare->textures[index] = new Driver3D::CTexture2DFile(parts[1]);
    parseFloats(record, parts[2], &flare->sizes[index], 1);
    parseFloats(record, parts[3], &flare->positions[index], 1);
  }
  return flare.release();
}

CInstance* createCubicProbeInstanceFromText(const CSceneTextRecord&) { return new CCubicProbeInstance; }
CInstance* createPlanarProbeInstanceFromText(const CSceneTextRecord&) { return new CPlanarProbeInstance; }

void fillProbeInstanceFromText(CInstance& instance, const CSceneTextRecord& record) {
  // The cast is unchecked, so the instance must derive from CProbeInstanceBase.
  static_cast<CProbeInstanceBase&>(instance).grab = record.readBool("grab", false);
  record.findAll("grab_target");  // read at the end
}

void linkProbeFromText(CInstance& instance, const CSceneTextRecord& record,
                       const std::function<CInstance*(const std::string&)>& findNamed) {
  const std::string* target = record.find("grab_target");
  if (!target) return;
  CCubicProbeInstance* cube = dynamic_cast<CCubicProbeInstance*>(&instance);
  if (!cube) record.fail("grab_target= belongs to a cube probe");
  cube->setGrabTarget(findNamed(*target));
}

}  // namespace Engine
