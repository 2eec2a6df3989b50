# SPDX-License-Identifier: MIT
# The Python package pcfbench: python/pcfbench/ (the classes, in Python) over
# the extension module pcfbench._core (python/core/, pybind11), linked from
# the same libraries as the tools. Built for Debian's own interpreter, the one
# dpkg installs modules for, not whichever interpreter comes first on PATH. The
# build tree's package is build/python/pcfbench (PYTHONPATH=build/python).
# Without python3-dev or pybind11-dev it is not built, and a status line says so.
if(NOT DEFINED Python3_EXECUTABLE)
  set(Python3_EXECUTABLE /usr/bin/python3)
endif()
find_package(Python3 COMPONENTS Interpreter Development.Module)
if(Python3_FOUND)
  find_package(pybind11 CONFIG QUIET)
endif()
if(NOT Python3_FOUND OR NOT pybind11_FOUND)
  message(STATUS "python3-dev or pybind11-dev not found: the Python module pcfbench is not built")
  return()
endif()

set(PCFBENCH_PYTHON_DIR ${CMAKE_BINARY_DIR}/python)
file(GLOB PYTHON_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/core/*.cpp)
pybind11_add_module(pcfbench_core MODULE NO_EXTRAS ${PYTHON_CORE_SOURCES})
target_link_libraries(pcfbench_core PRIVATE app)
# The module is a front end as the tools are: the application and below it
# the tools' vocabulary, never the platform's headers. What it includes of
# the platform it reaches through the application.
set(root ${CMAKE_BINARY_DIR}/layers/pcfbench_core)
file(REMOVE_RECURSE ${root})
file(MAKE_DIRECTORY ${root})
foreach(dir base lib app python)
  file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${dir} ${root}/${dir} SYMBOLIC)
endforeach()
target_include_directories(pcfbench_core PRIVATE ${root})
# The libraries' symbols stay inside the module: another extension may carry its own.
target_link_options(pcfbench_core PRIVATE -Wl,--exclude-libs,ALL)
set_target_properties(pcfbench_core PROPERTIES OUTPUT_NAME _core
                                               LIBRARY_OUTPUT_DIRECTORY ${PCFBENCH_PYTHON_DIR}/pcfbench)

# The package's own files beside the module, copied again when they change.
file(GLOB PYTHON_PACKAGE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/python/pcfbench/*.py
     ${CMAKE_SOURCE_DIR}/python/pcfbench/*.pyi ${CMAKE_SOURCE_DIR}/python/pcfbench/py.typed)
set(PYTHON_PACKAGE_COPIES "")
foreach(file ${PYTHON_PACKAGE_FILES})
  get_filename_component(name ${file} NAME)
  set(copy ${PCFBENCH_PYTHON_DIR}/pcfbench/${name})
  add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy} DEPENDS ${file} VERBATIM)
  list(APPEND PYTHON_PACKAGE_COPIES ${copy})
endforeach()
add_custom_target(pcfbench_python ALL DEPENDS ${PYTHON_PACKAGE_COPIES} pcfbench_core)

# Installed where /usr/bin/python3 finds it once the package is in /usr
# (another prefix needs PYTHONPATH=PREFIX/lib/python3/dist-packages). The
# module is built for this interpreter's ABI, which the package's
# dependency states as Debian's own extension packages do.
set(PCFBENCH_PYTHON_INSTALL_DIR lib/python3/dist-packages/pcfbench)
install(TARGETS pcfbench_core LIBRARY DESTINATION ${PCFBENCH_PYTHON_INSTALL_DIR})
install(FILES ${PYTHON_PACKAGE_FILES} DESTINATION ${PCFBENCH_PYTHON_INSTALL_DIR})
math(EXPR PCFBENCH_PYTHON_NEXT_MINOR "${Python3_VERSION_MINOR} + 1")
# The Debian package of the interpreter, in the package's dependency.
set(PCFBENCH_PYTHON_PACKAGE python3)
set(PCFBENCH_PYTHON_DEPENDS
    "${PCFBENCH_PYTHON_PACKAGE} (>= ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR}), ${PCFBENCH_PYTHON_PACKAGE} (<< ${Python3_VERSION_MAJOR}.${PCFBENCH_PYTHON_NEXT_MINOR})")
