# SPDX-License-Identifier: MIT
# Fuzz targets: every fuzz/NAME_fuzz.cpp is a libFuzzer target NAME_fuzz,
# linked against the project's libraries (built with the same sanitizers)
# and the scripted keyboard; its seed corpus is fuzz/corpus/NAME/.
# Configure a build directory of its own with clang++ and -DPCFBENCH_FUZZ=ON,
# build the target "fuzzers"; scripts/test.sh runs each for a bounded time.
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "the fuzz targets need clang++ (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
endif()

add_library(fuzz_support STATIC ${CMAKE_SOURCE_DIR}/tests/support/harness.cpp)
target_link_libraries(fuzz_support PUBLIC app app_screen)
target_include_directories(fuzz_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)

add_custom_target(fuzzers)
file(GLOB FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(source ${FUZZ_SOURCES})
  get_filename_component(target ${source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" name ${target})
  if(NOT IS_DIRECTORY ${CMAKE_SOURCE_DIR}/fuzz/corpus/${name})
    message(FATAL_ERROR "${source} has no seed corpus: fuzz/corpus/${name}/")
  endif()
  add_executable(${target} ${source})
  target_link_libraries(${target} PRIVATE fuzz_support ${TOOL_FLOWS})
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  add_dependencies(fuzzers ${target})
endforeach()
