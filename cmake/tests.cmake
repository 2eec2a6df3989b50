# SPDX-License-Identifier: MIT
# Every test, in one place. C++ tests are GoogleTest binaries whose cases
# ctest discovers: a new *_test.cpp in tests/unit is picked up by itself.
# Script tests (built tools run in tmux, on the command line, ...) are one
# add_script_test() line each in the table at the end.
find_package(GTest REQUIRED)
include(GoogleTest)

# Scratch files of the C++ tests (testing::TempDir()) in this build tree, so
# two build trees tested at once never share a file.
set(TEST_SCRATCH ${CMAKE_BINARY_DIR}/test-scratch)
file(MAKE_DIRECTORY ${TEST_SCRATCH})

# The in-process session runner and scripted keyboard, for every test binary.
file(GLOB TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
add_library(test_support STATIC ${TEST_SUPPORT_SOURCES})
target_link_libraries(test_support PUBLIC ${TOOL_FLOWS} toollib app_screen)
# The tests see the whole tree.
target_include_directories(test_support PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
# The one decoding of traces, shared with the script tests.
target_compile_definitions(test_support PRIVATE I2C_DECODE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/support/i2c_decode.sh")

file(GLOB UNIT_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/*.cpp)
add_executable(unit_tests ${UNIT_TEST_SOURCES})
target_link_libraries(unit_tests PRIVATE test_support GTest::gtest_main)
gtest_discover_tests(unit_tests DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})

# Traces decoded by sigrok-cli and compared with golden files.
add_executable(sigrok_trace_tests ${CMAKE_SOURCE_DIR}/tests/sigrok/trace_decode_test.cpp
                                 ${CMAKE_SOURCE_DIR}/tests/sigrok/chip_decode_test.cpp)
target_link_libraries(sigrok_trace_tests PRIVATE test_support GTest::gtest_main)
target_compile_definitions(sigrok_trace_tests PRIVATE GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/sigrok")
gtest_discover_tests(sigrok_trace_tests DISCOVERY_TIMEOUT 30 PROPERTIES ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})

# The tty backend on an emulated serial device (umockdev). The binary runs
# under umockdev-wrapper, whose preload routes /dev and ioctl() into the
# testbed; without umockdev the tests are reported as skipped.
# The FT232R's model, which every emulated FTDI adapter serves.
add_library(ft232r_model STATIC ${CMAKE_SOURCE_DIR}/tests/ftdi/ft232r_model.cpp)
target_link_libraries(ft232r_model PUBLIC test_support)

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
endif()
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)
if(UMOCKDEV_FOUND AND UMOCKDEV_WRAPPER)
  add_library(emulated_tty STATIC ${CMAKE_SOURCE_DIR}/tests/umockdev/emulated_tty.cpp)
  target_link_libraries(emulated_tty PUBLIC test_support PkgConfig::UMOCKDEV)
  file(GLOB UMOCKDEV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/umockdev/*_test.cpp)
  add_executable(umockdev_tests ${UMOCKDEV_TEST_SOURCES})
  target_link_libraries(umockdev_tests PRIVATE emulated_tty GTest::gtest_main)
  set(UMOCKDEV_RUN ${UMOCKDEV_WRAPPER})
  if(PCFBENCH_SANITIZE)
    # The wrapper's preload comes before the sanitizer runtime.
    set(UMOCKDEV_RUN ${CMAKE_COMMAND} -E env ASAN_OPTIONS=verify_asan_link_order=0 ${UMOCKDEV_WRAPPER})
  endif()
  set_target_properties(umockdev_tests PROPERTIES CROSSCOMPILING_EMULATOR "${UMOCKDEV_RUN}")
  # The built tools, run end to end on the emulated device.
  target_compile_definitions(umockdev_tests PRIVATE LINETEST_PATH="$<TARGET_FILE:linetest>"
                                                    PCFTEST_PATH="$<TARGET_FILE:pcftest>"
                                                    PCFCTL_PATH="$<TARGET_FILE:pcfctl>"
                                                    PCFBUS_PATH="$<TARGET_FILE:pcfbus>"
                                                    GOLDEN_DIR="${CMAKE_SOURCE_DIR}/tests/sigrok")
  add_dependencies(umockdev_tests ${TOOLS})
  gtest_discover_tests(umockdev_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS umockdev ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})

  # The FTDI backend on an emulated FT232R adapter (tests/ftdi): its usbfs
  # node answered by the model of the chip with the simulated bus behind its pins.
  add_library(emulated_ftdi STATIC ${CMAKE_SOURCE_DIR}/tests/ftdi/emulated_ftdi.cpp)
  target_link_libraries(emulated_ftdi PUBLIC ft232r_model PkgConfig::UMOCKDEV)
  file(GLOB FTDI_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/ftdi/*_test.cpp)
  add_executable(ftdi_tests ${FTDI_TEST_SOURCES})
  target_link_libraries(ftdi_tests PRIVATE emulated_ftdi GTest::gtest_main)
  set_target_properties(ftdi_tests PROPERTIES CROSSCOMPILING_EMULATOR "${UMOCKDEV_RUN}")
  target_compile_definitions(ftdi_tests PRIVATE LINETEST_PATH="$<TARGET_FILE:linetest>"
                                                PCFTEST_PATH="$<TARGET_FILE:pcftest>"
                                                PCFCTL_PATH="$<TARGET_FILE:pcfctl>"
                                                PCFBUS_PATH="$<TARGET_FILE:pcfbus>"
                                                I2C_DECODE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/support/i2c_decode.sh")
  add_dependencies(ftdi_tests ${TOOLS})
  gtest_discover_tests(ftdi_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS ftdi ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})

  # The direct backend for real: a virtual PC (QEMU) whose COM1 is an
  # emulated tty driving the simulated fixture. The set-up fetches the
  # kernel once into vm/ of the build tree and packs this tree's tools into
  # the guest's initramfs at each run; where it cannot (not x86_64, no
  # kernel package), it says why and the cases skip with that reason.
  # The Python module goes in too, for the i2c-dev figures.
  set(VM_PYTHON "")
  if(TARGET pcfbench_core)
    set(VM_PYTHON --python ${PCFBENCH_PYTHON_DIR})
  endif()
  add_test(NAME vm_image COMMAND bash ${CMAKE_SOURCE_DIR}/tests/vm/make_image.sh ${CMAKE_BINARY_DIR}/vm
                                 ${CMAKE_SOURCE_DIR}/tests/vm/guest_init.sh ${VM_PYTHON}
                                 $<TARGET_FILE:pcfbus> $<TARGET_FILE:pcfctl>)
  set_tests_properties(vm_image PROPERTIES FIXTURES_SETUP vm_image SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS vm)
  add_executable(vm_tests ${CMAKE_SOURCE_DIR}/tests/vm/direct_port_test.cpp ${CMAKE_SOURCE_DIR}/tests/vm/i2c_dev_test.cpp
                          ${CMAKE_SOURCE_DIR}/tests/vm/guest.cpp)
  target_link_libraries(vm_tests PRIVATE emulated_tty GTest::gtest_main)
  target_compile_definitions(vm_tests PRIVATE VM_DIR="${CMAKE_BINARY_DIR}/vm")
  set_target_properties(vm_tests PROPERTIES CROSSCOMPILING_EMULATOR "${UMOCKDEV_RUN}")
  add_dependencies(vm_tests pcfbus pcfctl)
  gtest_discover_tests(vm_tests DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES
                       PROPERTIES LABELS vm FIXTURES_REQUIRED vm_image TIMEOUT 200 ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})
else()
  message(STATUS "umockdev not found (packages libumockdev-dev, umockdev): tty backend tests will be skipped")
  add_test(NAME umockdev_tests
           COMMAND sh -c "echo 'umockdev is not installed (libumockdev-dev, umockdev): tty backend tests skipped'; exit 77")
  add_test(NAME vm_tests
           COMMAND sh -c "echo 'umockdev is not installed (libumockdev-dev, umockdev): the virtual PC tests skipped'; exit 77")
  set_tests_properties(umockdev_tests vm_tests PROPERTIES SKIP_RETURN_CODE 77)
  set_tests_properties(vm_tests PROPERTIES LABELS vm)
endif()

# The FTDI backend through a real kernel: the USB guest (vm_usb_image:
# Debian's generic kernel, fetched once into vm-usb/ of the build tree)
# with the emulated FT232R on its USB port over usb-redir, served here by
# libusbredirparser from the chip's model.
if(PkgConfig_FOUND)
  pkg_check_modules(USBREDIRPARSER QUIET IMPORTED_TARGET libusbredirparser-0.5)
endif()
if(USBREDIRPARSER_FOUND)
  add_test(NAME vm_usb_image COMMAND bash ${CMAKE_SOURCE_DIR}/tests/vm/make_image.sh ${CMAKE_BINARY_DIR}/vm-usb
                                     ${CMAKE_SOURCE_DIR}/tests/vm/guest_init.sh --usb
                                     $<TARGET_FILE:pcfbus> $<TARGET_FILE:pcfctl>)
  set_tests_properties(vm_usb_image PROPERTIES FIXTURES_SETUP vm_usb_image SKIP_RETURN_CODE 77 TIMEOUT 300 LABELS vm)
  add_executable(vm_usb_tests ${CMAKE_SOURCE_DIR}/tests/vm/ftdi_guest_test.cpp ${CMAKE_SOURCE_DIR}/tests/vm/guest.cpp
                              ${CMAKE_SOURCE_DIR}/tests/vm/redirected_ftdi.cpp)
  target_link_libraries(vm_usb_tests PRIVATE ft232r_model PkgConfig::USBREDIRPARSER GTest::gtest_main)
  target_compile_definitions(vm_usb_tests PRIVATE VM_USB_DIR="${CMAKE_BINARY_DIR}/vm-usb")
  add_dependencies(vm_usb_tests pcfbus pcfctl)
  gtest_discover_tests(vm_usb_tests DISCOVERY_TIMEOUT 30 NO_PRETTY_VALUES
                       PROPERTIES LABELS vm FIXTURES_REQUIRED vm_usb_image TIMEOUT 200 ENVIRONMENT TEST_TMPDIR=${TEST_SCRATCH})
else()
  message(STATUS "libusbredirparser not found (package libusbredirparser-dev): the USB guest's tests will be skipped")
  add_test(NAME vm_usb_tests
           COMMAND sh -c "echo 'libusbredirparser is not installed (libusbredirparser-dev): the USB guest tests skipped'; exit 77")
  set_tests_properties(vm_usb_tests PROPERTIES SKIP_RETURN_CODE 77 LABELS vm)
endif()

# Test-only program around the terminal driver: prints decoded keys, shows the colour chart.
add_executable(term_probe ${CMAKE_SOURCE_DIR}/tests/e2e/term_probe.cpp)
target_link_libraries(term_probe PRIVATE pcf_terminal)
target_include_directories(term_probe PRIVATE ${CMAKE_SOURCE_DIR})

# The built tools and the probe on a pty whose terminal the test plays.
file(GLOB PTY_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/pty/*_test.cpp)
add_executable(pty_tests ${PTY_TEST_SOURCES})
target_link_libraries(pty_tests PRIVATE test_support GTest::gtest_main)
target_compile_definitions(pty_tests PRIVATE LINETEST_PATH="$<TARGET_FILE:linetest>" PCFTEST_PATH="$<TARGET_FILE:pcftest>"
                                             TERM_PROBE_PATH="$<TARGET_FILE:term_probe>")
add_dependencies(pty_tests linetest pcftest term_probe)
gtest_discover_tests(pty_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS pty)

# add_script_test(NAME SCRIPT [ARG]...): runs tests/SCRIPT with bash. Exit 77
# reports a skip (a missing tmux or sigrok-cli); the folder is the label.
function(add_script_test name script)
  get_filename_component(folder ${script} DIRECTORY)
  add_test(NAME ${name} COMMAND bash ${CMAKE_SOURCE_DIR}/tests/${script} ${ARGN})
  set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120 LABELS ${folder})
endfunction()

add_script_test(cli cli/cli_test.sh ${CMAKE_BINARY_DIR})
add_script_test(test_stages scripts/stages_test.sh ${CMAKE_SOURCE_DIR})
add_script_test(e2e_terminal_keys e2e/terminal_keys.sh $<TARGET_FILE:term_probe>)
add_script_test(e2e_terminal_colours e2e/terminal_colours.sh $<TARGET_FILE:term_probe>)
add_script_test(e2e_terminal_missing e2e/terminal_missing.sh $<TARGET_FILE:linetest>)
add_script_test(e2e_linetest_session e2e/linetest_session.sh $<TARGET_FILE:linetest>)
add_script_test(e2e_linetest_endings e2e/linetest_endings.sh $<TARGET_FILE:linetest>)
add_script_test(e2e_linetest_switch_keys e2e/linetest_switch_keys.sh $<TARGET_FILE:linetest>)
add_script_test(e2e_linetest_small_terminal e2e/linetest_small_terminal.sh $<TARGET_FILE:linetest>)
add_script_test(e2e_pcftest_session e2e/pcftest_session.sh $<TARGET_FILE:pcftest>)
add_script_test(e2e_pcfctl_session e2e/pcfctl_session.sh $<TARGET_FILE:pcfctl>)
add_script_test(install install/install_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
# It configures and builds a tree of its own first.
set_tests_properties(install PROPERTIES TIMEOUT 900)
add_script_test(pcfbus pcfbus/pcfbus_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_bus_faults pcfbus/bus_faults_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_watch pcfbus/watch_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_serve pcfbus/serve_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_input_bounds pcfbus/input_bounds_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_chips pcfbus/chips_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_registers pcfbus/registers_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_i2c_tools pcfbus/i2c_tools_test.sh $<TARGET_FILE:pcfbus> ${CMAKE_CXX_COMPILER})
add_script_test(e2e_pcfctl_trace_file e2e/pcfctl_trace_file.sh $<TARGET_FILE:pcfctl>)
add_script_test(e2e_pcfctl_endings e2e/pcfctl_endings.sh $<TARGET_FILE:pcfctl>)
add_script_test(e2e_typed_ahead e2e/typed_ahead.sh $<TARGET_FILE:linetest> $<TARGET_FILE:pcftest>)
add_script_test(e2e_typed_keys e2e/typed_keys.sh $<TARGET_FILE:pcftest> $<TARGET_FILE:linetest>)
add_script_test(e2e_esc_bursts e2e/esc_bursts.sh $<TARGET_FILE:pcftest> $<TARGET_FILE:linetest>)
add_script_test(e2e_terminal_kinds e2e/terminal_kinds.sh $<TARGET_FILE:linetest> $<TARGET_FILE:pcftest>)
add_script_test(e2e_cursor_style e2e/cursor_style.sh $<TARGET_FILE:pcftest>)
add_script_test(e2e_no_color e2e/no_color.sh $<TARGET_FILE:term_probe> $<TARGET_FILE:linetest>)
add_script_test(e2e_fixture_panel e2e/fixture_panel.sh $<TARGET_FILE:pcftest> $<TARGET_FILE:linetest>)
add_script_test(cli_files_last cli/files_last_test.sh ${CMAKE_BINARY_DIR})
add_script_test(cli_closed_streams cli/closed_streams_test.sh ${CMAKE_BINARY_DIR})
add_script_test(cli_image_save cli/image_save_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(cli_gtkwave_view cli/gtkwave_view_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_end_signals pcfbus/end_signals_test.sh $<TARGET_FILE:pcfbus>)
add_script_test(pcfbus_blocked_output pcfbus/blocked_output_test.sh $<TARGET_FILE:pcfbus>)
set(PYTHON_MODULE_FILE "")
if(TARGET pcfbench_core)
  set(PYTHON_MODULE_FILE $<TARGET_FILE:pcfbench_core>)
endif()
add_script_test(build_layers build/layers_test.sh ${CMAKE_CXX_COMPILER} ${CMAKE_BINARY_DIR} $<TARGET_FILE:pcfbus>
                $<TARGET_FILE:pcftest> ${PYTHON_MODULE_FILE})
add_script_test(pcfbus_i2c_dev pcfbus/i2c_dev_test.sh $<TARGET_FILE:pcfbus>)
# The example rig scripts on the simulated fixture, with this tree's pcfbus
# and Python module; the Python one not in a sanitizer build, whose module
# needs the sanitizer runtimes loaded into the interpreter first.
set(EXAMPLES_PYTHON_DIR "")
if(TARGET pcfbench_core AND NOT PCFBENCH_SANITIZE)
  set(EXAMPLES_PYTHON_DIR ${PCFBENCH_PYTHON_DIR})
endif()
add_script_test(examples examples/examples_test.sh ${CMAKE_SOURCE_DIR}/examples $<TARGET_FILE_DIR:pcfbus>
                ${EXAMPLES_PYTHON_DIR})
add_script_test(completion completion/completion_test.sh $<TARGET_FILE_DIR:pcfbus>
                ${CMAKE_SOURCE_DIR}/deploy/pcfbench.bash-completion)

# The Python package (tests/python), by pytest on the interpreter it is built
# for, beside the emulated serial device when umockdev is there.
if(TARGET pcfbench_core)
  set(PYTHON_TEST_HOST "")
  if(TARGET emulated_tty)
    add_executable(python_emulated_host ${CMAKE_SOURCE_DIR}/tests/python/emulated_host.cpp)
    target_link_libraries(python_emulated_host PRIVATE emulated_tty emulated_ftdi)
    set(PYTHON_TEST_HOST $<TARGET_FILE:python_emulated_host>)
  endif()
  set(PYTHON_TEST_PRELOAD "")
  if(PCFBENCH_SANITIZE)
    # A sanitized module in an interpreter that is not: the runtimes go first.
    foreach(runtime libasan.so libubsan.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime} OUTPUT_VARIABLE path
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      list(APPEND PYTHON_TEST_PRELOAD ${path})
    endforeach()
    string(REPLACE ";" ":" PYTHON_TEST_PRELOAD "${PYTHON_TEST_PRELOAD}")
  endif()
  add_script_test(python python/run_pytest.sh ${Python3_EXECUTABLE} ${PCFBENCH_PYTHON_DIR} $<TARGET_FILE:pcfbus>
                  "${PYTHON_TEST_HOST}" "${PYTHON_TEST_PRELOAD}")
  set_tests_properties(python PROPERTIES TIMEOUT 300)
else()
  add_test(NAME python
           COMMAND sh -c "echo 'the Python module is not built (python3-dev, pybind11-dev): its tests skipped'; exit 77")
  set_tests_properties(python PROPERTIES SKIP_RETURN_CODE 77 LABELS python)
endif()
