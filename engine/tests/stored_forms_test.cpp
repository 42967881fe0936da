#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "engine/camera.h"
#include "engine/frustum.h"
#include "test_nodes.h"
#include "util/memory_stream.h"

namespace {

using namespace EngineTest;
using Util::CMemoryStream;

template <class F>
std::vector<uint8_t> write(F body) {
  CMemoryStream stream(true);
  body(stream);
  std::vector<uint8_t> bytes;
  stream.swapBuffer(bytes);
  return bytes;
}

template <class F>
void read(std::vector<uint8_t> bytes, F body) {
  CMemoryStream stream(false);
  stream.swapBuffer(bytes);
  body(stream);
}

// A camera with every stored field set away from its default.
void fill(Engine::CCamera& camera) {
  // (Outside a scene an instance takes its name from its chunk only.)
  Util::CMatrix3 rotation = Util::zRotation3(0.3f);
  camera.setLocalMatrix(CMatrix34(rotation, CVector(1, 2, 3)));
  camera.castShadows = true;
  camera.mode = 1;
  camera.setPivotMatrix(translation(4, 5, 6));
  camera.getTimeRanges() = {{1.0f, 2.0f}, {8.0f, 6.0f}};
  camera.getFrustum().set(-2.0f, 3.0f, 4.0f, -5.0f, 0.5f, 700.0f);
}

template <class T>
std::vector<uint8_t> serialOf(T& object) {
  return write([&](Util::IMStream& s) { object.serial(s); });
}

TEST(StoredFormsTest, ChunksHoldTheirTagsAndFieldsInOrder) {
  Engine::CVolume volume;
  volume.setLocalMatrix(translation(7, 8, 9));
  volume.setName("v");
  const std::vector<uint8_t> xfrm = serialOf(volume);
  ASSERT_EQ(xfrm.size(), 4u + 48 + 4 + 1);
  EXPECT_EQ(std::string(xfrm.begin(), xfrm.begin() + 4), "mrfx");
  float t[3];
  std::memcpy(t, xfrm.data() + 4 + 36, 12);
  EXPECT_EQ(CVector(t[0], t[1], t[2]), CVector(7, 8, 9));
  EXPECT_EQ(xfrm.back(), 'v');

  Engine::CCamera camera;
  fill(camera);
  const std::vector<uint8_t> came = serialOf(camera);
  EXPECT_EQ(std::string(came.begin(), came.begin() + 4), "tsni");
  EXPECT_EQ(std::string(came.begin() + 4, came.begin() + 8), "mrfx");
  // inst: tag, xfrm (4 + 48 + 4 + an empty name), 2 flag bytes, mode,
  // pivot, 2 ranges; then 'came' and six floats.
  const size_t inst = 4 + 56 + 2 + 4 + 48 + 4 + 16;
  ASSERT_EQ(came.size(), inst + 4 + 24);
  EXPECT_EQ(came[60], 1);  // castShadows
  EXPECT_EQ(came[61], 0);  // receiveShadows
  EXPECT_EQ(std::string(came.begin() + inst, came.begin() + inst + 4), "emac");
  float params[6];
  std::memcpy(params, came.data() + inst + 4, 24);
  EXPECT_EQ(std::vector<float>(params, params + 6), (std::vector<float>{-2, 3, -5, 4, 0.5f, 700}));
}

TEST(StoredFormsTest, ACameraChunkReadsLeftRightBottomTopNearFar) {
  Engine::CCamera camera;
  std::vector<uint8_t> bytes = serialOf(camera);
  const float values[6] = {1, 2, 3, 4, 5, 6};
  std::memcpy(bytes.data() + bytes.size() - 24, values, 24);
  Engine::CCamera back;
  read(bytes, [&](Util::IMStream& s) { back.serial(s); });
  const Engine::TFrustumParams& p = back.getFrustum().getParams();
  EXPECT_EQ(p.left, 1.0f);
  EXPECT_EQ(p.right, 2.0f);
  EXPECT_EQ(p.bottom, 3.0f);
  EXPECT_EQ(p.top, 4.0f);
  EXPECT_EQ(p.nearDist, 5.0f);
  EXPECT_EQ(p.farDist, 6.0f);
}

TEST(StoredFormsTest, RoundTripsAreByteIdenticalAndTruncationIsRefused) {
  Engine::CCamera camera;
  fill(camera);
  Engine::CVolume volume;
  volume.setLocalMatrix(translation(7, 8, 9));
  CBoxInstance box("box.");
  box.receiveShadows = true;
  box.getTimeRanges() = {{0.0f, 10.0f}};
  struct TCase {
    const char* what;
    std::function<std::vector<uint8_t>()> writeOriginal;
    std::function<std::vector<uint8_t>(const std::vector<uint8_t>&)> readAndWrite;
  } cases[] = {
      {"came", [&] { return serialOf(camera); },
       [](const std::vector<uint8_t>& b) {
         Engine::CCamera c;
         read(b, [&](Util::IMStream& s) { c.serial(s); });
         return serialOf(c);
       }},
      {"inst", [&] { return serialOf(box); },
       [](const std::vector<uint8_t>& b) {
         CBoxInstance c;
         read(b, [&](Util::IMStream& s) { c.serial(s); });
         return serialOf(c);
       }},
      {"xfrm", [&] { return serialOf(volume); },
       [](const std::vector<uint8_t>& b) {
         Engine::CVolume v;
         read(b, [&](Util::IMStream& s) { v.serial(s); });
         return serialOf(v);
       }},
  };
  for (const TCase& c : cases) {
    const std::vector<uint8_t> bytes = c.writeOriginal();
    EXPECT_EQ(c.readAndWrite(bytes), bytes) << c.what;
    for (size_t n = 0; n < bytes.size(); ++n)
      EXPECT_THROW(c.readAndWrite(std::vector<uint8_t>(bytes.begin(), bytes.begin() + n)), std::runtime_error)
          << c.what << " cut at " << n;
  }
}

TEST(StoredFormsTest, ATimeRangeCountBeyondTheRemainingBytesIsRefused) {
  CBoxInstance box;
  box.getTimeRanges() = {{0.0f, 10.0f}};
  std::vector<uint8_t> bytes = serialOf(box);
  const uint32_t huge = 0x7FFFFFFF;
  std::memcpy(bytes.data() + bytes.size() - 8 - 4, &huge, 4);
  CBoxInstance back;
  EXPECT_THROW(read(bytes, [&](Util::IMStream& s) { back.serial(s); }), std::runtime_error);
}

TEST(StoredFormsTest, RelationsReferToInstancesOfTheSameStream) {
  Util::registerClass<CBoxInstance>("CBoxInstance");
  CBoxInstance bone("bone."), skin("skin.");
  bone.addDependant(&skin);
  const std::vector<uint8_t> bytes = write([&](Util::IMStream& s) {
    Engine::CInstance* a = &bone;
    Engine::CInstance* b = &skin;
    s.serialPtr(a);
    s.serialPtr(b);
    bone.serialRelations(s);
  });
  std::unique_ptr<Engine::CInstance> a, b;
  read(bytes, [&](Util::IMStream& s) {
    Engine::CInstance* pa = nullptr;
    Engine::CInstance* pb = nullptr;
    s.serialPtr(pa);
    a.reset(pa);
    s.serialPtr(pb);
    b.reset(pb);
    a->addDependant(a.get());  // emptied before reading
    a->serialRelations(s);
  });
  ASSERT_TRUE(a && b);
  EXPECT_EQ(b->getName(), "skin.");
  EXPECT_EQ(a->getDependants(), (std::set<Engine::CInstance*>{b.get()}));

  // A newer relations version is refused; so is a count beyond the bytes.
  std::vector<uint8_t> newer = write([&](Util::IMStream& s) { skin.serialRelations(s); });
  newer[0] = 1;
  EXPECT_THROW(read(newer, [&](Util::IMStream& s) { skin.serialRelations(s); }), Util::EVersionException);
  std::vector<uint8_t> counted = {0, 0xFF, 0xFF, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THROW(read(counted, [&](Util::IMStream& s) { skin.serialRelations(s); }), std::runtime_error);
}

}  // namespace
