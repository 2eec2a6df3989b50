# The tools' command line, on the built binaries.
if(BUILD_TESTING)
  add_test(NAME cli COMMAND bash ${CMAKE_SOURCE_DIR}/tests/cli/cli_test.sh ${CMAKE_BINARY_DIR})
endif()
