#include "util/ref_counter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Util::CRefCounter;
using Util::CRefCounterCreator;
using Util::CSmartPtr;

// A counted object that reports its destruction.
struct CCounted : CRefCounter {
  explicit CCounted(bool* destroyed = nullptr) : destroyed(destroyed) {}
  ~CCounted() override {
    if (destroyed) *destroyed = true;
  }
  bool* destroyed;
};

// Records the creator calls as "unused" / "usedAgain".
struct CRecordingCreator : CRefCounterCreator {
  void onUnused(CRefCounter* object) override {
    EXPECT_EQ(object, expected);
    calls.push_back("unused");
  }
  void onUsedAgain(CRefCounter* object) override {
    EXPECT_EQ(object, expected);
    calls.push_back("usedAgain");
  }
  CRefCounter* expected = nullptr;
  std::vector<std::string> calls;
};

struct TTransition {
  bool add;  // addRef, else release
  int countAfter;
  const char* withCreator;  // the creator call made, "" for none
};

// Walks one object up to 3 and back to 0, through 2 -> 1 -> 2 twice.
const TTransition kTransitions[] = {
    {true, 1, ""},        {true, 2, "usedAgain"}, {true, 3, ""},        {false, 2, ""},
    {false, 1, "unused"}, {true, 2, "usedAgain"}, {false, 1, "unused"}, {false, 0, ""},
};

void runTransitions(bool withCreator) {
  bool destroyed = false;
  CCounted* object = new CCounted(&destroyed);
  CRecordingCreator creator;
  creator.expected = object;
  if (withCreator) object->setCreator(&creator);
  EXPECT_EQ(object->getRefCount(), 0);
  for (size_t i = 0; i < std::size(kTransitions); ++i) {
    const TTransition& t = kTransitions[i];
    SCOPED_TRACE("step " + std::to_string(i));
    creator.calls.clear();
    if (t.add)
      object->addRef();
    else
      object->release();
    if (t.countAfter == 0) {
      EXPECT_TRUE(destroyed);
    } else {
      EXPECT_FALSE(destroyed);
      EXPECT_EQ(object->getRefCount(), t.countAfter);
    }
    std::vector<std::string> expected;
    if (withCreator && *t.withCreator) expected.push_back(t.withCreator);
    EXPECT_EQ(creator.calls, expected);
  }
}

TEST(RefCounterTest, TransitionsWithCreator) { runTransitions(true); }
TEST(RefCounterTest, TransitionsWithoutCreatorOnlyDestroy) { runTransitions(false); }

TEST(RefCounterTest, CopyStartsUnreferenced) {
  CSmartPtr<CCounted> a = new CCounted;
  CCounted copy(*a);
  EXPECT_EQ(copy.getRefCount(), 0);
  EXPECT_EQ(a->getRefCount(), 1);
}

TEST(SmartPtrTest, HoldsOneReference) {
  bool destroyed = false;
  CCounted* raw = new CCounted(&destroyed);
  {
    CSmartPtr<CCounted> a(raw);
    EXPECT_EQ(raw->getRefCount(), 1);
    CSmartPtr<CCounted> b(a);
    EXPECT_EQ(raw->getRefCount(), 2);
    a = raw;  // the pointer it already holds
    EXPECT_EQ(raw->getRefCount(), 2);
    a = a;
    EXPECT_EQ(raw->getRefCount(), 2);
    CSmartPtr<CCounted> c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(raw->getRefCount(), 2);
    c.reset();
    EXPECT_FALSE(c);
    EXPECT_EQ(raw->getRefCount(), 1);
    EXPECT_TRUE(a);
    EXPECT_TRUE(a == raw);
    EXPECT_EQ(a.get(), raw);
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

TEST(SmartPtrTest, AssignmentReleasesOldAndTakesNew) {
  bool firstGone = false, secondGone = false;
  CSmartPtr<CCounted> p = new CCounted(&firstGone);
  CCounted* second = new CCounted(&secondGone);
  p = second;
  EXPECT_TRUE(firstGone);
  EXPECT_EQ(second->getRefCount(), 1);
  CSmartPtr<CCounted> q;
  q = std::move(p);
  EXPECT_FALSE(p);
  EXPECT_EQ(second->getRefCount(), 1);
  q = nullptr;
  EXPECT_TRUE(secondGone);
}

// An object that owns the only reference to another.
struct CParent : CRefCounter {
  CSmartPtr<CCounted> child;
};

TEST(SmartPtrTest, AssigningAnObjectOwnedByTheOldPointee) {
  bool childGone = false;
  CSmartPtr<CParent> parent = new CParent;
  parent->child = new CCounted(&childGone);
  CSmartPtr<CCounted> p = new CCounted;
  CSmartPtr<CRefCounter> holder = parent;  // converted to a base pointer
  parent.reset();
  // The parent dies in this assignment; its child must survive it.
  holder = static_cast<CParent*>(holder.get())->child.get();
  EXPECT_FALSE(childGone);
  EXPECT_EQ(holder->getRefCount(), 1);
  holder.reset();
  EXPECT_TRUE(childGone);
}

// The counted base at a non-zero offset inside the object.
struct CPadding {
  virtual ~CPadding() = default;
  double pad[3] = {1, 2, 3};
};
struct CMulti : CPadding, CCounted {
  using CCounted::CCounted;
};

TEST(SmartPtrTest, CountedBaseAtAnyPosition) {
  bool destroyed = false;
  CMulti* raw = new CMulti(&destroyed);
  ASSERT_NE(static_cast<void*>(static_cast<CRefCounter*>(raw)), static_cast<void*>(raw));
  {
    CSmartPtr<CMulti> a = raw;
    CSmartPtr<CCounted> b = a;
    EXPECT_EQ(b.get(), static_cast<CCounted*>(raw));
    EXPECT_EQ(raw->getRefCount(), 2);
    a.reset();
    EXPECT_EQ(raw->pad[2], 3.0);
    EXPECT_EQ(raw->getRefCount(), 1);
  }
  EXPECT_TRUE(destroyed);
}

TEST(RefCounterDeathTest, DestroyingAReferencedObjectLogsAndAborts) {
  EXPECT_DEATH(
      {
        CCounted* object = new CCounted;
        object->addRef();
        delete object;
      },
      "destroyed with reference count 1");
}

}  // namespace
