#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "util/binary_relation.h"
#include "util/geometry.h"
#include "util/rsc_enumeration.h"
#include "util/text_case.h"

namespace {

struct CNodeA;
struct CNodeB;
struct CLink : Util::CBinaryRelation<CNodeA, CNodeB, CLink> {
  int tag = 0;
};
struct CNodeA {
  CLink* links = nullptr;
};
struct CNodeB {
  CLink* links = nullptr;
};

template <class F>
std::vector<int> walk(CLink* head, F next) {
  std::vector<int> tags;
  for (CLink* l = head; l; l = (l->*next)()) tags.push_back(l->tag);
  return tags;
}

TEST(BinaryRelationTest, LinksJoinBothListsAtTheHeadAndLeaveThemFromAnywhere) {
  CNodeA a1, a2;
  CNodeB b1;
  CLink l1, l2, l3;
  l1.tag = 1;
  l2.tag = 2;
  l3.tag = 3;
  l1.link(&a1, &b1, a1.links, b1.links);
  l2.link(&a1, &b1, a1.links, b1.links);
  l3.link(&a2, &b1, a2.links, b1.links);
  EXPECT_EQ(walk(a1.links, &CLink::getNextOfFirst), (std::vector<int>{2, 1}));
  EXPECT_EQ(walk(b1.links, &CLink::getNextOfSecond), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(l3.getFirst(), &a2);
  EXPECT_EQ(l3.getSecond(), &b1);
  // Unlinking the middle of one list and the head of the other.
  l2.unlink();
  EXPECT_EQ(walk(a1.links, &CLink::getNextOfFirst), (std::vector<int>{1}));
  EXPECT_EQ(walk(b1.links, &CLink::getNextOfSecond), (std::vector<int>{3, 1}));
  EXPECT_FALSE(l2.isLinked());
  {
    CLink temporary;
    temporary.tag = 4;
    temporary.link(&a2, &b1, a2.links, b1.links);
    EXPECT_EQ(walk(b1.links, &CLink::getNextOfSecond), (std::vector<int>{4, 3, 1}));
  }  // the destructor unlinks
  EXPECT_EQ(walk(b1.links, &CLink::getNextOfSecond), (std::vector<int>{3, 1}));
  EXPECT_EQ(walk(a2.links, &CLink::getNextOfFirst), (std::vector<int>{3}));
  l1.unlink();
  l3.unlink();
  EXPECT_EQ(b1.links, nullptr);
  EXPECT_EQ(a1.links, nullptr);
  EXPECT_EQ(a2.links, nullptr);
}

class CNamed : public Util::CRsc<std::string> {
 public:
  explicit CNamed(std::string key) : m_key(std::move(key)) {}
  const std::string& getRscKey() const override { return m_key; }

 private:
  std::string m_key;
};

TEST(RscEnumerationTest, WalksTheLiveResourcesInKeyOrderOnly) {
  Util::CSmartPtr<Util::CRscManager<CNamed>> manager(new Util::CRscManager<CNamed>);
  manager->setBudget(10);
  std::vector<Util::CSmartPtr<CNamed>> held;
  for (const char* key : {"mesh", "flare", "probe", "cached"}) {
    held.emplace_back(new CNamed(key));
    manager->addRsc(held.back().get());
  }
  held.pop_back();  // "cached" moves to the cache
  ASSERT_TRUE(manager->isCached("cached"));
  Util::CRscLiveEnumeration<CNamed> walk(*manager);
  std::vector<std::string> keys;
  while (walk.hasNext()) {
    CNamed* next = walk.next();
    keys.push_back(next->getRscKey());
    held.clear();  // releasing everything meanwhile does not disturb the walk
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"flare", "mesh", "probe"}));
}

TEST(UpperStrTest, UpperCasesLettersOnly) { EXPECT_EQ(Util::toUpperStr("abc.Tga_9z"), "ABC.TGA_9Z"); }

TEST(PlaneHelpersTest, PlaneFromPointsRotationAndSegments) {
  Util::CPlane plane;
  plane.setFromPoints(Util::CVector(0, 0, 2), Util::CVector(1, 0, 2), Util::CVector(0, 1, 2));
  EXPECT_EQ(plane.normal, Util::CVector(0, 0, 1));
  EXPECT_EQ(plane.d, -2.0f);
  EXPECT_EQ(plane.value(Util::CVector(5, 5, 3)), 1.0f);
  Util::CVector hit;
  ASSERT_TRUE(plane.intersectSegment(Util::CVector(1, 1, 0), Util::CVector(1, 1, 4), hit));
  EXPECT_EQ(hit, Util::CVector(1, 1, 2));
  EXPECT_FALSE(plane.intersectSegment(Util::CVector(0, 0, 0), Util::CVector(3, 1, 0), hit));
  EXPECT_EQ(hit, Util::CVector(1, 1, 2));
  plane.rotate(Util::xRotation3(3.14159265f / 2));
  EXPECT_NEAR(plane.normal.y, -1.0f, 1e-6f);
  EXPECT_EQ(plane.d, -2.0f);
  EXPECT_EQ(plane.negated().d, 2.0f);
}

}  // namespace
