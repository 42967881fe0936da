/*
 * Pins down what each kind of track returns between, at, before and after its keys, and how tracks
 * are stored. Small builders fill the public fields directly, and the value tests then query
 * getValue with hand-computed numbers, including empty and degenerate tracks. The quaternion tests
 * cover the arc taken, the linear blend for close keys and the opposite keys that plain slerp
 * cannot handle. The storage tests send a track through a memory stream by pointer and back, which
 * requires registerTrackClasses to have run before any read.
 */
#include "anim/track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "util/memory_stream.h"

namespace {

using namespace Anim;
using Util::CMemoryStream;
using Util::CQuat;
using Util::CVector;

struct TTimeValue {
  float time;
  float value;
};

void expectValues(const ITrack<float>& track, std::initializer_list<TTimeValue> cases) {
  // Allows a few units of rounding; tests that need the exact stored value compare with EXPECT_EQ
  // instead.
  for (const TTimeValue& c : cases) EXPECT_FLOAT_EQ(track.getValue(c.time), c.value) << "at t = " << c.time;
}

void expectRange(const ITrack<float>& track, float start, float end) {
  // Neither -99 is an expected result, so an output left unwritten fails the comparison.
  float s = -99.0f, e = -99.0f;
  track.getTimeRange(s, e);
  EXPECT_EQ(s, start);
  EXPECT_EQ(e, end);
}

CTrackSampled<float> sampledFloat(float start, float span, float interval, std::vector<float> samples) {
  CTrackSampled<float> track;
  track.startTime = start;
  track.span = span;
  track.interval = interval;
  track.samples = std::move(samples);
  return track;
}

CTrackLinear<float> linearFloat(std::vector<TKey<float>> keys) {
  CTrackLinear<float> track;
  track.keys = std::move(keys);
  return track;
}

CTrackBezier<float> bezierFloat(std::vector<TBezierKey<float>> keys) {
  CTrackBezier<float> track;
  track.keys = std::move(keys);
  return track;
}

float length(const CQuat& q) { return q.norm(); }

TEST(TrackTest, ConstantTrackGivesItsValueAtEveryTime) {
  CTrackConstFloat track(4.5f);
  expectValues(track, {{-5.0f, 4.5f}, {0.0f, 4.5f}, {1000.0f, 4.5f}});
  expectRange(track, 0.0f, 0.0f);
  CTrackConstQuat quat(CQuat(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(quat.getValue(-3.0f), CQuat(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(TrackTest, SampledTrackInterpolatesAndClampsAtBothEnds) {
  // Time 1.25 is half an interval past the start, so it gives 5, midway between 0 and 10. The
  // times of 1e30 and -1e30 show that the clamping copes with positions no sample index could
  // hold.
  const CTrackSampled<float> track = sampledFloat(1.0f, 2.0f, 0.5f, {0.0f, 10.0f, 20.0f});
  expectValues(track, {{0.5f, 0.0f},
                       {1.0f, 0.0f},
                       {1.25f, 5.0f},
                       {1.5f, 10.0f},
                       {1.75f, 15.0f},
                       {2.0f, 20.0f},
                       {2.3f, 20.0f},
                       {1e30f, 20.0f},
                       {-1e30f, 0.0f}});
  // The end is the last sample's time, 1 + 2 * 0.5 = 2, and not start plus span, which would be 3.
  expectRange(track, 1.0f, 2.0f);
}

TEST(TrackTest, SampledTrackWithoutSamplesOrWithADegenerateIntervalStaysFinite) {
  const CTrackSampled<float> empty = sampledFloat(1.0f, 2.0f, 0.5f, {});
  expectValues(empty, {{0.0f, 0.0f}, {1.5f, 0.0f}});
  // Without samples the start time of 1 is not reported either.
  expectRange(empty, 0.0f, 0.0f);
  // All samples at one time: the first before it, the last from it on.
  for (float interval : {0.0f, -0.5f, NAN, INFINITY}) {
    // None of these intervals can be used to divide a time into sample positions.
    const CTrackSampled<float> track = sampledFloat(1.0f, 2.0f, interval, {3.0f, 7.0f});
    expectValues(track, {{0.5f, 3.0f}, {1.0f, 7.0f}, {4.0f, 7.0f}});
  }
  CTrackSampled<CQuat> quats;
  quats.interval = 1.0f;
  EXPECT_EQ(quats.getValue(0.5f), CQuat());
  // A time that is not a number gives the first sample.
  EXPECT_EQ(sampledFloat(0.0f, 1.0f, 1.0f, {3.0f, 7.0f}).getValue(NAN), 3.0f);
}

TEST(TrackTest, LinearTrackInterpolatesExtrapolatesBeforeAndHoldsAfter) {
  const CTrackLinear<float> track = linearFloat({{0.0f, 0.0f}, {2.0f, 10.0f}});
  // The slope is 5 per second, so one second before the first key gives -5, while any time after 2
  // holds 10.
  expectValues(track, {{1.0f, 5.0f}, {2.0f, 10.0f}, {7.0f, 10.0f}, {-1.0f, -5.0f}, {0.0f, 0.0f}});
  expectRange(track, 0.0f, 2.0f);

  // A single key has no slope to extend, so its value holds on both sides.
  expectValues(linearFloat({{3.0f, 8.0f}}), {{-4.0f, 8.0f}, {3.0f, 8.0f}, {9.0f, 8.0f}});
  const CTrackLinear<float> empty;
  expectValues(empty, {{1.0f, 0.0f}});
  expectRange(empty, 0.0f, 0.0f);
  // Two keys at one time: a time before them takes the first, no division by zero.
  expectValues(linearFloat({{1.0f, 2.0f}, {1.0f, 6.0f}, {3.0f, 8.0f}}), {{0.0f, 2.0f}, {1.0f, 2.0f}, {2.0f, 7.0f}});
}

TEST(TrackTest, KeyTimesGiveKeyValuesExactly) {
  // Values and times whose interpolation would round.
  const float third = 1.0f / 3.0f, seventh = 1.0f / 7.0f;
  const CTrackLinear<float> linear = linearFloat({{0.1f, third}, {0.3f, seventh}, {0.7f, 0.9f}});
  const CTrackBezier<float> bezier =
      bezierFloat({{third, 0.3f, 0.7f, 0.1f}, {seventh, -2.0f, 5.0f, 0.3f}, {0.9f, 1.0f, 1.0f, 0.7f}});
  for (const auto* track : std::initializer_list<const ITrack<float>*>{&linear, &bezier}) {
    // Exact equality: at a key time the stored value must come back itself, not a blend that
    // rounds in the last bit.
    EXPECT_EQ(track->getValue(0.1f), third);
    EXPECT_EQ(track->getValue(0.3f), seventh);
    EXPECT_EQ(track->getValue(0.7f), 0.9f);
  }
}

TEST(TrackTest, BezierTrackEasesFollowsTangentsAndClampsBeforeTheFirstKey) {
  // Flat tangents: eases in and out, the middle is the mean.
  const CTrackBezier<float> eased = bezierFloat({{2.0f, 0.0f, 0.0f, 0.0f}, {6.0f, 0.0f, 0.0f, 4.0f}});
  // Time 2 is halfway and gives the mean of 2 and 6; outside the keys the nearest value holds.
  expectValues(eased, {{2.0f, 4.0f}, {-1.0f, 2.0f}, {9.0f, 6.0f}});
  // A straight line would have risen by 0.4 at this time; the curve must have risen by less than
  // half of that, 0.2.
  EXPECT_LT(eased.getValue(0.4f) - 2.0f, 0.1f * 4.0f * 0.5f);  // slow start
  // Out-tangent s at the first key and in-tangent -s at the second on a line
  // of slope s: the line itself.
  const float s = 3.0f;
  // It rises from 1 to 7 in 2 s, so the slope is 3. The in-tangent has the opposite sign because
  // it points back in time from its key.
  const CTrackBezier<float> line = bezierFloat({{1.0f, 0.0f, s, 0.0f}, {7.0f, -s, 0.0f, 2.0f}});
  expectValues(line, {{0.5f, 2.5f}, {1.0f, 4.0f}, {1.5f, 5.5f}});
  expectRange(line, 0.0f, 2.0f);
  // Linear extrapolates before the first key where Bezier holds.
  EXPECT_FLOAT_EQ(linearFloat({{0.0f, 1.0f}, {2.0f, 7.0f}}).getValue(-1.0f), -2.0f);
  EXPECT_FLOAT_EQ(line.getValue(-1.0f), 1.0f);

  CTrackBezier<CVector> vectors;
  // Each component is its own line, with slopes 1, 2 and 3 per second, so half of the 3 s gives
  // half of the second value.
  vectors.keys = {{CVector(0, 0, 0), CVector(), CVector(1, 2, 3), 0.0f},
                  {CVector(3, 6, 9), CVector(-1, -2, -3), CVector(), 3.0f}};
  const CVector mid = vectors.getValue(1.5f);
  EXPECT_FLOAT_EQ(mid.x, 1.5f);
  EXPECT_FLOAT_EQ(mid.y, 3.0f);
  EXPECT_FLOAT_EQ(mid.z, 4.5f);
  EXPECT_EQ(CTrackBezier<CVector>().getValue(1.0f), CVector());
}

TEST(TrackTest, QuaternionInterpolationTakesTheArcTheKeysGive) {
  const float h = std::sqrt(0.5f);
  // The last two are the same rotation with opposite signs, so only the sign of the dot product
  // decides the arc.
  const CQuat identity(1, 0, 0, 0), quarter(h, 0, 0, h), negQuarter(-h, 0, 0, -h);
  // Positive dot: the short arc, 45 degrees about z half way.
  const CQuat half = slerp(identity, quarter, 0.5f);
  // The angle between the quaternions is 45 degrees, half the rotation's 90, so the midpoint lies
  // at 22.5 degrees, or pi / 8.
  EXPECT_NEAR(half.w, std::cos(3.14159265f / 8), 1e-6f);
  EXPECT_NEAR(half.z, std::sin(3.14159265f / 8), 1e-6f);
  // Negative dot: no flip, the long way round through (0, 0, 0, -1)-ish.
  const CQuat longWay = slerp(identity, negQuarter, 0.5f);
  // The dot product is about -0.707 and the angle 135 degrees, so the midpoint lies at 67.5
  // degrees, or 3 pi / 8.
  EXPECT_NEAR(longWay.w, std::cos(3.0f * 3.14159265f / 8), 1e-6f);
  EXPECT_NEAR(longWay.z, -std::sin(3.0f * 3.14159265f / 8), 1e-6f);
  // Dot of 0.92 or more: a linear blend, normalised by the keyed tracks.
  const CQuat near(0.96f, 0.28f, 0.0f, 0.0f);
  const CQuat blend = slerp(identity, near, 0.5f);
  // The dot product is 0.96, and 1 - 0.96 is below the 0.08 limit, so the components are simply
  // averaged.
  EXPECT_FLOAT_EQ(blend.w, 0.98f);
  EXPECT_FLOAT_EQ(blend.x, 0.14f);
  CTrackLinear<CQuat> linear;
  linear.keys = {{0.0f, identity}, {1.0f, near}};
  // The plain blend has a length of about 0.99, so a length of 1 shows that the track normalised
  // it.
  EXPECT_FLOAT_EQ(length(linear.getValue(0.5f)), 1.0f);
  // The Bezier quaternion track does not normalise.
  CTrackBezier<CQuat> bezier;
  bezier.keys = {{identity, 0.0f}, {near, 1.0f}};
  EXPECT_FLOAT_EQ(bezier.getValue(0.5f).w, 0.98f);
  // At or beyond its end keys the track returns the stored keys themselves.
  EXPECT_EQ(bezier.getValue(-1.0f), identity);
  EXPECT_EQ(bezier.getValue(2.0f), near);
}

TEST(TrackTest, OppositeQuaternionKeysGiveADefinedRotation) {
  // The dot product is exactly -1, where the sine of the angle vanishes and the usual formula
  // would divide by almost zero.
  const CQuat q(0.5f, 0.5f, 0.5f, 0.5f), opposite(-0.5f, -0.5f, -0.5f, -0.5f);
  CTrackLinear<CQuat> linear;
  linear.keys = {{0.0f, q}, {1.0f, opposite}};
  CTrackSampled<CQuat> sampled;
  sampled.interval = 1.0f;
  sampled.samples = {q, opposite};
  CQuat previous = q;
  for (int i = 0; i <= 20; ++i) {
    const float f = i / 20.0f;
    for (const CQuat& r : {slerp(q, opposite, f), linear.getValue(f), sampled.getValue(f)}) {
      ASSERT_TRUE(std::isfinite(r.w) && std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z)) << f;
      EXPECT_NEAR(length(r), 1.0f, 1e-5f) << f;
    }
    const CQuat r = slerp(q, opposite, f);
    // The half turn is split into 20 steps of 9 degrees, and cos 9 degrees is about 0.988; a jump
    // or a sign flip would fall below 0.98.
    EXPECT_GT(CQuat::dot(previous, r), 0.98f) << "continuous at " << f;
    previous = r;
  }
  // A key time returns the stored key exactly, whereas slerp at f = 1 reaches it only up to
  // rounding.
  EXPECT_EQ(linear.getValue(1.0f), opposite);
  const CQuat end = slerp(q, opposite, 1.0f);
  EXPECT_NEAR(CQuat::dot(end, opposite), 1.0f, 1e-6f);
}

TEST(TrackTest, EvaluateIntoWritesOnlyASlotOfTheTracksType) {
  const CTrackConstVector track(CVector(1, 2, 3));
  EXPECT_EQ(track.getValueType(), ValueVector);
  EXPECT_EQ(CTrackLinear<float>().getValueType(), ValueFloat);
  EXPECT_EQ(CTrackBezier<CQuat>().getValueType(), ValueQuat);
  CAnimedVector vector;
  track.evaluateInto(0.0f, vector);
  EXPECT_EQ(vector.value, CVector(1, 2, 3));
  CAnimedQuat quat(CQuat(1, 0, 0, 0));
  CAnimedFloat scalar(7.0f);
  EXPECT_THROW(track.evaluateInto(0.0f, quat), std::invalid_argument);
  EXPECT_THROW(track.evaluateInto(0.0f, scalar), std::invalid_argument);
  // The type check comes before the write, so a refused slot keeps its old value.
  EXPECT_EQ(quat.value, CQuat(1, 0, 0, 0));
  EXPECT_EQ(scalar.value, 7.0f);
}

// --- stored forms ------------------------------------------------------------

std::vector<uint8_t> writeTrack(CTrackBase* track) {
  CMemoryStream stream(true);
  // Writing through the base pointer also stores the object's id and class name, which reading
  // needs to create the right class.
  stream.serialPtr(track);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

std::unique_ptr<CTrackBase> readTrack(std::vector<uint8_t> bytes) {
  CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  // Starts as null so that the delete below is valid even if reading fails before a track is
  // created.
  CTrackBase* track = nullptr;
  try {
    stream.serialPtr(track);
  } catch (...) {
    // When the data runs out after the track was created, the half-read object is already in the
    // pointer and would leak.
    delete track;
    throw;
  }
  return std::unique_ptr<CTrackBase>(track);
}

// One filled track of every class.
std::vector<std::unique_ptr<CTrackBase>> everyTrack() {
  std::vector<std::unique_ptr<CTrackBase>> tracks;
  const CQuat q1(1, 0, 0, 0), q2(0.5f, 0.5f, 0.5f, 0.5f);
  auto sampled = [](auto* track, auto a, auto b) {
    // The values differ from one another, so fields exchanged or lost in storage change the bytes.
    track->startTime = 0.5f;
    track->span = 1.0f;
    track->interval = 0.25f;
    track->samples = {a, b};
    return track;
  };
  tracks.emplace_back(sampled(new CTrackSampled<float>, 1.0f, 2.0f));
  tracks.emplace_back(sampled(new CTrackSampled<CVector>, CVector(1, 2, 3), CVector(4, 5, 6)));
  tracks.emplace_back(sampled(new CTrackSampled<CQuat>, q1, q2));
  auto linear = [](auto* track, auto a, auto b) {
    // The reserved words get arbitrary values because they too must survive a round trip.
    track->reserved[0] = 0xDEADBEEF;
    track->reserved[1] = 7;
    track->keys = {{0.0f, a}, {1.5f, b}};
    return track;
  };
  tracks.emplace_back(linear(new CTrackLinear<float>, 1.0f, 2.0f));
  tracks.emplace_back(linear(new CTrackLinear<CVector>, CVector(1, 2, 3), CVector(4, 5, 6)));
  tracks.emplace_back(linear(new CTrackLinear<CQuat>, q1, q2));
  auto* bf = new CTrackBezier<float>;
  bf->keys = {{1, 2, 3, 0}, {4, 5, 6, 1}};
  tracks.emplace_back(bf);
  auto* bv = new CTrackBezier<CVector>;
  bv->keys = {{CVector(1, 2, 3), CVector(4, 5, 6), CVector(7, 8, 9), 0.25f}};
  tracks.emplace_back(bv);
  auto* bq = new CTrackBezier<CQuat>;
  bq->keys = {{q1, 0.0f}, {q2, 2.0f}};
  tracks.emplace_back(bq);
  tracks.emplace_back(new CTrackConstFloat(3.5f));
  tracks.emplace_back(new CTrackConstQuat(q2));
  tracks.emplace_back(new CTrackConstVector(CVector(7, 8, 9)));
  return tracks;
}

TEST(TrackTest, StoredFormsRoundTripByteIdenticalAndRefuseTruncation) {
  registerTrackClasses();
  for (const auto& track : everyTrack()) {
    SCOPED_TRACE(track->getClassName());
    const std::vector<uint8_t> bytes = writeTrack(track.get());
    const std::unique_ptr<CTrackBase> back = readTrack(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->getClassName(), track->getClassName());
    // Identical but for the object identifier (the writer's address).
    const std::vector<uint8_t> again = writeTrack(back.get());
    // The first 8 bytes are the id, which differs because the track read back is another object.
    EXPECT_EQ(std::vector<uint8_t>(again.begin() + 8, again.end()),
              std::vector<uint8_t>(bytes.begin() + 8, bytes.end()));
    // A cut at any length, even in the id or the class name, must throw.
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_THROW(readTrack(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), std::runtime_error) << n;
  }
}

TEST(TrackTest, StoredLayoutsOfQuaternionKeys) {
  // Linear quaternion keys: time first; Bezier quaternion keys: time last.
  CTrackLinear<CQuat> linear;
  // Five different numbers, so the order in the bytes shows where the time is stored.
  linear.keys = {{9.0f, CQuat(1, 2, 3, 4)}};
  CTrackBezier<CQuat> bezier;
  bezier.keys = {{CQuat(1, 2, 3, 4), 9.0f}};
  const std::vector<uint8_t> a = writeTrack(&linear), b = writeTrack(&bezier);
  auto floatsAtEnd = [](const std::vector<uint8_t>& bytes) {
    std::vector<float> f(5);
    // The single key is the last thing written, so its five floats are the final 20 bytes; memcpy
    // is used since they may be unaligned.
    std::memcpy(f.data(), bytes.data() + bytes.size() - 20, 20);
    return f;
  };
  EXPECT_EQ(floatsAtEnd(a), (std::vector<float>{9, 1, 2, 3, 4}));
  EXPECT_EQ(floatsAtEnd(b), (std::vector<float>{1, 2, 3, 4, 9}));
  // Linear: 8 id + 4 + 16 name + 8 reserved + 4 count + 20; Bezier: no reserved words.
  EXPECT_EQ(a.size(), 8u + 4 + 16 + 8 + 4 + 20);
  // The sums are 60 and 52 bytes; the difference is the two reserved words that only the linear
  // track stores.
  EXPECT_EQ(b.size(), 8u + 4 + 16 + 4 + 20);
}

TEST(TrackTest, AStoredCountBeyondTheRemainingBytesIsRefusedBeforeAllocating) {
  CTrackSampled<CQuat> track;
  track.samples = {CQuat(1, 0, 0, 0)};
  std::vector<uint8_t> bytes = writeTrack(&track);
  const uint32_t huge = 0xFFFFFFF0u;
  // One quaternion sample takes the last 16 bytes, so its count is the 4 bytes before it.
  std::memcpy(bytes.data() + bytes.size() - 16 - 4, &huge, 4);
  // Sixteen bytes for each claimed sample would come to nearly 64 GiB, so the count must be
  // compared with the bytes left before any memory is reserved.
  EXPECT_THROW(readTrack(bytes), std::runtime_error);
}

TEST(TrackTest, RegistersTheTwelveClassesInOrder) {
  const char* expected[] = {"CTrackSampledFloat", "CTrackSampledVector", "CTrackSampledQuat", "CTrackLinearFloat",
                            "CTrackLinearVector", "CTrackLinearQuat",    "CTrackBezierFloat", "CTrackBezierVector",
                            "CTrackBezierQuat",   "CTrackConstFloat",    "CTrackConstQuat",   "CTrackConstVector"};
  registerTrackClasses();
  for (size_t i = 0; i < g_trackClasses.size(); ++i) {
    EXPECT_STREQ(g_trackClasses[i].name, expected[i]);
    // Creation by name returns the streamable base, which the test owns and deletes.
    std::unique_ptr<Util::IStreamable> made(Util::createClassInstance(expected[i]));
    EXPECT_EQ(made->getClassName(), expected[i]);
    // Reading a track by pointer relies on each registered class really being a track.
    EXPECT_EQ(dynamic_cast<CTrackBase*>(made.get()) != nullptr, true);
  }
  // The generic constant tracks of vectors and quaternions have no name.
  EXPECT_EQ(CTrackConst<CVector>().getClassName(), "");
}

}  // namespace
