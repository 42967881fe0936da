# The Direct3D 9 device of the Wine tests draws through Mesa's software rasteriser. Its driver is
# built from Debian's source package (the version in tests/mesa/version, fetched into deps/ by
# scripts/setup.sh) with the project's patches (tests/mesa/patches/*.patch, after Debian's own), by
# tests/mesa/build.sh into build/mesa/dri/, which tests/wine_run.sh gives to GL. Every Wine test
# depends on it (cmake/Winelib.cmake); its first build takes about 9 min at -j 3.
file(STRINGS ${CMAKE_SOURCE_DIR}/tests/mesa/version MORVANE_MESA_VERSION LIMIT_COUNT 1)
set(MORVANE_MESA_DSC ${CMAKE_SOURCE_DIR}/deps/mesa_${MORVANE_MESA_VERSION}.dsc)
file(GLOB MORVANE_MESA_PATCHES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/mesa/patches/*.patch)
list(SORT MORVANE_MESA_PATCHES)
set(MORVANE_MESA_DRIVER ${CMAKE_BINARY_DIR}/mesa/dri/swrast_dri.so)
add_custom_command(OUTPUT ${MORVANE_MESA_DRIVER}
  COMMAND bash ${CMAKE_SOURCE_DIR}/tests/mesa/build.sh ${MORVANE_MESA_DSC} ${CMAKE_BINARY_DIR}/mesa/src
          ${CMAKE_BINARY_DIR}/mesa/build ${CMAKE_BINARY_DIR}/mesa/dri ${MORVANE_MESA_PATCHES}
  DEPENDS ${MORVANE_MESA_PATCHES} ${CMAKE_SOURCE_DIR}/tests/mesa/build.sh ${CMAKE_SOURCE_DIR}/tests/mesa/version
          ${CMAKE_SOURCE_DIR}/hlsl/front_end/unpack.sh
  USES_TERMINAL
  COMMENT "Building Mesa's software rasteriser with the project's patches")
add_custom_target(mesa_driver ALL DEPENDS ${MORVANE_MESA_DRIVER})
