// The backend library's two exports, resolved by the program through their
// decorated names (see plenorix_releasedebug.spec).
#include "backend_dx9/plenorix.h"

#include <memory>

extern "C" {

// Builds the driver and its Direct3D object; exceptions reach the program.
Driver3D::IDriver* createDX9DriverImpl() {
  Driver3D::CPlenorix* driver = new Driver3D::CPlenorix;
  try {
    driver->createDirect3D();
  } catch (...) {
    delete driver;
    throw;
  }
  return driver;
}

// Closes the driver, releases Direct3D and deletes it; a failure of close
// reaches the caller after the driver is gone.
void deleteDX9DriverImpl(Driver3D::IDriver* driver) {
  if (!driver) return;
  std::unique_ptr<Driver3D::CPlenorix> plenorix(static_cast<Driver3D::CPlenorix*>(driver));
  plenorix->close();
  plenorix->releaseDirect3D();
}
}
