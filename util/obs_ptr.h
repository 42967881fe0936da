// Observer pointers: links that do not keep their target alive and read null
// once it is destroyed. The target makes a small counted proxy on first use;
// every observer holds a counted reference to that proxy, and the target
// clears the proxy's link when it dies.
#pragma once

#include <cstddef>

#include "util/ref_counter.h"

namespace Util {

class CObsPtrProxy;

// Base of objects that observer pointers may watch. It holds no counted
// reference to its proxy; observers are not notified when it dies, they just
// read null from then on.
class CObsPtrTarget {
 public:
  CObsPtrTarget() = default;
  // A copy is a new object: nobody observes it yet.
  CObsPtrTarget(const CObsPtrTarget&) {}
  CObsPtrTarget& operator=(const CObsPtrTarget&) { return *this; }
  virtual ~CObsPtrTarget();

  // Null for a null target; else the target's proxy, made on first use.
  static CObsPtrProxy* getProxy(CObsPtrTarget* target);

 protected:
  // Observers read null from now on, before the object's own destructor has
  // run: one that must not be reached through them while it is destroyed
  // calls it first. Later observers get a new proxy.
  void detachObservers();

 private:
  friend class CObsPtrProxy;
  CObsPtrProxy* m_proxy = nullptr;
};

// The shared link between a target and its observers; lives while at least
// one observer refers to it. Its target reads null once the target is gone.
class CObsPtrProxy : public CRefCounter {
 public:
  explicit CObsPtrProxy(CObsPtrTarget* target) : m_target(target) {}
  ~CObsPtrProxy() override;

  CObsPtrTarget* getTarget() const { return m_target; }

 private:
  friend class CObsPtrTarget;
  CObsPtrTarget* m_target;
};

// Observer pointer to T, a class derived from CObsPtrTarget (at any position
// inside T). Reads null once the target is destroyed; an observer of null
// holds no proxy.
template <class T>
class CObsPtr {
 public:
  CObsPtr() = default;
  CObsPtr(std::nullptr_t) {}
  CObsPtr(T* p) : m_proxy(proxyOf(p)) {}

  CObsPtr& operator=(T* p) {
    m_proxy = proxyOf(p);
    return *this;
  }

  // Releases the proxy; the pointer reads null.
  void reset() { m_proxy.reset(); }

  T* get() const {
    CObsPtrTarget* target = m_proxy ? m_proxy->getTarget() : nullptr;
    return target ? static_cast<T*>(target) : nullptr;
  }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }

  // The proxy held (null when the observer was assigned null).
  CObsPtrProxy* getProxy() const { return m_proxy.get(); }

  friend bool operator==(const CObsPtr& a, const CObsPtr& b) { return a.get() == b.get(); }
  friend bool operator!=(const CObsPtr& a, const CObsPtr& b) { return a.get() != b.get(); }
  friend bool operator==(const CObsPtr& a, const T* b) { return a.get() == b; }
  friend bool operator!=(const CObsPtr& a, const T* b) { return a.get() != b; }

 private:
  static CObsPtrProxy* proxyOf(T* p) { return CObsPtrTarget::getProxy(p); }

  CSmartPtr<CObsPtrProxy> m_proxy;
};

}  // namespace Util
