# glslang's HLSL front end, built from Debian's source package (the version in
# hlsl/front_end/version, fetched into deps/ by scripts/setup.sh) with the project's patches
# (hlsl/front_end/patches/*.patch, applied in the order of their names after Debian's own).
# Only the libraries the HLSL layer links are built; the SPIR-V optimiser it links is the project's
# build of SPIRV-Tools (cmake/Optimiser.cmake). A changed patch configures again and rebuilds what
# it touches.
set(MORVANE_FRONT_END_DIR ${CMAKE_SOURCE_DIR}/hlsl/front_end)
file(STRINGS ${MORVANE_FRONT_END_DIR}/version MORVANE_GLSLANG_VERSION LIMIT_COUNT 1)
set(MORVANE_GLSLANG_DSC ${CMAKE_SOURCE_DIR}/deps/glslang_${MORVANE_GLSLANG_VERSION}.dsc)
file(GLOB MORVANE_FRONT_END_PATCHES CONFIGURE_DEPENDS ${MORVANE_FRONT_END_DIR}/patches/*.patch)
list(SORT MORVANE_FRONT_END_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${MORVANE_FRONT_END_PATCHES} ${MORVANE_FRONT_END_DIR}/unpack.sh ${MORVANE_FRONT_END_DIR}/version
  ${MORVANE_GLSLANG_DSC})
set(MORVANE_GLSLANG_SOURCE ${CMAKE_BINARY_DIR}/glslang/src)
execute_process(
  COMMAND bash ${MORVANE_FRONT_END_DIR}/unpack.sh ${MORVANE_GLSLANG_DSC} ${MORVANE_GLSLANG_SOURCE}
          ${MORVANE_FRONT_END_PATCHES}
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "glslang's source could not be unpacked and patched (run scripts/setup.sh)")
endif()

# The front end's own switches: static libraries, no install, no tests, no tools built by
# default (the folder is excluded from `all`: only what the layer links is built).
set(BUILD_SHARED_LIBS OFF)
set(SKIP_GLSLANG_INSTALL ON)
set(ENABLE_CTEST OFF)
set(ENABLE_SPVREMAPPER OFF)
set(ENABLE_HLSL ON)
set(ENABLE_PCH OFF)
set(BUILD_EXTERNAL OFF)
add_subdirectory(${MORVANE_GLSLANG_SOURCE} ${CMAKE_BINARY_DIR}/glslang/build EXCLUDE_FROM_ALL)
# Third-party code: its warnings are not the project's to act on. Its assertions stay off in every
# build, as in Debian's release build of it, so that a checked build of the project runs the
# front end that the program runs (its sanitizers still check it). Its debug information is line
# tables only (-g1): a crash or sanitizer report inside it still names file and line, and the
# front end, linked into every program of the build, does not multiply full debug information
# over them (gigabytes in all).
foreach(target glslang MachineIndependent GenericCodeGen OSDependent OGLCompiler SPIRV HLSL
               glslang-default-resource-limits)
  target_compile_options(${target} PRIVATE -w -g1)
  target_compile_definitions(${target} PRIVATE NDEBUG)
endforeach()
