// Scene-file figures: loading a scene of 10,000 instances followed by a set
// of 10,000 tracks (per instance and per track), binding them, and evaluating
// a player over 1,000 bound transforms (per channel, with the allocations of
// a call). Each figure is the median of several runs.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "anim/track.h"
#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "bench/bench_timing.h"
#include "engine/engine_classes.h"
#include "engine/instance.h"
#include "engine/layout.h"
#include "engine/model.h"
#include "engine/scene.h"
#include "engine/scene_animation.h"
#include "engine/scene_render_context.h"
#include "engine/scene_writer.h"
#include "util/class_registry.h"
#include "util/memory_stream.h"
#include "util/stream.h"
#include "bench/alloc_count.h"

namespace {

using Util::CVector;

// The smallest instance the scene code will take. Its box is the single point of the world
// position, so the figures carry no mesh or bounds work. The model is null for boxes made by class
// and set for those a model makes.
class CBenchBox : public Engine::CInstance {
 public:
  explicit CBenchBox(Engine::IModel* model = nullptr) : CInstance(model) {}
  std::string getClassName() const override { return "CBenchBox"; }
  void computeBBox(Util::CAABBox& box) override { box.min = box.max = getWorldMatrix().t; }
};

class CBenchModel : public Engine::IModel {
 public:
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CBenchModel"; }
  // The name is the model's whole stored state, and it is also the key under which the bank finds
  // the model again.
  void serial(Util::IMStream& stream) override { stream.serialString(name); }
  Engine::CInstance* createInstance(Engine::CSceneNodes*) override { return new CBenchBox(this); }
  std::string name;
};

// Builds three keys whose x peaks at the middle key and whose y peaks at the last one. For a scale
// of 4 the keys are (0, 0, 0), (4, 1, 2) and (0, 4, 0), so tracks made with different scales hold
// different values.
Anim::CTrackBase* vectorRamp(float scale) {
  auto* track = new Anim::CTrackLinear<CVector>;
  track->keys = {{0.0f, CVector(0, 0, 0)}, {5.0f, CVector(scale, 1, 2)}, {10.0f, CVector(0, scale, 0)}};
  return track;
}

Anim::CTrackBase* quatRamp() {
  auto* track = new Anim::CTrackLinear<Util::CQuat>;
  track->keys = {{0.0f, Util::CQuat(1, 0, 0, 0)}, {10.0f, Util::CQuat(0.70710678f, 0, 0.70710678f, 0)}};
  return track;
}

// A file of `instances` instances (half made by 100 models, half by class)
// and `instances` tracks: Pos of each, Rot of every other one, Scale of the rest.
std::vector<uint8_t> makeFile(int instances) {
  Engine::CAnimatedSceneParts source;
  for (int m = 0; m < 100; ++m) {
    auto* model = new CBenchModel;
    model->name = "model" + std::to_string(m);
    source.scene.getModelBank()->addRsc(model);
  }
  for (int i = 0; i < instances; ++i) {
    // Odd instances come from a model and even ones straight from the class. An odd i leaves an
    // odd i % 100, so instance 101 is made by model1 and the even-numbered models are stored
    // without instances.
    Engine::CInstance* instance =
        i % 2 ? source.scene.getModelBank()->findRsc("model" + std::to_string(i % 100))->createInstance(&source.scene)
              : new CBenchBox;
    const std::string name = "Node" + std::to_string(i) + ".";
    instance->CTransformable::setName(name);
    source.scene.addInstance(instance);
    // The instance's name already ends in a dot, so adding the property gives the full track name,
    // such as Node5.Pos. Each instance gets one track: Rot when i divides by 4, Pos otherwise,
    // which makes 2,500 rotation and 7,500 position tracks for 10,000 instances.
    source.tracks.addTrack(name + (i % 4 ? "Pos" : "Rot"), i % 4 ? vectorRamp(float(i)) : quatRamp());
  }
  Util::CMemoryStream out(true);
  out.setSequentialIds(true);
  Engine::writeSceneFile(out, source.scene, &source.tracks);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

void benchLoading() {
  const int kCount = 10000;
  const std::vector<uint8_t> file = makeFile(kCount);
  Engine::CSceneRenderContext context;
  std::vector<double> sceneTimes, trackTimes, bindTimes;
  for (int run = 0; run < 7; ++run) {
    // New parts for each run, so that every load fills an empty scene and the teardown of the last
    // one stays outside the timed calls.
    Engine::CAnimatedSceneParts loaded;
    Util::CMemoryStream in(false);
    // The swap gives the buffer away to the stream, so each run works on its own copy of the file,
    // made before the clock starts.
    std::vector<uint8_t> bytes = file;
    in.swapBuffer(bytes);
    // The three timed steps must keep this order: the tracks follow the scene in the same stream,
    // and binding needs both to be loaded.
    sceneTimes.push_back(Bench::seconds([&] { loaded.scene.serial(in, context); }));
    trackTimes.push_back(Bench::seconds([&] { loaded.tracks.serial(in); }));
    bindTimes.push_back(
        Bench::seconds([&] { Engine::bindSceneAnimation(loaded.scene, loaded.tracks, loaded.player); }));
    // With one track per instance, a full bind gives exactly kCount bindings. Any other number
    // would make the times meaningless, so the run stops here.
    if (loaded.player.getBindings().size() != size_t(kCount)) std::abort();
  }
  // Seconds for the whole file become microseconds per item: a median of 0.02 s over 10,000
  // instances reports 2 us.
  Bench::report("scene_load_per_instance", Bench::median(sceneTimes) * 1e6 / kCount, "us");
  Bench::report("trackset_load_per_track", Bench::median(trackTimes) * 1e6 / kCount, "us");
  Bench::report("scene_bind_per_instance", Bench::median(bindTimes) * 1e6 / kCount, "us");
  Bench::report("scene_file_bytes", double(file.size()), "bytes");
}

void benchEvaluate() {
  const int kTransforms = 1000;
  Engine::CAnimatedSceneParts animated;
  for (int i = 0; i < kTransforms; ++i) {
    auto* box = new CBenchBox;
    const std::string name = "Box" + std::to_string(i) + ".";
    box->CTransformable::setName(name);
    animated.scene.addInstance(box);
    animated.tracks.addTrack(name + "Pos", vectorRamp(float(i)));
    animated.tracks.addTrack(name + "Rot", quatRamp());
    animated.tracks.addTrack(name + "Scale", vectorRamp(2.0f));
  }
  Engine::bindSceneAnimation(animated.scene, animated.tracks, animated.player);
  animated.player.evaluate(0);  // the first call builds the channels
  // Read after the first evaluate, because the channels do not exist before it.
  const size_t channels = animated.player.getChannels().size();
  std::vector<double> times;
  uint64_t allocations = 0;
  uint32_t ms = 17;
  for (int run = 0; run < 15; ++run) {
    uint64_t during = 0;
    const double seconds = Bench::seconds([&] {
      const uint64_t before = g_allocations;
      // The time steps by 33 before each call, so the timed calls ask for 50, 83, 116 and so on up
      // to 9,917, and no two of them ask for the same time.
      for (int call = 0; call < 20; ++call) animated.player.evaluate(ms += 33);
      // The counter is read inside the timed function, so that the growth of the times vector is
      // not charged to the player.
      during = g_allocations - before;
    });
    times.push_back(seconds);
    allocations += during;
    // Brings the matrices up to date and empties the dirty list between runs, outside the timing,
    // so that changes do not pile up from one run to the next.
    animated.scene.updateWorldMatrices();
    animated.scene.clearDirtyList();
  }
  Bench::report("player_evaluate_per_channel", Bench::median(times) * 1e9 / (20.0 * double(channels)), "ns");
  Bench::report("player_evaluate_channels", double(channels), "count");
  Bench::report("player_evaluate_allocations_per_call", double(allocations) / (15.0 * 20.0), "count");
}

}  // namespace

int main() {
  Anim::registerTrackClasses();
  Engine::registerEngineClasses();
  // Loading makes objects by their stored class name, so both bench classes must be registered
  // under the names their getClassName returns before benchLoading runs.
  Util::registerClass("CBenchBox", [] { return static_cast<Util::IStreamable*>(new CBenchBox); });
  Util::registerClass("CBenchModel", [] { return static_cast<Util::IStreamable*>(new CBenchModel); });
  benchLoading();
  benchEvaluate();
  return 0;
}
