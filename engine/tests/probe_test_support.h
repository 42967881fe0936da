// Shared pieces of the probe and lens-flare tests: a recording driver whose
// cube targets can report recreation, whose copies, clip planes and
// occlusion queries are recorded (query results scripted), with a real
// perspective for projected points; and a quad that requests probes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "driver3d/tests/recording_driver.h"
#include "engine/probe.h"
#include "render_test_support.h"
#include "test_quad.h"
#include "util/format.h"
#include "util/memory_stream.h"

namespace EngineTest {

// An object's stored form, and an object read from bytes.
inline std::vector<uint8_t> bytesOf(Util::IStreamable& object) {
  // The stream is opened for writing, so serial stores the object. swapBuffer then moves the bytes
  // out without copying them.
  Util::CMemoryStream stream(true);
  object.serial(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}
// The bytes are taken by value because swapBuffer exchanges its argument's contents with the
// stream's. The caller's vector survives and can be read again.
inline void readInto(Util::IStreamable& object, std::vector<uint8_t> bytes) {
  Util::CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  object.serial(stream);
}

// A test sets recreated by hand to play a target whose contents were lost.
class CRecreatableCube : public Driver3DTest::CFakeRenderTargetCube {
 public:
  using CFakeRenderTargetCube::CFakeRenderTargetCube;
  // Returns the flag as it was before clearing. With clear true a recreation is reported once;
  // with clear false it stays pending for the next caller.
  bool testAndClearRecreated(bool clear) override {
    const bool r = recreated;
    if (clear) recreated = false;
    return r;
  }
  bool recreated = false;
};

// An occlusion query whose status the test scripts.
class CScriptedQuery : public Driver3D::IOcclusionQuery {
 public:
  // calls is a reference to the driver's own log, so query calls and driver calls stand in one
  // sequence. That log must outlive the query.
  explicit CScriptedQuery(std::vector<std::string>& calls, int id) : calls(calls), id(id) {}
  void begin() override { calls.push_back(Util::format("q%d.begin", id)); }
  void end() override { calls.push_back(Util::format("q%d.end", id)); }
  // Polling is logged too, so a test can tell whether a result was asked for. The status changes
  // only when a test or answerAll sets it.
  uint32_t getStatus() override {
    calls.push_back(Util::format("q%d.getStatus", id));
    return status;
  }
  // The count follows from the status: 1 for kSomePixels and 0 for any other value, kNotReady
  // included. Reading it leaves no entry in the log.
  uint32_t getPixelCount() override { return status == kSomePixels ? 1 : 0; }
  std::vector<std::string>& calls;
  int id;
  uint32_t status = kNotReady;
};

// Getters answer from plain fields that the matching setters or the test write, so code that saves
// and restores state sees what it set.
class CProbeDriver : public CScriptDriver {
 public:
  // Frees the queries still in the list. Those given to deleteOcclusionQuery were erased from it,
  // so none is deleted twice.
  ~CProbeDriver() override {
    for (CScriptedQuery* q : liveQueries) delete q;
  }
  Driver3D::CTextureCubicRenderable* createRenderTargetCube(uint32_t type, uint32_t size,
                                                            const std::string& name) override {
    // Recorded before the refusal, so a test can see the attempt even when it gets null.
    record(Util::format("createRenderTargetCube(%u,%u,'%s')", type, size, name.c_str()));
    if (refuseRenderTargets) return nullptr;
    CRecreatableCube* cube = new CRecreatableCube(type, size);
    cube->name = name;
    return cube;
  }
  void copyRenderTargetRects(Driver3D::CTexture*, Driver3D::CTexture*, uint32_t count, const Driver3D::TRect*,
                             const Driver3D::TRect* to, uint32_t sourceFace, uint32_t destinationFace) override {
    // Only the first destination rectangle's width is logged, and -1 stands for a null rectangle
    // list.
    record(Util::format("copyRenderTargetRects(%u,%d,%u,%u)", count, to ? to->width : -1, sourceFace, destinationFace));
  }
  void getRenderTargets(Driver3D::CRenderTargets&) override { record("getRenderTargets"); }
  void enableClipPlane(uint32_t index, bool on) override {
    record(Util::format("enableClipPlane(%u,%d)", index, int(on)));
    clipPlane = on;
  }
  // One flag serves all plane indexes: enabling plane 0 and then disabling plane 1 makes both
  // report off.
  bool isClipPlaneEnabled(uint32_t) override { return clipPlane; }
  // Kept as state but not recorded, unlike the clip plane and fog switches.
  void setCullInverted(bool inverted) override { cullInverted = inverted; }
  bool isCullInverted() override { return cullInverted; }
  // The perspective of a frustum with near = right = top = 0.5 (x / z, y / z).
  void projectPoints(Util::CVector* out, const Util::CVector* in, uint32_t count) override {
    // The point (2, 1, 4) becomes (0.5, 0.25, 0.5). The depth is a constant, and z must not be
    // zero.
    for (uint32_t i = 0; i < count; ++i) out[i] = Util::CVector(in[i].x / in[i].z, in[i].y / in[i].z, 0.5f);
  }
  uint64_t getFrameCount() override { return frame; }
  bool isFogEnabled() override { return fogOn; }
  void enableFog(bool on) override {
    record(Util::format("enableFog(%d)", int(on)));
    fogOn = on;
  }
  Driver3D::IOcclusionQuery* createOcclusionQuery() override {
    record("createOcclusionQuery");
    if (refuseQueries) return nullptr;
    // Ids start at 1 and follow creation order. A refused creation returns earlier and uses up no
    // number.
    CScriptedQuery* q = new CScriptedQuery(calls, ++queryCount);
    // A query made after answerAll starts with the same scripted answer as those alive when it was
    // called.
    q->status = nextStatus;
    liveQueries.push_back(q);
    return q;
  }
  void deleteOcclusionQuery(Driver3D::IOcclusionQuery* query) override {
    record("deleteOcclusionQuery");
    // A pointer that is not in the list is recorded and otherwise ignored.
    for (auto it = liveQueries.begin(); it != liveQueries.end(); ++it)
      if (*it == query) {
        // Erasing drops only the pointer, so the object is deleted first. The return must follow
        // because erase invalidates the iterator.
        delete *it;
        liveQueries.erase(it);
        return;
      }
  }
  // Every live query answers status from now on.
  void answerAll(uint32_t status) {
    nextStatus = status;
    for (CScriptedQuery* q : liveQueries) q->status = status;
  }

  bool clipPlane = false;
  bool cullInverted = false;
  bool fogOn = false;
  bool refuseQueries = false;
  uint64_t frame = 0;
  int queryCount = 0;
  uint32_t nextStatus = Driver3D::IOcclusionQuery::kNotReady;
  // Owned here: a query leaves through deleteOcclusionQuery or is freed with the driver.
  std::vector<CScriptedQuery*> liveQueries;
};

// A quad whose material groups request probes; drawWithProbe notes the
// request with the context's state.
class CProbeUser : public CQuadInstance {
 public:
  CProbeUser(const std::string& name, Engine::CMaterialBase* material, std::vector<std::string>* log)
      : CQuadInstance(name, material, log) {}
  unsigned getProbeCount(Engine::CSceneRenderContext&) override { return unsigned(probes.size()); }
  // j is not checked, so it must be below what getProbeCount returned.
  Engine::CInstance* getProbe(unsigned j, Engine::CSceneRenderContext&) override { return probes[j]; }
  float getProbeOffset(Engine::CSceneRenderContext&, bool, bool) override { return offset; }
  bool needsReflection(unsigned, Engine::CSceneRenderContext&) override { return reflection; }
  bool needsRefraction(unsigned, Engine::CSceneRenderContext&) override { return refraction; }
  void drawWithProbe(Engine::CSceneRenderContext& context, unsigned j, float probeOffset) override {
    // The log is optional; without one the request leaves no trace.
    if (!log) return;
    const SL::CShadingContext& c = context.shadingContext;
    // Reads the context at the moment of the call, so the entry shows which textures were bound
    // for this very probe and at which nesting depth.
    log->push_back(Util::format("probe %s %u depth %d first %s second %s", getName().c_str(), j, context.nestingDepth,
                                textureName(c.reflectionTexture.get()).c_str(),
                                textureName(c.refractionTexture.get()).c_str()));
    (void)probeOffset;
  }
  // Tells three cases apart in the log: no texture, one without a name, and a named one.
  static std::string textureName(Driver3D::CTexture* t) {
    if (!t) return "none";
    return t->getName().empty() ? "pooled" : t->getName();
  }

  // The quad does not delete these, so their owner must keep them alive while it is drawn.
  std::vector<Engine::CInstance*> probes;
  float offset = 0.0f;
  bool reflection = true;
  bool refraction = true;
};

}  // namespace EngineTest
