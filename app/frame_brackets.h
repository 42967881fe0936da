// Scope guards for the driver's frame around a script function's work: the
// frame is left as the function found it whatever happens in between, since
// scripts may catch the error (pcall) and go on drawing.
#pragma once

#include <exception>

#include "driver3d/driver.h"

// Closes the open frame now and opens it again on leaving (setRT,
// bloomFilter: they work between frames).
class CFrameReopen {
 public:
  explicit CFrameReopen(Driver3D::IDriver& driver) : m_driver(driver) { m_driver.endScene(); }
  ~CFrameReopen() noexcept(false) {
    if (std::uncaught_exceptions() == m_uncaught) {
      m_driver.beginScene();
      return;
    }
    try {
      m_driver.beginScene();
    } catch (...) {  // the first error is the one reported
    }
  }
  CFrameReopen(const CFrameReopen&) = delete;
  CFrameReopen& operator=(const CFrameReopen&) = delete;

 private:
  Driver3D::IDriver& m_driver;
  int m_uncaught = std::uncaught_exceptions();
};

// Opens a frame now and closes it on leaving (preDrawScene: a frame of its
// own before the show).
class CFrameScope {
 public:
  explicit CFrameScope(Driver3D::IDriver& driver) : m_driver(driver) { m_driver.beginScene(); }
  ~CFrameScope() noexcept(false) {
    if (std::uncaught_exceptions() == m_uncaught) {
      m_driver.endScene();
      return;
    }
    try {
      m_driver.endScene();
    } catch (...) {
    }
  }
  CFrameScope(const CFrameScope&) = delete;
  CFrameScope& operator=(const CFrameScope&) = delete;

 private:
  Driver3D::IDriver& m_driver;
  int m_uncaught = std::uncaught_exceptions();
};
