#include "util/obs_ptr.h"

namespace Util {

CObsPtrTarget::~CObsPtrTarget() {
  if (m_proxy) m_proxy->m_target = nullptr;
}

void CObsPtrTarget::detachObservers() {
  if (!m_proxy) return;
  m_proxy->m_target = nullptr;
  m_proxy = nullptr;
}

CObsPtrProxy* CObsPtrTarget::getProxy(CObsPtrTarget* target) {
  if (!target) return nullptr;
  if (!target->m_proxy) target->m_proxy = new CObsPtrProxy(target);
  return target->m_proxy;
}

CObsPtrProxy::~CObsPtrProxy() {
  if (m_target) m_target->m_proxy = nullptr;
}

}  // namespace Util
