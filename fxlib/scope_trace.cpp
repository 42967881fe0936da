#include "fxlib/scope_trace.h"

#include "util/log.h"

namespace FXLIB {

int CPSScopeTrace::s_depth = 0;
int CPSScopeTrace::s_maxDepth = 0;
std::string CPSScopeTrace::s_context;

CPSScopeTrace::CPSScopeTrace(const char* name) : m_name(name) {
  ++s_depth;
  if (s_depth <= s_maxDepth)
    Util::log("Entering %s in %s", (std::string(s_depth - 1, ' ') + name).c_str(), s_context.c_str());
}

CPSScopeTrace::~CPSScopeTrace() {
  if (s_depth <= s_maxDepth) Util::log("Leaving %s in %s", m_name, s_context.c_str());
  --s_depth;
}

}  // namespace FXLIB
