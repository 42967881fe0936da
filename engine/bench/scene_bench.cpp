// Scene-graph figures: world matrices after a root change, culling against a
// frustum, and track evaluation. Each figure is the median of several runs.
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "anim/track.h"
#include "bench/bench_timing.h"
#include "engine/camera.h"
#include "engine/layout.h"
#include "engine/scene_nodes.h"

namespace {

using Util::CAABBox;
using Util::CMatrix34;
using Util::CQuat;
using Util::CVector;

class CBoxNode : public Engine::CInstance {
 public:
  void computeBBox(CAABBox& box) override {
    CAABBox(CVector(-0.5f, -0.5f, -0.5f), CVector(0.5f, 0.5f, 0.5f)).transform(getWorldMatrix(), box);
  }
};

// Median of runs of body, in nanoseconds per item.
double medianNs(int runs, size_t items, const std::function<void()>& body) {
  return Bench::medianSeconds(runs, body) * 1e9 / double(items);
}

volatile float g_sink;

void benchWorldMatrices() {
  // 1 root, 10 children, 100 grandchildren, 10,000 leaves.
  Engine::CSceneNodes scene;
  scene.setLayout(new Engine::CLinearLayout);
  scene.setLightLayout(new Engine::CLinearLayout);
  std::vector<std::unique_ptr<CBoxNode>> nodes;
  auto make = [&](Engine::CInstance* parent) {
    nodes.emplace_back(new CBoxNode);
    CBoxNode* node = nodes.back().get();
    scene.addInstance(node);
    node->setLocalMatrix(CMatrix34(Util::zRotation3(0.01f * float(nodes.size())), CVector(1, 0, 0)));
    if (parent) parent->addChild(node);
    return node;
  };
  CBoxNode* root = make(nullptr);
  std::vector<CBoxNode*> level = {root};
  for (int fanOut : {10, 10, 100}) {
    std::vector<CBoxNode*> next;
    for (CBoxNode* parent : level)
      for (int i = 0; i < fanOut; ++i) next.push_back(make(parent));
    level.swap(next);
  }
  scene.updateWorldMatrices();
  scene.clearDirtyList();
  float angle = 0.0f;
  const double ns = medianNs(51, nodes.size(), [&] {
    angle += 0.001f;
    root->setLocalMatrix(CMatrix34(Util::zRotation3(angle), CVector(0, 0, 0)));
    scene.updateWorldMatrices();
    scene.clearDirtyList();
  });
  g_sink = level.back()->getWorldMatrix().t.x;
  Bench::report("world_matrix_update_after_root_change", ns, "ns/instance");
  Bench::report("world_matrix_update_instances", nodes.size(), "count");
  for (auto& node : nodes) node.release();  // the scene deletes the tree
  scene.removeInstance(root);
}

void benchCulling() {
  Engine::CSceneNodes scene;
  auto* layout = new Engine::CLinearLayout;
  scene.setLayout(layout);
  scene.setLightLayout(new Engine::CLinearLayout);
  // A 100 x 100 grid in the x-z plane in front of and around the camera.
  for (int i = 0; i < 100; ++i) {
    for (int j = 0; j < 100; ++j) {
      auto* node = new CBoxNode;
      scene.addInstance(node);
      node->setLocalMatrix(
          CMatrix34(Util::g_identityMatrix3, CVector(float(i - 50) * 4.0f, 0.0f, float(j - 20) * 4.0f)));
    }
  }
  scene.updateWorldMatrices();
  scene.clearDirtyList();
  Engine::CCamera camera;
  camera.getFrustum().set(-1.0f, 1.0f, 1.0f, -1.0f, 1.0f, 1000.0f);
  std::vector<Engine::CInstance*> visible;
  layout->collectVisible(camera.getFrustum(), visible, false);  // boxes cached once
  const double ns = medianNs(101, 10000, [&] { layout->collectVisible(camera.getFrustum(), visible, false); });
  Bench::report("cull_frustum", ns, "ns/instance");
  Bench::report("cull_frustum_visible", visible.size(), "count");
  while (!scene.getInstances().empty()) scene.removeInstance(*scene.getInstances().begin());
}

// 1,000 tracks of one class with `keys` keys or samples over 10 seconds,
// each evaluated at a different time.
template <class T, class Make>
void benchTracks(const char* name, Make make) {
  std::vector<std::unique_ptr<Anim::ITrack<T>>> tracks;
  for (int i = 0; i < 1000; ++i) tracks.emplace_back(make(i));
  std::mt19937 random(7);
  std::uniform_real_distribution<float> time(0.0f, 10.0f);
  std::vector<float> times(1000);
  for (float& t : times) t = time(random);
  const double ns = medianNs(101, 1000, [&] {
    T sum{};
    for (size_t i = 0; i < tracks.size(); ++i) sum = tracks[i]->getValue(times[i]);
    g_sink = reinterpret_cast<const float*>(&sum)[0];
  });
  Bench::report(("track_eval_" + std::string(name)).c_str(), ns, "ns/track");
}

constexpr int kKeys = 32;

template <class T>
T valueOf(int i, int k) {
  if constexpr (std::is_same<T, float>::value) {
    return float(i + k);
  } else if constexpr (std::is_same<T, CVector>::value) {
    return CVector(float(k), float(i), 1.0f);
  } else {
    const float a = 0.1f * float(k + i);
    return CQuat(std::cos(a), std::sin(a), 0.0f, 0.0f);
  }
}

template <class T>
void benchKind(const char* type) {
  benchTracks<T>((std::string("const_") + type).c_str(), [](int i) {
    auto* t = new Anim::CTrackConst<T>;
    t->value = valueOf<T>(i, 0);
    return t;
  });
  benchTracks<T>((std::string("sampled_") + type).c_str(), [](int i) {
    auto* t = new Anim::CTrackSampled<T>;
    t->interval = 10.0f / kKeys;
    t->span = kKeys;
    for (int k = 0; k <= kKeys; ++k) t->samples.push_back(valueOf<T>(i, k));
    return t;
  });
  benchTracks<T>((std::string("linear_") + type).c_str(), [](int i) {
    auto* t = new Anim::CTrackLinear<T>;
    for (int k = 0; k <= kKeys; ++k) t->keys.push_back({10.0f * float(k) / kKeys, valueOf<T>(i, k)});
    return t;
  });
  benchTracks<T>((std::string("bezier_") + type).c_str(), [](int i) {
    auto* t = new Anim::CTrackBezier<T>;
    for (int k = 0; k <= kKeys; ++k) {
      Anim::TBezierKey<T> key{};
      key.value = valueOf<T>(i, k);
      key.time = 10.0f * float(k) / kKeys;
      t->keys.push_back(key);
    }
    return t;
  });
}

}  // namespace

int main() {
  benchWorldMatrices();
  benchCulling();
  Bench::report("track_keys_per_track", kKeys + 1, "count");
  benchKind<float>("float");
  benchKind<CVector>("vector");
  benchKind<CQuat>("quat");
  return 0;
}
