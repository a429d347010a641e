# The tests of the LAN discovery: each runs inside private namespaces (tests/support/netns.py)
# with its own portmapper, system bus and Avahi daemon, never the machine's own. Without root or
# unshare(1) they report themselves skipped.

if(PRBS_TESTS)
  add_test(NAME Netns.PrivateDaemonsAnswerInsideAndLeaveNothingOutside
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/test_netns.py)
  set_tests_properties(Netns.PrivateDaemonsAnswerInsideAndLeaveNothingOutside
    PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
endif()
