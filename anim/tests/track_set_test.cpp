/*
 * Checks the path from stored tracks to an animated object: a set holds tracks by full name, a
 * player joins a binding's prefix to the parameter names, and evaluating at a time in milliseconds
 * fills the slots and calls apply. Most player tests use ramps whose value equals their time, so a
 * recorded number shows directly which time the player used. Others change, clear or destroy one
 * of the three partners while the rest live on, to pin down who lets go of whom. The last group
 * tests the animables' tables and matrices against independently written arithmetic.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "anim/animable.h"
#include "anim/track.h"
#include "anim/track_set.h"
#include "anim/track_set_player.h"
#include "util/memory_stream.h"

namespace {

using namespace Anim;
using Util::CMatrix3;
using Util::CMatrix34;
using Util::CMemoryStream;
using Util::CQuat;
using Util::CVector;

// A linear track whose value is its time between two keys (extended before
// the first key, held after the last).
template <class T>
CTrackLinear<T>* ramp(float from, float to, T a, T b) {
  // The tests pass this pointer straight to a set's addTrack and never delete it themselves.
  auto* track = new CTrackLinear<T>;
  track->keys = {{from, a}, {to, b}};
  return track;
}
// Over 5 to 10, time 7 gives 7, and time 3 still gives 3 because the line is extended before the
// first key.
CTrackLinear<float>* timeRamp(float from, float to) { return ramp<float>(from, to, from, to); }

// A float animable that records the values it is given and what apply saw.
class CRecorder : public IAnimable {
 public:
  unsigned getParamCount() const override { return 1; }
  const std::string& getParamName(unsigned index) const override {
    // Static because the function returns a reference; a local string would be gone when the
    // caller reads it.
    static const std::string name = "Value", none;
    return index == 0 ? name : none;
  }
  const CTrackBase* getDefaultTrack(unsigned index) const override {
    // The value -1 lies outside the ramps this recorder is driven with, so reading it back means
    // that the default track filled the slot.
    static const CTrackConstFloat fallback(-1.0f);
    return index == 0 ? &fallback : nullptr;
  }
  CAnimed* getAnimed(unsigned index) override { return index == 0 ? &value : nullptr; }
  // One entry per call, so the size of the list also counts how often apply ran.
  void apply() override { applied.push_back(value.value); }

  CAnimedFloat value;
  std::vector<float> applied;
};

// --- track sets ------------------------------------------------------------------

TEST(TrackSetTest, NewAndClearedSetsAreEmptyWithRangeZero) {
  CTrackSet set;
  // Starting at -1 shows that getTimeRange writes both outputs even when the set has no tracks.
  float start = -1, end = -1;
  set.getTimeRange(start, end);
  EXPECT_EQ(start, 0.0f);
  EXPECT_EQ(end, 0.0f);
  set.addTrack("Box01.Pos", timeRamp(2, 7));
  set.getTimeRange(start, end);
  // The range is that of the track alone and is not widened to include 0.
  EXPECT_EQ(start, 2.0f);
  EXPECT_EQ(end, 7.0f);
  set.clear();
  set.getTimeRange(start, end);
  EXPECT_EQ(end, 0.0f);
  EXPECT_TRUE(set.getTracks().empty());
  EXPECT_TRUE(set.getPrefixes().empty());
}

TEST(TrackSetTest, PrefixesEndWithTheirDotAndNamesWithoutOneAreOnlyLogged) {
  CTrackSet set;
  set.addTrack("Box01.Pos", timeRamp(0, 1));
  // A second track under "Box01." adds no second prefix, since the prefixes form a set.
  set.addTrack("Box01.Rot", ramp<CQuat>(0, 1, CQuat(1, 0, 0, 0), CQuat(1, 0, 0, 0)));
  // Capturing starts after the two well-formed names, so the log holds what the names without a
  // dot produced.
  testing::internal::CaptureStderr();
  set.addTrack("Pos", ramp<CVector>(0, 1, CVector(0, 0, 0), CVector(1, 1, 1)));
  set.addTrack("%s%s%n", timeRamp(0, 1));  // a name is never the log's format
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Can't find prefix for track with name Pos"), std::string::npos);
  EXPECT_NE(log.find("Can't find prefix for track with name %s%s%n"), std::string::npos);
  EXPECT_EQ(set.getPrefixes(), std::set<std::string>{"Box01."});
  EXPECT_TRUE(set.hasPrefix("Box01."));
  EXPECT_FALSE(set.hasPrefix("Box01"));
  // Lacking a prefix costs the track only its entry in the prefix list; it is still stored under
  // its full name.
  ASSERT_NE(set.findTrack("Pos"), nullptr);

  // An animable bound with an empty prefix finds "Pos" by its full name.
  CAnimablePos pos;
  CTrackSetPlayer player;
  player.attach(&set);
  player.bind(&pos, "");
  ASSERT_EQ(player.getChannels().size(), 0u);  // built lazily
  player.evaluate(500);
  ASSERT_EQ(player.getChannels().size(), 1u);
  EXPECT_EQ(player.getChannels()[0].track, set.findTrack("Pos"));
}

TEST(TrackSetTest, StoredFormRoundTripsAndReadingReplacesTheSet) {
  // Reading creates each track from its stored class name, so the classes have to be registered
  // first.
  Anim::registerTrackClasses();
  CTrackSet set;
  // "B.Pos" is added before "A.Roll" so that the ascending order in the bytes cannot come from the
  // order of adding.
  set.addTrack("B.Pos", ramp<CVector>(0, 4, CVector(0, 0, 0), CVector(4, 0, 0)));
  set.addTrack("A.Roll", timeRamp(1, 3));
  CMemoryStream out(true);
  set.serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  // Tag bytes m, i, n, a, then the count; names in ascending order.
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "mina");
  EXPECT_EQ(bytes[4], 2);
  // Offset 12 is 4 bytes of tag, 4 of count and 4 of name length; the six letters of the name then
  // run up to 18.
  EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 18), "A.Roll");

  CTrackSet read;
  // Present only to show that reading drops what the set held before.
  read.addTrack("Old.Pos", timeRamp(0, 1));
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  read.serial(in);
  EXPECT_EQ(read.findTrack("Old.Pos"), nullptr);
  ASSERT_NE(read.findTrack("A.Roll"), nullptr);
  EXPECT_EQ(read.findTrack("B.Pos")->getValueType(), ValueVector);
  // The stored form is written per track, so the prefixes must come back from the names that were
  // read.
  EXPECT_EQ(read.getPrefixes(), (std::set<std::string>{"A.", "B."}));
  float start, end;
  read.getTimeRange(start, end);
  EXPECT_EQ(start, 0.0f);
  // The union of both tracks: 0 to 4 from "B.Pos" encloses 1 to 3 from "A.Roll".
  EXPECT_EQ(end, 4.0f);
}

// Builds an 'anim' section by hand: entries of (name, id, class or none).
struct TEntry {
  const char* name;
  // Identifies the object: 0 stands for a null track, and an id that was already read refers back
  // to that same track.
  uint64_t id;
  bool full;  // class name and data follow
};
// The count is passed apart from the entries, so that a section can claim more tracks than it
// contains.
std::vector<uint8_t> section(uint32_t count, std::initializer_list<TEntry> entries) {
  CMemoryStream out(true);
  out.serialTag(Util::chunkTag("anim"));
  out.serial(count);
  for (const TEntry& e : entries) {
    std::string name = e.name;
    out.serialString(name);
    uint64_t id = e.id;
    out.serial(id);
    // A null or repeated track ends after its id; class name and value follow only where the
    // object is first written.
    if (!e.full) continue;
    std::string className = "CTrackConstFloat";
    out.serialString(className);
    float value = 2.5f;
    out.serial(value);
  }
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  return bytes;
}

TEST(TrackSetTest, ReadingRefusesBadCountsAndSharesATrackNamedTwice) {
  Anim::registerTrackClasses();
  struct TCase {
    const char* what;
    std::vector<uint8_t> bytes;
    bool ok;
  };
  // The first section claims 0x40000000 tracks but holds 47 bytes: 8 of tag and count, 7 of name,
  // 8 of id, 20 of class name and 4 of value.
  const TCase cases[] = {
      {"count beyond the bytes", section(0x40000000, {{"A.x", 7, true}}), false},
      {"truncated data", section(1, {{"A.x", 7, true}}), true},
      {"one track under two names", section(2, {{"A.x", 7, true}, {"B.x", 7, false}}), true},
      {"a null track", section(1, {{"A.x", 0, false}}), true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CTrackSet set;
    CMemoryStream in(false);
    // The table is const and swapBuffer exchanges its argument with the stream's buffer, so each
    // case works on a copy.
    std::vector<uint8_t> bytes = c.bytes;
    in.swapBuffer(bytes);
    if (!c.ok) {
      EXPECT_THROW(set.serial(in), std::runtime_error);
      continue;
    }
    set.serial(in);
  }
  // Every prefix of a good section short of the whole is refused.
  const std::vector<uint8_t> good = section(2, {{"A.x", 7, true}, {"B.x", 7, false}});
  // The good section has 62 bytes, the 47 of a single full entry plus 15 for the second name and
  // id, so the cut falls at each length from 0 to 61.
  for (size_t n = 0; n < good.size(); ++n) {
    CTrackSet set;
    CMemoryStream in(false);
    std::vector<uint8_t> bytes(good.begin(), good.begin() + n);
    in.swapBuffer(bytes);
    EXPECT_THROW(set.serial(in), std::runtime_error) << n << " bytes";
  }
  CTrackSet set;
  CMemoryStream in(false);
  std::vector<uint8_t> bytes = good;
  in.swapBuffer(bytes);
  set.serial(in);
  // Both names give one pointer. The set then goes out of scope, so its cleanup must cope with a
  // track that is listed twice.
  EXPECT_EQ(set.findTrack("A.x"), set.findTrack("B.x"));
}

// --- the player --------------------------------------------------------------------

TEST(TrackSetPlayerTest, TimeWrapsAtTheSetsEndTime) {
  struct TCase {
    float from, to;
    uint32_t ms, start;
    float expected;
  };
  // 12000 ms is 12 s, which wraps at 10 to 2. In the row from 5 to 10, 3 s stays below the end and
  // is not moved into the range, so the ramp is extended down to 3.
  const TCase cases[] = {
      {0, 10, 12000, 0, 2.0f},                              // wraps at 10 s
      {0, 10, 10000, 0, 0.0f},   {5, 10, 3000, 0, 3.0f},    // the wrap uses the end time, not the length
      {0, 10, 2500, 1000, 1.5f}, {0, 10, 500, 1000, 0.0f},  // before the start: the unsigned difference, wrapped
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ms << " ms over " << c.from << "-" << c.to);
    CTrackSet set;
    set.addTrack("R.Value", timeRamp(c.from, c.to));
    CRecorder recorder;
    CTrackSetPlayer player;
    player.attach(&set);
    player.setStartTime(c.start);
    player.bind(&recorder, "R.");
    player.evaluate(c.ms);
    ASSERT_EQ(recorder.applied.size(), 1u);
    // For 500 ms with start 1000 the difference wraps to 4294966796 ms. Widening the float 0.001f
    // to double gives about 4294967.0 s and so 7.0 after the modulo; an exact 0.001 would give
    // 6.796, far outside the tolerance.
    const double t = double(uint32_t(c.ms - c.start)) * double(0.001f);
    // The table's expected value counts only from the start time on; before it the wrapped time
    // computed here is used.
    const float expected = c.ms >= c.start ? c.expected : float(std::fmod(t, 10.0));
    EXPECT_NEAR(recorder.applied[0], expected, 1e-4f);
  }
}

TEST(TrackSetPlayerTest, EndTimeZeroEvaluatesAtZero) {
  CTrackSet set;
  // A constant track reports the range 0 to 0, so the set's end time is 0.
  set.addTrack("R.Value", new CTrackConstFloat(4.0f));
  CTrackSet lateEnd;  // a track ending at 0 after starting before it
  lateEnd.addTrack("R.Value", timeRamp(-2, 0));
  for (CTrackSet* s : {&set, &lateEnd}) {
    CRecorder recorder;
    CTrackSetPlayer player;
    player.attach(s);
    player.bind(&recorder, "R.");
    // With an end time of 0, a plain fmod would return NaN for these 1.234 s.
    player.evaluate(1234);
    ASSERT_EQ(recorder.applied.size(), 1u);
    EXPECT_FALSE(std::isnan(recorder.applied[0]));
    // The constant gives 4 at whatever time, while the ramp from -2 to 0 gives its last key's
    // value, 0.
    EXPECT_EQ(recorder.applied[0], s == &set ? 4.0f : 0.0f);
  }
}

TEST(TrackSetPlayerTest, RebuildsOnlyAfterChanges) {
  CTrackSet set;
  set.addTrack("A.Value", timeRamp(0, 10));
  set.addTrack("B.Value", timeRamp(0, 10));
  CRecorder a, b;
  // Declared after the set and the recorders, so it is destroyed first, while everything it points
  // to still exists.
  CTrackSetPlayer player;
  player.attach(&set);
  player.bind(&a, "A.");
  player.evaluate(1000);
  // The first evaluation builds the channels, which counts as a rebuild.
  EXPECT_EQ(player.getRebuildCount(), 1u);
  player.evaluate(2000);
  EXPECT_EQ(player.getRebuildCount(), 1u);
  player.bind(&b, "B.");
  player.evaluate(3000);
  // The new binding makes the channel list stale, but the work waits for the next evaluation.
  EXPECT_EQ(player.getRebuildCount(), 2u);
  EXPECT_EQ(player.getChannels().size(), 2u);
  // The recorder b was bound after two evaluations, so it has seen only the one at 3 s.
  EXPECT_EQ(b.applied, std::vector<float>{3.0f});
  player.evaluate(4000);
  EXPECT_EQ(player.getRebuildCount(), 2u);
}

TEST(TrackSetPlayerTest, DeletingABoundAnimableRemovesItsBinding) {
  CTrackSet set;
  set.addTrack("A.Value", timeRamp(0, 10));
  // Held by pointer so that it can die while the player still lives and holds a channel for it.
  auto doomed = std::make_unique<CRecorder>();
  CRecorder kept;
  CTrackSetPlayer player;
  player.attach(&set);
  player.bind(doomed.get(), "A.");
  // Two animables may share a prefix; the same track then drives both.
  player.bind(&kept, "A.");
  player.evaluate(1000);
  // The destructor unbinds it. Without that, the next evaluation would write through a channel
  // into a freed slot.
  doomed.reset();
  ASSERT_EQ(player.getBindings().size(), 1u);
  EXPECT_EQ(player.getBindings()[0].animable, &kept);
  player.evaluate(2000);
  EXPECT_EQ(player.getChannels().size(), 1u);
  EXPECT_EQ(kept.applied.back(), 2.0f);
}

TEST(TrackSetPlayerTest, BindingAnAnimableHeldElsewhereMovesIt) {
  CRecorder recorder;
  // Neither player has a set, which shows that binding does not need one.
  CTrackSetPlayer first, second;
  first.bind(&recorder, "A.");
  second.bind(&recorder, "B.");
  // Taking the recorder over has to clear the first player's entry too, or both would hold a
  // binding to it.
  EXPECT_TRUE(first.getBindings().empty());
  ASSERT_EQ(second.getBindings().size(), 1u);
  EXPECT_EQ(recorder.getPlayer(), &second);
  second.bind(&recorder, "C.");  // again on the same player: one binding
  ASSERT_EQ(second.getBindings().size(), 1u);
  EXPECT_EQ(second.getBindings()[0].prefix, "C.");
  first.unbind(&recorder);  // not held there: nothing
  // The refused call must leave the recorder's pointer alone, since it names the player that
  // really holds it.
  EXPECT_EQ(recorder.getPlayer(), &second);
}

TEST(TrackSetPlayerTest, PlayerEndsBeforeItsAnimablesAndTheirSet) {
  auto recorder = std::make_unique<CRecorder>();
  auto set = std::make_unique<CTrackSet>();
  {
    CTrackSetPlayer player;
    player.attach(set.get());
    player.bind(recorder.get(), "A.");
  }
  // The player has to clear this pointer as it dies; otherwise the recorder's destructor would
  // call unbind on a dead player.
  EXPECT_EQ(recorder->getPlayer(), nullptr);
  set.reset();  // no player left to tell
  recorder.reset();
}

TEST(TrackSetPlayerTest, ASetClearedReadOrDestroyedUnderAPlayerIsNeverEvaluated) {
  Anim::registerTrackClasses();
  auto set = std::make_unique<CTrackSet>();
  set->addTrack("A.Value", timeRamp(0, 10));
  CRecorder recorder;
  CTrackSetPlayer player;
  player.attach(set.get());
  player.bind(&recorder, "A.");
  player.evaluate(2000);
  EXPECT_EQ(recorder.applied.back(), 2.0f);

  set->clear();  // the channel's track is gone: the player rebuilds
  player.evaluate(3000);
  // With the set empty the binding stays, and the parameter falls back to the recorder's default.
  EXPECT_EQ(recorder.applied.back(), -1.0f);  // the default

  set->addTrack("A.Value", timeRamp(0, 10));
  player.evaluate(4000);
  EXPECT_EQ(recorder.applied.back(), 4.0f);

  CMemoryStream out(true);
  CTrackSet other;
  // Twice the slope of the old track, so at 4 s the new one gives 8 where the old one gave 4.
  other.addTrack("A.Value", ramp<float>(0, 10, 0, 20));
  other.serial(out);
  std::vector<uint8_t> bytes;
  out.swapBuffer(bytes);
  CMemoryStream in(false);
  in.swapBuffer(bytes);
  set->serial(in);  // read again: the old tracks are gone
  player.evaluate(4000);
  EXPECT_EQ(recorder.applied.back(), 8.0f);

  set.reset();
  // The set tells its player when it is destroyed, so the player is left with null and not with a
  // dangling pointer.
  EXPECT_EQ(player.getTrackSet(), nullptr);
  player.evaluate(5000);
  EXPECT_EQ(recorder.applied.back(), -1.0f);
}

TEST(TrackSetPlayerTest, ATrackOfAnotherValueTypeBindsTheDefaultAndLogsOnce) {
  CTrackSet set;
  // "Roll" is a float parameter, so this vector track matches by name but not by type.
  set.addTrack("Cam.Roll", ramp<CVector>(0, 10, CVector(1, 2, 3), CVector(1, 2, 3)));
  set.addTrack("Cam.Pos", ramp<CVector>(0, 10, CVector(0, 0, 0), CVector(10, 0, 0)));
  CAnimablePosTarget camera;
  CTrackSetPlayer player;
  player.attach(&set);
  player.bind(&camera, "Cam.");
  testing::internal::CaptureStderr();
  player.evaluate(1000);
  // Nothing changed since the first evaluation, so the channels are reused and the mismatch is not
  // reported again.
  player.evaluate(2000);
  const std::string log = testing::internal::GetCapturedStderr();
  const size_t first = log.find("Track Cam.Roll has value type");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Track Cam.Roll", first + 1), std::string::npos);
  EXPECT_EQ(camera.roll.value, 0.0f);
  // One refused track does not disturb its neighbour: at 2 s "Cam.Pos" is still followed.
  EXPECT_EQ(camera.pos.value, CVector(2, 0, 0));
}

// --- animables -----------------------------------------------------------------------

TEST(AnimableTest, ParameterTablesAndDefaults) {
  CAnimablePosTarget posTarget;
  CAnimableTransform transform;
  IAnimable base;
  struct TCase {
    IAnimable* animable;
    unsigned index;
    const char* name;
    int type;
  };
  const TCase cases[] = {
      {&posTarget, 0, "Pos", ValueVector},   {&posTarget, 1, "TargetPos", ValueVector},
      {&posTarget, 2, "Roll", ValueFloat},   {&posTarget, 3, "FOV", ValueFloat},
      {&transform, 0, "Pos", ValueVector},   {&transform, 1, "Rot", ValueQuat},
      {&transform, 2, "Scale", ValueVector}, {&transform, 3, "ScaleQuat", ValueQuat},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.animable->getParamName(c.index), c.name);
    ASSERT_NE(c.animable->getAnimed(c.index), nullptr);
    EXPECT_EQ(c.animable->getAnimed(c.index)->getValueType(), c.type);
    ASSERT_NE(c.animable->getDefaultTrack(c.index), nullptr);
    // Slot and default must share a type code, because evaluateInto throws when the slot's type
    // differs from the track's.
    EXPECT_EQ(c.animable->getDefaultTrack(c.index)->getValueType(), c.type);
  }
  for (IAnimable* a : {static_cast<IAnimable*>(&posTarget), static_cast<IAnimable*>(&transform), &base}) {
    // The first index outside the list: 4 for the two derived animables and 0 for the base, which
    // has no parameters.
    const unsigned past = a->getParamCount();
    EXPECT_EQ(a->getParamName(past), "");
    EXPECT_EQ(a->getAnimed(past), nullptr);
    EXPECT_EQ(a->getDefaultTrack(past), nullptr);
  }
  // The defaults: scale (1, 1, 1), identity rotations.
  CAnimedVector scale;
  transform.getDefaultTrack(2)->evaluateInto(3.0f, scale);
  EXPECT_EQ(scale.value, CVector(1, 1, 1));
  CAnimedQuat rot;
  transform.getDefaultTrack(1)->evaluateInto(3.0f, rot);
  EXPECT_EQ(rot.value.w, 1.0f);
}

TEST(AnimableTest, DefaultsReplaceRotationAndScaleOfATransform) {
  CTrackSet set;
  set.addTrack("Box01.Pos", ramp<CVector>(0, 10, CVector(0, 0, 0), CVector(10, 20, 30)));
  CAnimableTransform transform;
  // These values must not survive: the set has no "Rot" or "Scale" track, so the defaults have to
  // overwrite them on evaluation.
  transform.rot.value = CQuat(0, 1, 0, 0);
  transform.scale.value = CVector(5, 5, 5);
  CTrackSetPlayer player;
  player.attach(&set);
  player.bind(&transform, "Box01.");
  for (uint32_t ms : {1000u, 5000u}) {
    player.evaluate(ms);
    const CMatrix34 m = transform.computeMatrix();
    const float t = float(ms) / 1000.0f;
    // Compared exactly, since identity rotations and unit scale should leave no rounding behind.
    EXPECT_EQ(m.m, Util::g_identityMatrix3);
    EXPECT_NEAR(m.t.x, t, 1e-5f);
    // The track climbs to 30 in 10 s, so z is three times the time: 3 at 1 s and 15 at 5 s.
    EXPECT_NEAR(m.t.z, 3 * t, 1e-4f);
  }
}

// The rotation matrix of a unit quaternion as the engine stores frames (it
// turns column vectors by the conjugate), written out independently.
CMatrix3 rotationOf(const CQuat& q) {
  // For a quarter turn about z, w and z are both about 0.7071, so 2wz is 1. The first row becomes
  // (0, 1, 0), the second (-1, 0, 0), and the column vector (1, 0, 0) goes to (0, -1, 0).
  const double w = q.w, x = q.x, y = q.y, z = q.z;
  return CMatrix3(float(1 - 2 * (y * y + z * z)), float(2 * (x * y + w * z)), float(2 * (x * z - w * y)),
                  float(2 * (x * y - w * z)), float(1 - 2 * (x * x + z * z)), float(2 * (y * z + w * x)),
                  float(2 * (x * z + w * y)), float(2 * (y * z - w * x)), float(1 - 2 * (x * x + y * y)));
}

// Multiplies rows by columns over row-major storage, summing in double, so the expected matrix
// does not rest on the operator that computeMatrix uses.
CMatrix3 product(const CMatrix3& a, const CMatrix3& b) {
  CMatrix3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += double(a.m[i * 3 + k]) * b.m[k * 3 + j];
      r.m[i * 3 + j] = float(s);
    }
  return r;
}

void expectNear(const CMatrix3& a, const CMatrix3& b, float tolerance) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

TEST(AnimableTest, TransformIsRotationTimesScaleInItsOwnAxes) {
  const float h = std::sqrt(0.5f);
  const CQuat rots[] = {CQuat(1, 0, 0, 0), CQuat(h, 0, 0, h), CQuat(0.5f, 0.5f, 0.5f, 0.5f)};
  const CQuat axes[] = {CQuat(1, 0, 0, 0), CQuat(h, h, 0, 0), CQuat(0.5f, -0.5f, 0.5f, 0.5f)};
  // With (1, 1, 1) the scale axes cancel out; the unequal (2, 3, 4) makes a swapped factor or a
  // missing inverse visible.
  const CVector scales[] = {CVector(1, 1, 1), CVector(2, 3, 4)};
  for (const CQuat& r : rots)
    for (const CQuat& q : axes)
      for (const CVector& s : scales) {
        CAnimableTransform transform;
        transform.rot.value = r;
        transform.scaleQuat.value = q;
        transform.scale.value = s;
        transform.pos.value = CVector(7, 8, 9);
        const CMatrix34 m = transform.computeMatrix();
        const CMatrix3 qm = rotationOf(q);
        // Q^-1 of a rotation is its transpose.
        const CMatrix3 qt(qm.m[0], qm.m[3], qm.m[6], qm.m[1], qm.m[4], qm.m[7], qm.m[2], qm.m[5], qm.m[8]);
        const CMatrix3 sm(s.x, 0, 0, 0, s.y, 0, 0, 0, s.z);
        // Multiplied from the left in the order R, Q, S, Q^-1; matrix products do not commute, so
        // the nesting matters.
        expectNear(m.m, product(product(product(rotationOf(r), qm), sm), qt), 1e-5f);
        EXPECT_EQ(m.t, CVector(7, 8, 9));
      }
}

TEST(AnimableTest, PositionTargetLooksAlongTheSegment) {
  struct TCase {
    CVector from, to;
    float roll;
  };
  const TCase cases[] = {
      {CVector(0, 0, -10), CVector(0, 0, 0), 0.0f},
      {CVector(1, 2, 3), CVector(4, -2, 8), 0.0f},
      {CVector(1, 2, 3), CVector(4, -2, 8), 0.7f},
      {CVector(0, 5, 0), CVector(0, 0, 0), 0.0f},  // straight down: the fallback axis
  };
  for (const TCase& c : cases) {
    CAnimablePosTarget camera;
    camera.pos.value = c.from;
    camera.targetPos.value = c.to;
    camera.roll.value = c.roll;
    const CMatrix34 m = camera.computeMatrix();
    // Independently: z along the segment, y the up hint made orthogonal (or
    // the fallback), x = y cross z; then turned about z by the conjugate
    // rotation of angle -roll, that is by +roll.
    const CVector z = (c.to - c.from).normed();
    // The dot product with the up hint (0, 1, 0), which is just the y component.
    const float along = z.y;
    // Within 0.0001 of 1 the segment is parallel to the up hint, and removing its share would
    // leave almost nothing to normalise. Looking straight down gives along = -1 and so y = (0, 0,
    // 1).
    CVector y = std::fabs(1.0f - std::fabs(along)) < 0.0001f ? CVector(0, 0, along > 0 ? -1.0f : 1.0f)
                                                             : (CVector(0, 1, 0) - z * along).normed();
    CVector x = Util::CVector::cross(y, z);
    const float c0 = std::cos(c.roll), s0 = std::sin(c.roll);
    // Both new axes come from the old x and y, so neither may be overwritten first; with roll 0
    // they stay as they are.
    const CVector xr = x * c0 + y * s0, yr = y * c0 - x * s0;
    // The axes are the columns: in row-major storage each row takes one component of x, y and z.
    // The first case gives the identity.
    const CMatrix3 expected(xr.x, yr.x, z.x, xr.y, yr.y, z.y, xr.z, yr.z, z.z);
    expectNear(m.m, expected, 1e-5f);
    EXPECT_EQ(m.t, c.from);
  }
}

}  // namespace
