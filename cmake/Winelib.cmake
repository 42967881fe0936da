# Platform world: sources that include windows.h / d3d9.h / dinput.h are
# compiled through wineg++ (see cmake/winecxx) and linked into Winelib modules.

find_program(WINEGXX wineg++ REQUIRED)
find_program(WINE_BIN wine REQUIRED)
find_program(WINEBOOT wineboot REQUIRED)
find_program(WINESERVER wineserver PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine NO_DEFAULT_PATH)
if(NOT WINESERVER)
  find_program(WINESERVER wineserver REQUIRED)
endif()
find_program(XVFB Xvfb REQUIRED)

set(MORVANE_WINECXX ${CMAKE_SOURCE_DIR}/cmake/winecxx)

# The stack a Winelib program's threads get (the main thread, and every thread started with the
# default size): the size Lua assumes (its limit of 200 nested C calls is made for a native main
# thread's 8 MB; a level through the string library takes 9 KB), twice over, so that a script's
# recursion ends in Lua's own "C stack overflow" error. The size goes into the program's header
# (SizeOfStackReserve) through a module definition; Wine reserves it (and commits it, which
# costs no memory until a page is touched).
set(MORVANE_PROGRAM_STACK_BYTES 16777216)
set(MORVANE_PROGRAM_DEF ${CMAKE_BINARY_DIR}/winelib_program.def)
file(CONFIGURE OUTPUT ${MORVANE_PROGRAM_DEF} CONTENT "STACKSIZE ${MORVANE_PROGRAM_STACK_BYTES}\n")

# morvane_platform_objects(NAME sources...): an OBJECT library compiled by wineg++.
function(morvane_platform_objects name)
  add_library(${name} OBJECT ${ARGN})
  set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER ${MORVANE_WINECXX})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
endfunction()

# _morvane_link_interface(OUT target): the link line a Winelib link needs for a
# core target: its archive, then everything in its link interface, followed
# recursively (core targets give their archives, imported targets their files
# or their own interface, plain names become -lname). Each dependency is thus
# named once, where its core target is declared.
function(_morvane_link_interface out target)
  set(items)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY")
    get_target_property(imported ${target} IMPORTED)
    if(imported)
      get_target_property(location ${target} IMPORTED_LOCATION)
      list(APPEND items ${location})
    else()
      list(APPEND items $<TARGET_FILE:${target}>)
    endif()
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "UNKNOWN_LIBRARY")
    get_target_property(location ${target} IMPORTED_LOCATION)
    list(APPEND items ${location})
  endif()
  get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
  if(interface)
    foreach(dep ${interface})
      # A static library's private dependencies appear as $<LINK_ONLY:dep>.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
      if(TARGET ${dep})
        _morvane_link_interface(sub ${dep})
        list(APPEND items ${sub})
      elseif(dep MATCHES "^(-|/|\\$<)")
        list(APPEND items ${dep})
      else()
        list(APPEND items -l${dep})
      endif()
    endforeach()
  endif()
  set(${out} ${items} PARENT_SCOPE)
endfunction()

