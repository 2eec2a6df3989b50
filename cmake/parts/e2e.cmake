# End-to-end tests of the terminal driver and the built tools, run in tmux.
# Without tmux they report themselves skipped (exit 77).

# Terminal figures (CPU while waiting, key and ESC latency): run by hand,
# not by ctest.
add_executable(terminal_figures ${CMAKE_SOURCE_DIR}/bench/terminal_figures.cpp)

if(NOT BUILD_TESTING)
  return()
endif()

# Test-only program: prints decoded keys, shows the colour chart.
add_executable(term_probe ${CMAKE_SOURCE_DIR}/tests/e2e/term_probe.cpp)
target_link_libraries(term_probe PRIVATE platform)

set(E2E_DIR ${CMAKE_SOURCE_DIR}/tests/e2e)
add_test(NAME e2e_terminal_keys COMMAND bash ${E2E_DIR}/terminal_keys.sh $<TARGET_FILE:term_probe>)
add_test(NAME e2e_terminal_colours COMMAND bash ${E2E_DIR}/terminal_colours.sh $<TARGET_FILE:term_probe>)
set(E2E_TESTS e2e_terminal_keys e2e_terminal_colours)
if(TARGET linetest)
  add_test(NAME e2e_linetest_session COMMAND bash ${E2E_DIR}/linetest_session.sh $<TARGET_FILE:linetest>)
  add_test(NAME e2e_linetest_endings COMMAND bash ${E2E_DIR}/linetest_endings.sh $<TARGET_FILE:linetest>)
  add_test(NAME e2e_linetest_small_terminal COMMAND bash ${E2E_DIR}/linetest_small_terminal.sh $<TARGET_FILE:linetest>)
  add_test(NAME e2e_terminal_missing COMMAND bash ${E2E_DIR}/terminal_missing.sh $<TARGET_FILE:linetest>)
  list(APPEND E2E_TESTS e2e_linetest_session e2e_linetest_endings e2e_linetest_small_terminal e2e_terminal_missing)
endif()
set_tests_properties(${E2E_TESTS} PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 120)
