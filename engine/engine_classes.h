// Registration of the engine's stored classes with the class registry.
#pragma once

#include <vector>

#include "util/class_registry.h"

namespace Engine {

struct TEngineClass {
  const char* name;
  Util::TClassCreator create;
};

// The engine classes in registration order.
const std::vector<TEngineClass>& getEngineClasses();

// Registers every engine class once per process; later calls return at once.
void registerEngineClasses();

}  // namespace Engine
