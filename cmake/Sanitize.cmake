# Checked builds of the native code.
#
# MORVANE_SANITIZE=address,undefined (any -fsanitize= list) builds every
# target with those sanitizers; every report ends the program with a failure
# (no recovery), so a report fails the test that ran into it.
# MORVANE_FUZZ=ON (clang only) adds libFuzzer's coverage instrumentation and
# builds the fuzz targets of fuzz/ as libFuzzer programs.
set(MORVANE_SANITIZE "" CACHE STRING "sanitizers for a checked build, e.g. address,undefined")
option(MORVANE_FUZZ "build the fuzz targets with libFuzzer (clang)" OFF)

if(MORVANE_SANITIZE)
  # Alignment reports stay recoverable so that the run-time suppressions of
  # scripts/sanitizers/ubsan.supp can pass over third-party code; the test
  # runs set halt_on_error, so any other alignment report still ends the run.
  add_compile_options(-fsanitize=${MORVANE_SANITIZE} -fno-sanitize-recover=all -fsanitize-recover=alignment
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${MORVANE_SANITIZE})
endif()
if(MORVANE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Called after every directory is added: settings of targets that hold
# third-party code the sanitizers cannot check.
function(morvane_sanitize_finish)
  # native_tests: every natively run test program (GoogleTest programs, fuzz
  # replays, and the data tools whose runs are tests), for builds that run the
  # native tests alone.
  set(native "")
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND dirs ${subdirs})
    list(FILTER targets INCLUDE REGEX "(_tests|_fuzz_replay)$|^(scenewriter|fxwrite)$")
    list(APPEND native ${targets})
  endwhile()
  add_custom_target(native_tests DEPENDS ${native})
  if(NOT MORVANE_SANITIZE AND NOT MORVANE_FUZZ)
    return()
  endif()
  # glslang is built without RTTI, so its classes have no type information
  # for the vptr check of the code that calls into it.
  if(TARGET hlsl_compiler)
    target_compile_options(hlsl_compiler PRIVATE -fno-sanitize=vptr)
  endif()
endfunction()
