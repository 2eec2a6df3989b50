# SPDX-License-Identifier: MIT
# The layers of the code, each a library whose sources see only the
# directories of the layers below it. A layer's include root is a folder of
# links in the build tree (layers/TARGET/...) to just those directories, so
# an #include of a higher layer, or of the platform from a tool, fails to
# build instead of passing unnoticed. The tests see the whole tree.
#
#   base/              bus types and faults, the clock, program end
#   platform/console   screen model, keys, line input, signals (no terminal library)
#   platform/terminal  the curses terminal driver: the only code that links ncurses
#   platform/serial    the port: registers, backends, pacing, settle, trace
#   platform/ftdi      an FTDI adapter in bit-bang mode: its pins as the port, its own bus master (libftdi)
#   sim/               the simulated fixture: its lines, the bus, the chips
#   lib/               the tools' vocabulary, on the session in progress
#   app/               options, port stacks, the bus service, the runners
#   tools/             the tools' main flows: lib and app only

# pcf_layer(TARGET SOURCES src... SEES dir... [LINKS target...])
function(pcf_layer target)
  cmake_parse_arguments(L "" "" "SOURCES;SEES;LINKS" ${ARGN})
  add_library(${target} STATIC ${L_SOURCES})
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${root})
  foreach(dir ${L_SEES})
    get_filename_component(parent ${root}/${dir} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
  endforeach()
  # Private: what a layer sees is not passed on to the layers that use it.
  target_include_directories(${target} PRIVATE ${root})
  if(L_LINKS)
    target_link_libraries(${target} PUBLIC ${L_LINKS})
  endif()
  set_property(TARGET ${target} PROPERTY PCF_LAYER_ROOT ${root})
endfunction()

# The include root of a layer's target, for code of that layer built elsewhere.
function(pcf_layer_root target out)
  get_property(root TARGET ${target} PROPERTY PCF_LAYER_ROOT)
  set(${out} ${root} PARENT_SCOPE)
endfunction()

set(S ${CMAKE_SOURCE_DIR})
file(GLOB BASE_SOURCES CONFIGURE_DEPENDS ${S}/base/*.cpp)
file(GLOB CONSOLE_SOURCES CONFIGURE_DEPENDS ${S}/platform/console/*.cpp)
file(GLOB TERMINAL_SOURCES CONFIGURE_DEPENDS ${S}/platform/console/curses_*.cpp)
list(REMOVE_ITEM CONSOLE_SOURCES ${TERMINAL_SOURCES})
file(GLOB SERIAL_SOURCES CONFIGURE_DEPENDS ${S}/platform/serial/*.cpp)
file(GLOB FTDI_SOURCES CONFIGURE_DEPENDS ${S}/platform/ftdi/*.cpp)
file(GLOB SIM_SOURCES CONFIGURE_DEPENDS ${S}/sim/*.cpp)
file(GLOB TOOLLIB_SOURCES CONFIGURE_DEPENDS ${S}/lib/*.cpp)
file(GLOB APP_SOURCES CONFIGURE_DEPENDS ${S}/app/*.cpp)
# The screen tools' runner is the one part of the application that needs the terminal.
set(APP_SCREEN_SOURCES ${S}/app/tool_main.cpp ${S}/app/run_session.cpp)
list(REMOVE_ITEM APP_SOURCES ${APP_SCREEN_SOURCES})

pcf_layer(pcf_base SOURCES ${BASE_SOURCES} SEES base)
pcf_layer(pcf_console SOURCES ${CONSOLE_SOURCES} SEES base platform/console LINKS pcf_base)
pcf_layer(pcf_terminal SOURCES ${TERMINAL_SOURCES} SEES base platform/console LINKS pcf_console ${CURSES_LIBRARIES})
target_include_directories(pcf_terminal SYSTEM PRIVATE ${CURSES_INCLUDE_DIRS})
pcf_layer(pcf_serial SOURCES ${SERIAL_SOURCES} SEES base platform/serial LINKS pcf_base)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBFTDI1 REQUIRED IMPORTED_TARGET libftdi1)
pkg_check_modules(LIBUSB1 REQUIRED IMPORTED_TARGET libusb-1.0)
pcf_layer(pcf_ftdi SOURCES ${FTDI_SOURCES} SEES base platform/serial platform/ftdi
          LINKS pcf_serial PkgConfig::LIBFTDI1 PkgConfig::LIBUSB1)
pcf_layer(pcf_sim SOURCES ${SIM_SOURCES} SEES base platform/serial sim LINKS pcf_serial)
pcf_layer(toollib SOURCES ${TOOLLIB_SOURCES} SEES base platform/console platform/serial lib
          LINKS pcf_console pcf_serial)
pcf_layer(app SOURCES ${APP_SOURCES} SEES base platform/console platform/serial platform/ftdi sim lib app
          LINKS toollib pcf_sim pcf_ftdi)
target_compile_definitions(app PRIVATE PCFBENCH_VERSION="${PROJECT_VERSION}")
pcf_layer(app_screen SOURCES ${APP_SCREEN_SOURCES} SEES base platform/console platform/serial sim lib app
          LINKS app pcf_terminal)
