# mDNS/DNS-SD (remote/mdns/): the announcer talks to the host's Avahi daemon through
# libavahi-client, which brings libdbus and its own libraries with it. So it is a module,
# prbsgen-mdns.so, that the program loads only with --mdns (app/load_mdns.cpp), as it loads the
# window module only with a window: a start without --mdns loads none of them. The module takes
# the announcement (remote/mdns.cpp) and Qt Core from the program, which exports its symbols.
pkg_check_modules(AVAHI_CLIENT REQUIRED IMPORTED_TARGET avahi-client)
file(GLOB PRBS_MDNS_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/remote/mdns/*.cpp)
add_library(prbs_mdns STATIC ${PRBS_MDNS_SOURCES})
target_link_libraries(prbs_mdns PUBLIC prbs_remote PkgConfig::AVAHI_CLIENT)
set_target_properties(prbs_mdns PROPERTIES POSITION_INDEPENDENT_CODE ON)
prbs_program_module(mdns prbs_mdns PkgConfig::AVAHI_CLIENT)

# The tests of the LAN discovery: each runs inside private namespaces (tests/support/netns.py)
# with its own portmapper, system bus and Avahi daemon, never the machine's own. Without root or
# unshare(1) they report themselves skipped.
if(PRBS_TESTS)
  add_test(NAME Netns.PrivateDaemonsAnswerInsideAndLeaveNothingOutside
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/test_netns.py)
  set_tests_properties(Netns.PrivateDaemonsAnswerInsideAndLeaveNothingOutside
    PROPERTIES TIMEOUT 120 SKIP_RETURN_CODE 77)
  # The announcer itself, read back with avahi-browse while what it announces changes.
  add_executable(test_mdns_publisher ${PROJECT_SOURCE_DIR}/tests/mdns/test_publisher.cpp)
  target_link_libraries(test_mdns_publisher PRIVATE prbs_mdns GTest::gtest)
  add_test(NAME Mdns.PublisherFollowsTheAnnouncementOnTheNetwork
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/support/netns.py --avahi --
            $<TARGET_FILE:test_mdns_publisher>)
  set_tests_properties(Mdns.PublisherFollowsTheAnnouncementOnTheNetwork
    PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
  # The program with --mdns as avahi-browse and lxi-tools see it (tests/remote/test_mdns.py).
  foreach(case IN ITEMS
      "announce;AnnouncedWithTheIdentityRenamedOnACollisionWithdrawnBySigterm"
      "restart;AnnouncedAgainWhenTheAvahiDaemonRestarts"
      "no-daemon;WithoutAvahiOneMessageAndScpiServes"
      "loopback;APortOnLoopbackIsNotAnnounced"
      "lxi;LxiDiscoverListsTheBoard"
      "lxi-vxi11;LxiDiscoverListsTheVxi11Service")
    list(GET case 0 scenario)
    list(GET case 1 name)
    add_test(NAME Mdns.${name}
      COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_mdns.py ${scenario}
              $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
    set_tests_properties(Mdns.${name} PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
  endforeach()
endif()
