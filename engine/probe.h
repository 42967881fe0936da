// Reflection probes: models and instances that draw the scene a second time
// into render targets for the probe passes of the materials that name them.
// A cube probe renders a cube map around its position (optionally filtered,
// and optionally with a screen grab behind one instance); a planar probe
// renders the scene mirrored in its rectangle (reflection) and seen through
// it (refraction). Requesters are the instances whose materials name the
// probe; the scene gathers them each frame (CScene::updateProbes) and the
// probe calls their drawWithProbe with its textures (probe_render.cpp).
//
// Stored forms (little-endian, tags as u32 so their bytes are reversed):
//   CPlanarProbe          'plpb', width f32, height f32, name
//   CCubicProbe           'cbpb', dynamic u8, cube size u32, filter passes
//                         u32, name
//   CCubicProbeInstance   'cbpr', the 'inst' block, grab flag u8
//   CPlanarProbeInstance  'pprb', version byte (0), the 'inst' block, grab u8
//   cube probe relations  the instance relations, version byte (at most 1),
//                         the grab target as an instance reference
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "driver3d/texture.h"
#include "engine/instance.h"
#include "engine/model.h"
#include "util/obs_ptr.h"
#include "util/ref_counter.h"

namespace Engine {

class CSceneRenderContext;

// The bounds a stored cube probe must keep: the render-target pool makes
// power-of-two cube targets from 1 to 2048 texels, and each filter pass
// draws one quad per face per frame.
struct TProbeLimits {
  static constexpr uint32_t kMinCubeSize = 1;
  static constexpr uint32_t kMaxCubeSize = 2048;
  static constexpr uint32_t kMaxFilterPasses = 16;
  static constexpr uint32_t kDefaultCubeSize = 128;
  // The side of the pooled targets of grabs and of planar probes with a
  // screen margin.
  static constexpr uint32_t kOffsetTargetSize = 512;
  // Added to the grab's screen margin.
  static constexpr float kGrabMargin = 1.0f / 256.0f;
  // The filter's tap distance, in texels.
  static constexpr float kFilterTapTexels = 1.1f;
};

class CPlanarProbe final : public IModel {
 public:
  explicit CPlanarProbe(const std::string& name = std::string()) : name(name) {}
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CPlanarProbe"; }
  void serial(Util::IMStream& stream) override;
  // A planar probe instance whose rectangle has the half sizes width / 2 and
  // height / 2.
  CInstance* createInstance(CSceneNodes* scene) override;

  float width = 0.0f;
  float height = 0.0f;
  std::string name;
};

class CCubicProbe final : public IModel {
 public:
  explicit CCubicProbe(const std::string& name = std::string()) : name(name) {}
  const std::string& getRscKey() const override { return name; }
  std::string getClassName() const override { return "CCubicProbe"; }
  // Reading refuses (std::runtime_error, nothing kept) a cube size that is
  // not a power of two from kMinCubeSize to kMaxCubeSize and a filter pass
  // count above kMaxFilterPasses.
  void serial(Util::IMStream& stream) override;
  CInstance* createInstance(CSceneNodes* scene) override;
  // A dynamic probe takes a pooled cube target of its size and gives it back,
  // so that the pool holds one before the first frame.
  void prepare(CSceneRenderContext& context) override;

  // Throws std::runtime_error when the values break the limits above.
  static void checkValues(uint32_t cubeSize, uint32_t filterPasses);

  bool dynamic = false;
  uint32_t cubeSize = TProbeLimits::kDefaultCubeSize;
  uint32_t filterPasses = 0;
  std::string name;
};

// The frame of cube face i (0 to 5: +X, -X, +Y, -Y, +Z, -Z): the columns
// (a, v x a, v) of its first axis a and view axis v, translated to position.
Util::CMatrix34 cubeFaceMatrix(uint32_t face, const Util::CVector& position);

// One request: the requesting instance and its probe index.
typedef std::pair<CInstance*, unsigned> TProbeRequest;

class CProbeInstanceBase : public CInstance {
 public:
  enum TKind : int32_t { KindPlanar = 0, KindCube = 1, KindBase = 2 };

  explicit CProbeInstanceBase(TKind kind, IModel* model = nullptr) : CInstance(model), m_kind(kind) {}

  // The box from the origin to twice the world position.
  void computeBBox(Util::CAABBox& box) override;
  bool isDrawable() const override { return false; }
  bool canBeLit() const override { return false; }

  TKind getKind() const { return m_kind; }

  // --- the scene's per-frame bookkeeping (CScene::updateProbes)
  CProbeInstanceBase* listNext = nullptr;  // next probe of its frame list
  bool listed = false;                     // in a frame list now
  std::vector<TProbeRequest>& getRequests() { return m_requests; }

  // Draws the scene into the probe's targets and lets every request draw its
  // probe pass. A probe without a model (made by class name) does nothing
  // and says so once in the log.
  virtual void renderProbe(CSceneRenderContext& context) = 0;

  bool grab = false;  // stored; used by cube probes

 protected:
  // False (logged once per instance) when the instance has no model.
  bool checkModel(const char* className);

  std::vector<TProbeRequest> m_requests;

 private:
  TKind m_kind;
  bool m_missingModelLogged = false;
};

class CCubicProbeInstance final : public CProbeInstanceBase {
 public:
  explicit CCubicProbeInstance(CCubicProbe* model = nullptr);
  std::string getClassName() const override { return "CCubicProbeInstance"; }
  void serial(Util::IMStream& stream) override;
  void serialRelations(Util::IMStream& stream) override;
  void renderProbe(CSceneRenderContext& context) override;

  CCubicProbe* getCubicModel() const;
  // The probe's own cube (static probes), null until it first renders.
  Driver3D::CTexture* getCubeTexture() const { return m_cube.get(); }
  CInstance* getGrabTarget() const { return m_grabTarget.get(); }
  void setGrabTarget(CInstance* target) { m_grabTarget = target; }

  // "#CM." + instance name + ".EnvMap".
  std::string cubeTextureName() const;

 private:
  Util::CSmartPtr<Driver3D::CTexture> m_cube;
  Util::CObsPtr<CInstance> m_grabTarget;
};

class CPlanarProbeInstance final : public CProbeInstanceBase {
 public:
  // A rectangle of half sizes (halfWidth, halfHeight) in the local XZ plane.
  explicit CPlanarProbeInstance(CPlanarProbe* model = nullptr, float halfWidth = 0.0f, float halfHeight = 0.0f);
  std::string getClassName() const override { return "CPlanarProbeInstance"; }
  void serial(Util::IMStream& stream) override;
  void renderProbe(CSceneRenderContext& context) override;

  int getViewId() const { return m_viewId; }
  const std::vector<Util::CVector>& getRectangle() const { return m_rectangle; }
  // The camera lies on the side the probe's world Y axis points to.
  bool facesCamera(const Util::CVector& camera) const;

 private:
  int m_viewId = -1;
  std::vector<Util::CVector> m_rectangle;
};

}  // namespace Engine
