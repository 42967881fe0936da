// Intrusive reference counting: the base of every shared object, the hook
// through which a resource manager learns that an object it holds has lost or
// regained its outside users, and the counting smart pointer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Util {

class CRefCounter;

// Told by CRefCounter about the objects whose creator it is. The creator keeps
// one reference of its own to each of them.
class CRefCounterCreator {
 public:
  // The count of object has just fallen from 2 to 1: only the creator's own
  // reference is left.
  virtual void onUnused(CRefCounter* object) = 0;
  // The count of object has just risen from 1 to 2: it is in outside use again.
  virtual void onUsedAgain(CRefCounter* object) = 0;

 protected:
  ~CRefCounterCreator() = default;
};

// Base with an intrusive reference count, 0 after construction. The release
// that takes the count from 1 to 0 deletes the object through its virtual
// destructor. Destroying an object whose count is not 0 is a programming error:
// it is logged and the program aborts.
class CRefCounter {
 public:
  CRefCounter() = default;
  // A copy is a new object: it starts unreferenced and without creator.
  CRefCounter(const CRefCounter&) {}
  CRefCounter& operator=(const CRefCounter&) { return *this; }
  virtual ~CRefCounter();

  void addRef() {
    if (++m_refCount == 2 && m_creator) m_creator->onUsedAgain(this);
  }
  void release() {
    const int32_t count = --m_refCount;
    if (count == 0)
      delete this;
    else if (count == 1 && m_creator)
      m_creator->onUnused(this);
  }

  int32_t getRefCount() const { return m_refCount; }
  CRefCounterCreator* getCreator() const { return m_creator; }
  // Set only by a resource manager for the objects it holds.
  void setCreator(CRefCounterCreator* creator) { m_creator = creator; }

 private:
  int32_t m_refCount = 0;
  CRefCounterCreator* m_creator = nullptr;
};

// Counting smart pointer over T, a class derived from CRefCounter (at any
// position: every operation goes through T's CRefCounter part). Owns one
// counted reference to its pointee; null by default.
template <class T>
class CSmartPtr {
 public:
  CSmartPtr() = default;
  CSmartPtr(std::nullptr_t) {}
  CSmartPtr(T* p) : m_ptr(p) { acquire(p); }
  CSmartPtr(const CSmartPtr& other) : m_ptr(other.m_ptr) { acquire(m_ptr); }
  CSmartPtr(CSmartPtr&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
  template <class U>
  CSmartPtr(const CSmartPtr<U>& other) : m_ptr(other.get()) {
    acquire(m_ptr);
  }
  ~CSmartPtr() { drop(m_ptr); }

  // Assigning the held pointer changes nothing. Otherwise the new pointee
  // gets its reference before the old one is released, so that releasing the
  // old object can never destroy the new one (it may own it, or a creator may
  // evict it in onUnused).
  CSmartPtr& operator=(T* p) {
    if (p != m_ptr) {
      acquire(p);
      T* old = m_ptr;
      m_ptr = p;
      drop(old);
    }
    return *this;
  }
  CSmartPtr& operator=(const CSmartPtr& other) { return *this = other.m_ptr; }
  CSmartPtr& operator=(CSmartPtr&& other) noexcept {
    if (this != &other) {
      T* old = m_ptr;
      m_ptr = other.m_ptr;
      other.m_ptr = nullptr;
      drop(old);
    }
    return *this;
  }
  template <class U>
  CSmartPtr& operator=(const CSmartPtr<U>& other) {
    return *this = other.get();
  }

  void reset() { *this = nullptr; }

  T* get() const { return m_ptr; }
  T* operator->() const { return m_ptr; }
  T& operator*() const { return *m_ptr; }
  explicit operator bool() const { return m_ptr != nullptr; }

  friend bool operator==(const CSmartPtr& a, const CSmartPtr& b) { return a.m_ptr == b.m_ptr; }
  friend bool operator!=(const CSmartPtr& a, const CSmartPtr& b) { return a.m_ptr != b.m_ptr; }
  friend bool operator==(const CSmartPtr& a, const T* b) { return a.m_ptr == b; }
  friend bool operator!=(const CSmartPtr& a, const T* b) { return a.m_ptr != b; }
  friend bool operator==(const T* a, const CSmartPtr& b) { return a == b.m_ptr; }
  friend bool operator!=(const T* a, const CSmartPtr& b) { return a != b.m_ptr; }
  friend bool operator<(const CSmartPtr& a, const CSmartPtr& b) { return a.m_ptr < b.m_ptr; }

 private:
  static void acquire(T* p) {
    if (p) static_cast<CRefCounter*>(p)->addRef();
  }
  static void drop(T* p) {
    if (p) static_cast<CRefCounter*>(p)->release();
  }

  T* m_ptr = nullptr;
};

}  // namespace Util
