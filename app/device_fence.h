// A point in the device's command stream that the program can wait for: an
// occlusion query ended behind the commands sent so far. The frame loop keeps
// the device at most one frame behind with it, and the start-up waits for the
// first frame's deferred work.
#pragma once

#include "driver3d/driver.h"

class CDeviceFence {
 public:
  // Without a query from the driver every wait returns at once.
  explicit CDeviceFence(Driver3D::IDriver& driver);
  ~CDeviceFence();
  CDeviceFence(const CDeviceFence&) = delete;
  CDeviceFence& operator=(const CDeviceFence&) = delete;

  // Marks the commands sent so far.
  void mark();
  // Waits until the device has carried out the commands before the last mark,
  // at most limitSeconds; returns at once when nothing is marked.
  void wait(double limitSeconds);

 private:
  Driver3D::IDriver& m_driver;
  Driver3D::IOcclusionQuery* m_query;
  bool m_marked = false;
};
