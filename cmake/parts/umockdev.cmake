# Tests of the tty backend on an emulated serial device (umockdev). The test
# binary runs under umockdev-wrapper, whose preload routes /dev and ioctl()
# into the testbed; without umockdev the tests are reported as skipped.
if(NOT BUILD_TESTING)
  return()
endif()

find_package(PkgConfig QUIET)
if(PkgConfig_FOUND)
  pkg_check_modules(UMOCKDEV QUIET IMPORTED_TARGET umockdev-1.0)
endif()
find_program(UMOCKDEV_WRAPPER umockdev-wrapper)

if(NOT UMOCKDEV_FOUND OR NOT UMOCKDEV_WRAPPER)
  message(STATUS "umockdev not found (packages libumockdev-dev, umockdev): tty backend tests will be skipped")
  add_test(NAME umockdev_tests
           COMMAND sh -c "echo 'umockdev is not installed (libumockdev-dev, umockdev): tty backend tests skipped'; exit 77")
  set_tests_properties(umockdev_tests PROPERTIES SKIP_RETURN_CODE 77)
  return()
endif()

file(GLOB UMOCKDEV_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/umockdev/*.cpp)
add_executable(umockdev_tests ${UMOCKDEV_TEST_SOURCES})
target_link_libraries(umockdev_tests PRIVATE test_support PkgConfig::UMOCKDEV GTest::gtest_main)
# Discovery and every test run under the wrapper.
set_target_properties(umockdev_tests PROPERTIES CROSSCOMPILING_EMULATOR ${UMOCKDEV_WRAPPER})
gtest_discover_tests(umockdev_tests DISCOVERY_TIMEOUT 30 PROPERTIES LABELS umockdev)
# The built tools, run end to end on the emulated device.
if(TARGET linetest AND TARGET pcfctl)
  target_compile_definitions(umockdev_tests PRIVATE LINETEST_PATH="$<TARGET_FILE:linetest>"
                                                    PCFCTL_PATH="$<TARGET_FILE:pcfctl>")
  add_dependencies(umockdev_tests linetest pcfctl)
endif()
