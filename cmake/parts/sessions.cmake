# Short sessions of the expander tools in tmux, with their traces decoded.
if(BUILD_TESTING AND TARGET pcftest AND TARGET pcfctl)
  set(SESSIONS_DIR ${CMAKE_SOURCE_DIR}/tests/sessions)
  add_test(NAME session_pcftest COMMAND bash ${SESSIONS_DIR}/pcftest_session.sh $<TARGET_FILE:pcftest>)
  add_test(NAME session_pcfctl COMMAND bash ${SESSIONS_DIR}/pcfctl_session.sh $<TARGET_FILE:pcfctl>)
  set_tests_properties(session_pcftest session_pcfctl PROPERTIES SKIP_RETURN_CODE 77 LABELS e2e TIMEOUT 120)
endif()
