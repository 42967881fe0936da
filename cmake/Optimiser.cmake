# SPIRV-Tools' optimiser, built from Debian's source package (the version in
# hlsl/optimiser/version, fetched into deps/ by scripts/setup.sh) with the project's patches
# (hlsl/optimiser/patches/*.patch, applied in the order of their names after Debian's own), against
# the system's spirv-headers as Debian builds it. Only the static libraries the HLSL layer and the
# front end link are built; their target names (SPIRV-Tools-opt, SPIRV-Tools, SPIRV-Tools-link) are
# the names the front end links from pkg-config, so every program holds this one SPIRV-Tools.
set(MORVANE_OPTIMISER_DIR ${CMAKE_SOURCE_DIR}/hlsl/optimiser)
file(STRINGS ${MORVANE_OPTIMISER_DIR}/version MORVANE_SPIRV_TOOLS_VERSION LIMIT_COUNT 1)
set(MORVANE_SPIRV_TOOLS_DSC ${CMAKE_SOURCE_DIR}/deps/spirv-tools_${MORVANE_SPIRV_TOOLS_VERSION}.dsc)
file(GLOB MORVANE_OPTIMISER_PATCHES CONFIGURE_DEPENDS ${MORVANE_OPTIMISER_DIR}/patches/*.patch)
list(SORT MORVANE_OPTIMISER_PATCHES)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${MORVANE_OPTIMISER_PATCHES} ${MORVANE_OPTIMISER_DIR}/version ${MORVANE_SPIRV_TOOLS_DSC})
set(MORVANE_SPIRV_TOOLS_SOURCE ${CMAKE_BINARY_DIR}/spirv-tools/src)
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/hlsl/front_end/unpack.sh ${MORVANE_SPIRV_TOOLS_DSC}
          ${MORVANE_SPIRV_TOOLS_SOURCE} ${MORVANE_OPTIMISER_PATCHES}
  RESULT_VARIABLE unpacked)
if(NOT unpacked EQUAL 0)
  message(FATAL_ERROR "spirv-tools' source could not be unpacked and patched (run scripts/setup.sh)")
endif()

# Debian's switches for its build (debian/rules) and the project's: static libraries, no install,
# no tools or tests (the folder is excluded from `all`: only what is linked is built).
set(SPIRV-Headers_SOURCE_DIR /usr)
set(SPIRV_TOOLS_BUILD_STATIC ON)
set(SPIRV_TOOLS_LIBRARY_TYPE STATIC)
set(SKIP_SPIRV_TOOLS_INSTALL ON)
set(SPIRV_SKIP_EXECUTABLES ON)
set(SPIRV_SKIP_TESTS ON)
set(SPIRV_WERROR OFF)
# Its Debug builds would compare every analysis after every pass (for assertions that are off):
# a checked build runs the optimiser that the program runs.
set(SPIRV_CHECK_CONTEXT OFF)
add_subdirectory(${MORVANE_SPIRV_TOOLS_SOURCE} ${CMAKE_BINARY_DIR}/spirv-tools/build EXCLUDE_FROM_ALL)
# Third-party code, built as the front end is (cmake/FrontEnd.cmake): no warnings, no assertions
# (as in Debian's release build), line tables only; the sanitizers of a checked build still apply.
foreach(target SPIRV-Tools-static SPIRV-Tools-opt SPIRV-Tools-link)
  target_compile_options(${target} PRIVATE -w -g1)
  target_compile_definitions(${target} PRIVATE NDEBUG)
endforeach()
