// Named, reference-counted resources shared through a manager: a resource in
// outside use sits in the live table; when its last outside user lets go it is
// kept in a least-recently-used cache bounded by a budget, or dies; taking it
// again moves it back to the live table. The manager learns of these moves
// through the creator hook of CRefCounter, so users hold plain smart pointers.
#pragma once

#include <cstdint>
#include <iterator>
#include <list>
#include <map>
#include <string>
#include <utility>

#include "util/ref_counter.h"

namespace Util {

// A resource a CRscManager can hold: a name, a weight against the budget and
// whether it may be cached at all.
template <class Key>
class CRsc : public CRefCounter {
 public:
  virtual const Key& getRscKey() const = 0;
  virtual uint32_t getRscSize() const { return 1; }
  virtual bool isRscCacheable() const { return true; }
};

// Manager of resources of class T (derived from CRsc<std::string>). The
// manager keeps one reference to each resource it holds, in the live table or
// in the cache. It is itself reference counted.
template <class T>
class CRscManager : public CRefCounterCreator, public CRefCounter {
 public:
  typedef std::list<T*> TLRUList;
  typedef std::map<std::string, CSmartPtr<T>> TLiveMap;

  CRscManager() = default;
  CRscManager(const CRscManager&) = delete;
  CRscManager& operator=(const CRscManager&) = delete;

  // Live resources lose their creator first, so that holders who release them
  // later never call into the dead manager; cached resources die with the
  // cache; live ones survive while held elsewhere.
  ~CRscManager() override {
    for (auto& entry : m_live) entry.second->setCreator(nullptr);
    for (auto& entry : m_cache) entry.second.rsc->setCreator(nullptr);
    m_cache.clear();
    m_lru.clear();
    m_live.clear();
  }

  // Puts rsc into the live table under its key and makes the manager its creator.
  void addRsc(T* rsc) {
    rsc->setCreator(this);
    m_live[rsc->getRscKey()] = rsc;
  }

  // The resource named key, live first, then cached; null when neither. A new
  // counted reference to a cached resource moves it back to the live table.
  T* findRsc(const std::string& key) const {
    auto live = m_live.find(key);
    if (live != m_live.end()) return live->second.get();
    auto cached = m_cache.find(key);
    return cached != m_cache.end() ? cached->second.rsc.get() : nullptr;
  }

  // Lowering the budget evicts the oldest cached resources until the rest fits.
  void setBudget(uint32_t budget) {
    if (budget < m_budget) evictUntil(budget);
    m_budget = budget;
  }
  uint32_t getBudget() const { return m_budget; }
  uint32_t getCachedSize() const { return m_cachedSize; }

  bool isLive(const std::string& key) const { return m_live.count(key) != 0; }
  bool isCached(const std::string& key) const { return m_cache.count(key) != 0; }
  size_t getLiveCount() const { return m_live.size(); }
  // The resources in outside use, in key order.
  const TLiveMap& getLiveMap() const { return m_live; }
  // The cached resources, least recently used first.
  const TLRUList& getLRUList() const { return m_lru; }

  // Only the manager's reference is left: cache the resource when it is
  // cacheable and fits the budget (evicting the oldest), else let it die.
  void onUnused(CRefCounter* object) override {
    T* rsc = toRsc(object);
    auto live = m_live.find(rsc->getRscKey());
    if (live == m_live.end() || live->second.get() != rsc) return;  // not ours
    const uint32_t size = rsc->getRscSize();
    if (rsc->isRscCacheable() && size <= m_budget) {
      evictUntil(m_budget - size);
      cache(rsc);
    } else {
      // The table entry goes before the last reference does, so the dying
      // resource finds the tables consistent.
      CSmartPtr<T> last = std::move(live->second);
      m_live.erase(live);
    }
  }

  // A cached resource is in outside use again: back to the live table.
  void onUsedAgain(CRefCounter* object) override {
    T* rsc = toRsc(object);
    auto cached = m_cache.find(rsc->getRscKey());
    if (cached == m_cache.end() || cached->second.rsc.get() != rsc) return;
    m_live[cached->first] = rsc;
    uncache(cached);
  }

 private:
  struct TCacheEntry {
    CSmartPtr<T> rsc;
    typename TLRUList::iterator lruPos;
  };
  typedef std::map<std::string, TCacheEntry> TCache;

  static T* toRsc(CRefCounter* object) { return static_cast<T*>(static_cast<CRsc<std::string>*>(object)); }

  // Evicts the oldest cached resources while the cached size exceeds limit.
  void evictUntil(uint32_t limit) {
    while (m_cachedSize > limit && !m_lru.empty()) uncache(m_cache.find(m_lru.front()->getRscKey()));
  }

  // Moves a live resource, whose only reference is the manager's, to the
  // cache. The creator is cleared meanwhile so the count changes do not call back.
  void cache(T* rsc) {
    rsc->setCreator(nullptr);
    const std::string& key = rsc->getRscKey();
    m_lru.push_back(rsc);
    m_cache[key] = TCacheEntry{CSmartPtr<T>(rsc), std::prev(m_lru.end())};
    m_cachedSize += rsc->getRscSize();
    m_live.erase(key);
    rsc->setCreator(this);
  }

  // Removes a cache entry. The tables are consistent before the cache's
  // reference goes, because a dying resource may release others of this manager.
  void uncache(typename TCache::iterator entry) {
    CSmartPtr<T> rsc = std::move(entry->second.rsc);
    m_cachedSize -= rsc->getRscSize();
    m_lru.erase(entry->second.lruPos);
    m_cache.erase(entry);
  }

  TLiveMap m_live;
  TLRUList m_lru;
  TCache m_cache;
  uint32_t m_cachedSize = 0;
  uint32_t m_budget = 0;
};

}  // namespace Util
