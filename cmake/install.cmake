# SPDX-License-Identifier: MIT
# Installation and the Debian package.
#   cmake --install build --prefix DIR     the tools, manual pages and documents
#   cpack -G DEB                           (in the build directory) pcfbench_VERSION_ARCH.deb
include(GNUInstallDirs)

set(PCFBENCH_MAINTAINER "The pcfbench developers <pcfbench@example.org>")
set(PCFBENCH_DEB_DIR ${CMAKE_BINARY_DIR}/debian)
find_program(GZIP_EXECUTABLE gzip REQUIRED)

# The tools that this tree builds.
set(PCFBENCH_TOOLS ${TOOLS})
install(TARGETS ${PCFBENCH_TOOLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Compressed at build time with gzip -9n (no name, no time stamp), so that the
# package is the same on every build, as Debian policy asks.
function(pcfbench_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${dir}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()

# A manual page is installed with its tool.
set(PCFBENCH_MAN_GZ "")
foreach(tool ${PCFBENCH_TOOLS})
  set(page ${CMAKE_SOURCE_DIR}/man/${tool}.1)
  if(EXISTS ${page})
    pcfbench_gzip(${page} ${CMAKE_BINARY_DIR}/man/${tool}.1.gz)
    list(APPEND PCFBENCH_MAN_GZ ${CMAKE_BINARY_DIR}/man/${tool}.1.gz)
  else()
    message(WARNING "${tool} has no manual page man/${tool}.1")
  endif()
endforeach()
install(FILES ${PCFBENCH_MAN_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The package's own changelog (for a native package: changelog.gz) must name
# the version being built.
set(PCFBENCH_DEB_CHANGELOG ${CMAKE_SOURCE_DIR}/cmake/debian/changelog)
file(STRINGS ${PCFBENCH_DEB_CHANGELOG} first LIMIT_COUNT 1)
if(NOT first MATCHES "^pcfbench \\(${PROJECT_VERSION}\\) ")
  message(WARNING "cmake/debian/changelog starts with '${first}', not with version ${PROJECT_VERSION}")
endif()
pcfbench_gzip(${PCFBENCH_DEB_CHANGELOG} ${PCFBENCH_DEB_DIR}/changelog.gz)
add_custom_target(pcfbench_docs ALL DEPENDS ${PCFBENCH_MAN_GZ} ${PCFBENCH_DEB_DIR}/changelog.gz)

# The copyright file in Debian's machine-readable format, with the licence
# text taken from LICENSE.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/LICENSE ${PCFBENCH_DEB_CHANGELOG})
file(READ ${CMAKE_SOURCE_DIR}/LICENSE license)
string(FIND "${license}" "Permission is hereby granted" start)
string(SUBSTRING "${license}" ${start} -1 license)
string(STRIP "${license}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REPLACE "\n" "\n " license "${license}")
file(WRITE ${PCFBENCH_DEB_DIR}/copyright
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: 2026 The pcfbench developers\n"
  "License: Expat\n"
  " ${license}\n")

# pcfbus i2c-dev: the udev rule that gives its node to the i2c group, and
# an example unit that serves a tty's fixture as a bus.
install(FILES ${CMAKE_SOURCE_DIR}/deploy/60-pcfbench-i2c-dev.rules DESTINATION lib/udev/rules.d)
install(FILES ${CMAKE_SOURCE_DIR}/deploy/pcfbus-i2c@.service DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
# The dialout group may use FTDI adapters' USB device nodes, for --ftdi.
install(FILES ${CMAKE_SOURCE_DIR}/udev/60-pcfbench-ftdi.rules DESTINATION lib/udev/rules.d)

# Example rig scripts, each run on the simulated fixture by the tests; the
# Python one with the module it imports.
set(PCFBENCH_EXAMPLES ${CMAKE_SOURCE_DIR}/examples/serve_rig.sh ${CMAKE_SOURCE_DIR}/examples/board_test.sh)
if(TARGET pcfbench_core)
  list(APPEND PCFBENCH_EXAMPLES ${CMAKE_SOURCE_DIR}/examples/fixture_rig.py)
endif()
install(PROGRAMS ${PCFBENCH_EXAMPLES} DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# Bash completion: one script, under each tool's name, where bash-completion's
# loader looks for a command's completion: PREFIX/share/bash-completion/
# completions (for /usr the directory pkg-config's bash-completion names;
# relative, so that an install to another prefix stays inside it).
foreach(tool ${PCFBENCH_TOOLS})
  install(FILES ${CMAKE_SOURCE_DIR}/deploy/pcfbench.bash-completion
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME ${tool})
endforeach()

# The README's further reading, where its links find it.
install(FILES ${CMAKE_SOURCE_DIR}/docs/USING.md ${CMAKE_SOURCE_DIR}/docs/PERFORMANCE.md
              ${CMAKE_SOURCE_DIR}/docs/DEVELOPING.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES
  ${CMAKE_SOURCE_DIR}/README.md
  ${CMAKE_SOURCE_DIR}/LICENSE
  ${CMAKE_SOURCE_DIR}/CHANGELOG.md
  ${PCFBENCH_DEB_DIR}/copyright
  ${PCFBENCH_DEB_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pcfbench)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The pcfbench developers")
set(CPACK_PACKAGE_CONTACT ${PCFBENCH_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PCFBENCH_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench tools for a PCF8574 I/O expander on a serial port")
set(CPACK_PACKAGE_DESCRIPTION
"Console tools for a test fixture on a PC serial port that carries a PCF8574
I/O expander on an I2C bus, driven bit by bit through the port's
modem-control lines (DTR is SDA, RTS is SCL, CTS reads SDA back).
 * pcftest writes a typed byte to the expander's pins;
 * pcfctl writes a byte and reads the pins back in a scrolling log;
 * linetest switches DTR, RTS and TXD together to measure their voltages;
 * pcfbus writes, reads and watches the pins, scans the bus, checks the
   wiring and runs combined transfers to any chip on the bus (24Cxx
   EEPROMs, an LM75, ...), from the command line, a script or a session
   over standard input (serve), answering as text or JSON Lines;
 * pcfbus i2c-dev N serves the bus as /dev/i2c-N (through CUSE) for the
   Linux I2C tools and smbus2.
They work on a serial port or USB adapter, on an FTDI adapter in bit-bang
mode (a whole transaction in a couple of USB transfers), by direct register
access, or on a simulated fixture (the expander, a 24C02, an LM75 and an
SMBus device), and can record the lines as a Value Change Dump with a
GTKWave save file beside it. Example rig scripts and bash completion come
with them.")
# The Python module is built for one ABI of /usr/bin/python3 (cmake/python.cmake).
if(PCFBENCH_PYTHON_DEPENDS)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS ${PCFBENCH_PYTHON_DEPENDS})
  string(APPEND CPACK_PACKAGE_DESCRIPTION "
The Python module pcfbench drives the same bus from Python, with an
interface that follows smbus2's SMBus.")
endif()
# The i2c group that the udev rule names comes with Debian's I2C tools.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS i2c-tools)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
