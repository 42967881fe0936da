// Scope guards for the driver's frame around a script function's work: the
// frame is left as the function found it whatever happens in between, since
// scripts may catch the error (pcall) and go on drawing.
#pragma once

#include <exception>

#include "driver3d/driver.h"

// Calls enter now and leave on leaving the scope; while an exception unwinds,
// an error of leave is dropped (the first error is the one reported).
template <void (Driver3D::IDriver::*Enter)(), void (Driver3D::IDriver::*Leave)()>
class CFrameBracket {
 public:
  explicit CFrameBracket(Driver3D::IDriver& driver) : m_driver(driver) { (m_driver.*Enter)(); }
  ~CFrameBracket() noexcept(false) {
    if (std::uncaught_exceptions() == m_uncaught) {
      (m_driver.*Leave)();
      return;
    }
    try {
      (m_driver.*Leave)();
    } catch (...) {
    }
  }
  CFrameBracket(const CFrameBracket&) = delete;
  CFrameBracket& operator=(const CFrameBracket&) = delete;

 private:
  Driver3D::IDriver& m_driver;
  int m_uncaught = std::uncaught_exceptions();
};

// Closes the open frame now and opens it again on leaving (setRT,
// bloomFilter: they work between frames).
using CFrameReopen = CFrameBracket<&Driver3D::IDriver::endScene, &Driver3D::IDriver::beginScene>;
// Opens a frame now and closes it on leaving (preDrawScene: a frame of its
// own before the show).
using CFrameScope = CFrameBracket<&Driver3D::IDriver::beginScene, &Driver3D::IDriver::endScene>;