# morvane_winelib_module(TARGET
#     KIND gui|console|dll
#     OUTPUT base name in bin/ (for a dll: the file name the program loads)
#     [SPEC file.spec]
#     OBJECTS object libraries...
#     CORE core static libraries (link order does not matter); the libraries
#          they use come from their link interface...
#     LIBS Windows import libraries (-lfoo)...
#     [RESOURCES compiled resource files (.res)...])
#
# Writes bin/OUTPUT.exe.so and its launcher bin/OUTPUT.exe for programs, and
# bin/OUTPUT (a copy of the Winelib OUTPUT.so) for libraries.
function(morvane_winelib_module target)
  cmake_parse_arguments(W "" "KIND;OUTPUT;SPEC" "OBJECTS;CORE;LIBS;RESOURCES" ${ARGN})
  set(objs ${W_RESOURCES})
  set(deps ${W_RESOURCES})
  foreach(o ${W_OBJECTS})
    list(APPEND objs $<TARGET_OBJECTS:${o}>)
    list(APPEND deps ${o} $<TARGET_OBJECTS:${o}>)
  endforeach()
  set(core)
  foreach(c ${W_CORE})
    _morvane_link_interface(link ${c})
    list(APPEND core ${link})
    list(APPEND deps ${c})
    # Every archive linked, not only the named ones: a changed library that a
    # core library uses relinks the module.
    foreach(item ${link})
      if(item MATCHES "^\\$<TARGET_FILE:")
        list(APPEND deps ${item})
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES core)
  set(out ${MORVANE_BIN_DIR}/${W_OUTPUT})
  if(W_KIND STREQUAL "dll")
    get_filename_component(spec ${W_SPEC} ABSOLUTE)
    add_custom_command(OUTPUT ${out}
      COMMAND ${WINEGXX} -shared ${spec} -o ${out} ${objs}
              -Wl,--start-group ${core} -Wl,--end-group ${W_LIBS}
      COMMAND ${CMAKE_COMMAND} -E copy ${out}.so ${out}
      DEPENDS ${deps} ${spec}
      COMMAND_EXPAND_LISTS VERBATIM
      COMMENT "Linking Winelib library ${W_OUTPUT}")
    set(files ${out})
  else()
    if(W_KIND STREQUAL "gui")
      set(mode -mwindows)
    else()
      set(mode -mconsole)
    endif()
    add_custom_command(OUTPUT ${out}.exe.so
      COMMAND ${WINEGXX} ${mode} -o ${out} ${MORVANE_PROGRAM_DEF} ${objs}
              -Wl,--start-group ${core} -Wl,--end-group ${W_LIBS}
      DEPENDS ${deps} ${MORVANE_PROGRAM_DEF}
      COMMAND_EXPAND_LISTS VERBATIM
      COMMENT "Linking Winelib program ${W_OUTPUT}")
    set(files ${out}.exe.so)
  endif()
  add_custom_target(${target} ALL DEPENDS ${files})
  # What the module links, for the layer check (cmake/Layers.cmake).
  set_property(TARGET ${target} PROPERTY MORVANE_LINKS ${W_OBJECTS} ${W_CORE})
endfunction()

# Runs a Wine test program (or a native program that drives Wine) through the
# harness script: a private Xvfb on a free display, the build's own prefix.
set(MORVANE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(MORVANE_WINE_RUN ${CMAKE_SOURCE_DIR}/tests/wine_run.sh)

# morvane_wine_test(NAME
#     LABEL ctest label (the test also carries the label "wine")
#     SOURCES the test program's sources, compiled by wineg++
#     [OBJECTS more object libraries] [CORE core libraries] [LIBS import libraries]
#     [OUTPUT bin/ name of the program, NAME by default]
#     [ARGS program arguments] [DEPENDS targets the program runs beside]
#     [RESOURCES compiled resource files])
#
# Builds the Winelib console program bin/OUTPUT.exe and registers the ctest
# NAME that runs it through the harness script. The test passes only on the
# program's own verdict line "N passed, 0 failed" (tests/wine_check.h): a Wine
# start-up failure can end a run with status 0 before main runs.
function(morvane_wine_test name)
  cmake_parse_arguments(T "" "LABEL;OUTPUT" "SOURCES;OBJECTS;CORE;LIBS;ARGS;DEPENDS;RESOURCES" ${ARGN})
  if(NOT T_OUTPUT)
    set(T_OUTPUT ${name})
  endif()
  morvane_platform_objects(${name}_objs ${T_SOURCES})
  morvane_winelib_module(${name} KIND console OUTPUT ${T_OUTPUT}
    OBJECTS ${name}_objs ${T_OBJECTS} CORE ${T_CORE} LIBS ${T_LIBS} RESOURCES ${T_RESOURCES})
  # Every Wine test draws through the build's own Mesa driver (cmake/Mesa.cmake).
  add_dependencies(${name} mesa_driver ${T_DEPENDS})
  get_filename_component(dir ${MORVANE_BIN_DIR}/${T_OUTPUT} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  _morvane_add_wine_run(${name} ${T_LABEL} ${T_OUTPUT}.exe ${T_ARGS})
endfunction()

# The ctest that runs bin/PROG ARGS... through the harness script.
function(_morvane_add_wine_run name label prog)
  add_test(NAME ${name}
    COMMAND ${MORVANE_WINE_RUN} ${MORVANE_WINE_PREFIX} ${MORVANE_BIN_DIR} ${prog} ${ARGN}
    WORKING_DIRECTORY ${MORVANE_BIN_DIR})
  set_tests_properties(${name} PROPERTIES LABELS "wine;${label}"
    FIXTURES_REQUIRED wineprefix RESOURCE_LOCK wineprefix TIMEOUT 300
    PASS_REGULAR_EXPRESSION "(^|\n)[0-9]+ passed, 0 failed")
endfunction()
