// A diagnostic trace of nested named scopes: entering logs "Entering NAME in
// CONTEXT" (NAME indented by one space per enclosing level) and leaving logs
// "Leaving NAME in CONTEXT", both only while the nesting depth does not
// exceed the configured maximum (0 by default: silent). Process-wide,
// main thread only.
#pragma once

#include <string>

namespace FXLIB {

class CPSScopeTrace {
 public:
  explicit CPSScopeTrace(const char* name);
  ~CPSScopeTrace();
  CPSScopeTrace(const CPSScopeTrace&) = delete;
  CPSScopeTrace& operator=(const CPSScopeTrace&) = delete;

  static void setMaxDepth(int depth) { s_maxDepth = depth; }
  static void setContextName(const std::string& name) { s_context = name; }
  static int getDepth() { return s_depth; }

 private:
  const char* m_name;
  static int s_depth;
  static int s_maxDepth;
  static std::string s_context;
};

}  // namespace FXLIB
