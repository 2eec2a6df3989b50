# SPDX-License-Identifier: MIT
# Benchmarks and figures: built when asked (-DPCFBENCH_BENCHMARKS=ON), run by
# hand (never by ctest).
#   build/bus_bench          bus timing on a paced free port, simulated transactions
#   build/terminal_figures   CPU while waiting, key latency, ESC to the end with the ESC delay and with
#                            the kitty protocol, of a built tool on a pty that answers as a terminal;
#                            SIGTERM to its end while a megabyte is pasted
#   build/tty_bench          ioctls and time per transaction on an emulated serial device
#                            (umockdev-wrapper build/tty_bench)
#   build/pcfbus_bench       pcfbus write + read pairs, simulated and emulated; check with a slow adapter;
#                            a session against a process per command; the idle check's cost; a 24C02's
#                            256 bytes written and read with pcfbus transfer (umockdev-wrapper build/pcfbus_bench)
#   build/pcfctl_soak        pcfctl for many passes in-process: read-backs, memory, time per pass
#   build/ftdi_bench         the FTDI backend against the tty backend on their emulated devices: USB transfers
#                            and ioctls, time per write, read, 24C02 read and write, scan all
#                            (umockdev-wrapper build/ftdi_bench)
#   build/eeprom_bench       a 24C02's 256 bytes written and read with Transfer, simulated and emulated
#                            (umockdev-wrapper build/eeprom_bench)
#   build/python_bench       a read from Python against a pcfbus process, simulated and emulated
#                            (umockdev-wrapper build/python_bench)
#   build/i2c_dev_bench      in the vm tests' guest: the same work through pcfbus i2c-dev (the I2C tools,
#                            smbus2), a pcfbus process and pcfbench (umockdev-wrapper build/i2c_dev_bench)
add_executable(terminal_figures ${CMAKE_SOURCE_DIR}/bench/terminal_figures.cpp)
add_executable(pcfctl_soak ${CMAKE_SOURCE_DIR}/bench/pcfctl_soak.cpp)
target_link_libraries(pcfctl_soak PRIVATE pcfctl_flow app_screen)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND AND NOT TARGET PkgConfig::UMOCKDEV)
  pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
endif()
if(TARGET PkgConfig::UMOCKDEV)
  add_executable(tty_bench ${CMAKE_SOURCE_DIR}/bench/tty_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp
                           ${CMAKE_SOURCE_DIR}/tests/support/bus_timings.cpp)
  target_include_directories(tty_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(tty_bench PRIVATE app PkgConfig::UMOCKDEV)
  add_executable(pcfbus_bench ${CMAKE_SOURCE_DIR}/bench/pcfbus_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp)
  target_include_directories(pcfbus_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(pcfbus_bench PRIVATE pcfbus_flow PkgConfig::UMOCKDEV)
  target_compile_definitions(pcfbus_bench PRIVATE PCFBUS_PATH="$<TARGET_FILE:pcfbus>")
  add_dependencies(pcfbus_bench pcfbus)
  add_executable(ftdi_bench ${CMAKE_SOURCE_DIR}/bench/ftdi_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp
                            ${CMAKE_SOURCE_DIR}/tests/ftdi/emulated_ftdi.cpp
                            ${CMAKE_SOURCE_DIR}/tests/ftdi/ft232r_model.cpp)
  target_include_directories(ftdi_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(ftdi_bench PRIVATE app PkgConfig::UMOCKDEV)
  add_executable(eeprom_bench ${CMAKE_SOURCE_DIR}/bench/eeprom_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp)
  target_include_directories(eeprom_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(eeprom_bench PRIVATE app PkgConfig::UMOCKDEV)
  if(TARGET pcfbench_core)
    add_executable(python_bench ${CMAKE_SOURCE_DIR}/bench/python_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp)
    target_include_directories(python_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(python_bench PRIVATE pcfbus_flow PkgConfig::UMOCKDEV)
    target_compile_definitions(python_bench PRIVATE PYTHON_PATH="${Python3_EXECUTABLE}"
                                                    PYTHON_PACKAGE_DIR="${PCFBENCH_PYTHON_DIR}"
                                                    PCFBUS_PATH="$<TARGET_FILE:pcfbus>")
    add_dependencies(python_bench pcfbench_python pcfbus)
  endif()
  add_executable(i2c_dev_bench ${CMAKE_SOURCE_DIR}/bench/i2c_dev_bench.cpp ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp
                               ${CMAKE_SOURCE_DIR}/tests/vm/guest.cpp)
  target_include_directories(i2c_dev_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(i2c_dev_bench PRIVATE app PkgConfig::UMOCKDEV)
  target_compile_definitions(i2c_dev_bench PRIVATE VM_DIR="${CMAKE_BINARY_DIR}/vm"
                                                   GUEST_SCRIPT="${CMAKE_SOURCE_DIR}/bench/i2c_dev_guest.py")
else()
  message(STATUS "umockdev not found (libumockdev-dev): tty_bench is not built")
endif()

find_package(benchmark QUIET)
if(NOT benchmark_FOUND)
  message(STATUS "Google Benchmark not found: bus_bench is not built")
  return()
endif()
add_executable(bus_bench ${CMAKE_SOURCE_DIR}/bench/bus_bench.cpp)
target_link_libraries(bus_bench PRIVATE toollib pcf_sim benchmark::benchmark)

# Benchmarks see the whole tree, as the tests do (each target on its own:
# a directory-wide include would reach the layers' libraries too).
foreach(bench bus_bench terminal_figures pcfctl_soak tty_bench pcfbus_bench eeprom_bench python_bench i2c_dev_bench ftdi_bench)
  if(TARGET ${bench})
    target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
endforeach()
