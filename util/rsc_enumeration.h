// The resources a CRscManager has in outside use, walked in key order.
#pragma once

#include <string>
#include <vector>

#include "util/enumeration.h"
#include "util/rsc_manager.h"

namespace Util {

// Walks a snapshot of the manager's live table taken when the walk starts,
// each resource held by a counted reference, so that whatever a caller does
// with one resource (releasing it, adding others) neither frees a resource
// still to come nor invalidates the walk. Resources added during the walk are
// not visited.
template <class T>
class CRscLiveEnumeration final : public CAbstractEnumeration<T> {
 public:
  explicit CRscLiveEnumeration(const CRscManager<T>& manager) {
    m_items.reserve(manager.getLiveMap().size());
    for (const auto& entry : manager.getLiveMap()) m_items.push_back(entry.second);
  }

  bool hasNext() override { return m_next < m_items.size(); }
  T* next() override { return m_items[m_next++].get(); }

 private:
  std::vector<CSmartPtr<T>> m_items;
  size_t m_next = 0;
};

}  // namespace Util
