// The registry of built-in self tests: test functions register themselves
// from static initialisers, and the scene viewer runs them all when its run
// starts. A test reports a problem only by throwing.
#pragma once

#include <string>
#include <vector>

namespace Util {

struct CUnitTest {
  std::string name;
  std::string sourceFile;
  void (*function)();
};

// The process-wide registry, made on first use so that registrations from
// static initialisers of any source file work whatever their order.
std::vector<CUnitTest>& getUnitTests();

// Appends a test to the registry (for static initialisers).
struct CUnitTestRegistration {
  CUnitTestRegistration(const char* name, const char* sourceFile, void (*function)());
};

// Logs "Beginning unit testing" and "======================", then for each
// test in registration order "Testing <name> in <source file>" and runs it,
// then "Unit testing end". Exceptions of a test are not caught.
void runUnitTests();

}  // namespace Util

// Defines and registers a test function: MORVANE_UNIT_TEST(Name, "source") { ... }
#define MORVANE_UNIT_TEST(name, sourceFile)                                                                 \
  static void unitTest_##name();                                                                            \
  static const Util::CUnitTestRegistration unitTestRegistration_##name(#name, sourceFile, unitTest_##name); \
  static void unitTest_##name()
