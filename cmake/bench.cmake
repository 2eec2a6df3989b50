# Benchmarks and figures: built with the tools, run by hand (never by ctest).
#   build/bus_bench          bus timing on a paced free port, simulated transactions
#   build/terminal_figures   CPU while waiting, key and ESC latency of a built tool on a pty,
#                            SIGTERM to its end while a megabyte is pasted
add_executable(terminal_figures ${CMAKE_SOURCE_DIR}/bench/terminal_figures.cpp)

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: bus_bench is not built")
  return()
endif()
add_executable(bus_bench ${CMAKE_SOURCE_DIR}/bench/bus_bench.cpp)
target_link_libraries(bus_bench PRIVATE toollib benchmark::benchmark)
