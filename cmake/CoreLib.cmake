# Core world: plain C++17 static libraries tested natively.
#
# morvane_core_library(NAME DIR [DEPS libs...])
#   Builds every DIR/*.cpp except platform files (*_win32.cpp, *_posix.cpp)
#   into a static library NAME, and DIR/tests/*.cpp (when present) into the
#   GoogleTest program NAME_tests, registered with ctest under the label NAME.
#   Native tests link the POSIX platform layer.
function(morvane_core_library name)
  cmake_parse_arguments(C "" "DIR" "DEPS;TEST_DEPS" ${ARGN})
  if(NOT C_DIR)
    set(C_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${C_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(win32|posix)\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    set(scope PUBLIC)
  else()
    # Nothing compiled yet: a header-only stand-in with the same name.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${CMAKE_SOURCE_DIR})
  # Programs that read any stored form (the fuzz targets) link every core library.
  set_property(GLOBAL APPEND PROPERTY MORVANE_CORE_LIBRARIES ${name})
  if(C_DEPS)
    target_link_libraries(${name} ${scope} ${C_DEPS})
  endif()

  file(GLOB tsrcs CONFIGURE_DEPENDS ${C_DIR}/tests/*.cpp)
  list(FILTER tsrcs EXCLUDE REGEX "_(win32|wine)\\.cpp$")
  if(tsrcs)
    add_executable(${name}_tests ${tsrcs})
    # util comes again before its POSIX platform layer, which it calls.
    target_link_libraries(${name}_tests PRIVATE ${name} ${C_TEST_DEPS} util util_posix GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      MORVANE_TEST_DATA_DIR="${C_DIR}/tests/data"
      MORVANE_TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}/test_tmp")
    file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/test_tmp)
    add_test(NAME ${name}_tests COMMAND ${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/test_tmp)
    set_tests_properties(${name}_tests PROPERTIES LABELS ${name})
  endif()
endfunction()
