#include "app/device_fence.h"

#include <thread>

#include "util/timer.h"

namespace {

double nowSeconds() {
  return static_cast<double>(Util::getPerfCounter()) / static_cast<double>(Util::getPerfFrequency());
}

}  // namespace

CDeviceFence::CDeviceFence(Driver3D::IDriver& driver) : m_driver(driver), m_query(driver.createOcclusionQuery()) {}

CDeviceFence::~CDeviceFence() {
  if (m_query) m_driver.deleteOcclusionQuery(m_query);
}

void CDeviceFence::mark() {
  if (!m_query) return;
  m_query->begin();
  m_query->end();
  m_marked = true;
}

void CDeviceFence::wait(double limitSeconds) {
  if (!m_marked) return;
  m_marked = false;
  const double deadline = nowSeconds() + limitSeconds;
  // The device's work may run on this machine's other cores: the wait gives
  // them its time slice rather than spinning.
  while (m_query->getStatus() == Driver3D::IOcclusionQuery::kNotReady && nowSeconds() < deadline)
    std::this_thread::yield();
}
