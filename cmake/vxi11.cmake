# The VXI-11 server (remote/vxi11*.cpp): ONC RPC and XDR through libtirpc, which brings
# Kerberos and GSSAPI with it (seven further shared objects). So it is a module,
# prbsgen-vxi11.so, that the program loads only with --vxi11 (app/load_vxi11.cpp), as it loads
# the window module only with a window: a start without --vxi11 loads none of them. The module
# takes the remote level and the rest from the program, which exports its symbols.
pkg_check_modules(LIBTIRPC REQUIRED IMPORTED_TARGET libtirpc)
file(GLOB PRBS_VXI11_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/remote/vxi11*.cpp)
add_library(prbs_vxi11 STATIC ${PRBS_VXI11_SOURCES})
target_link_libraries(prbs_vxi11 PUBLIC prbs_remote PkgConfig::LIBTIRPC)
set_target_properties(prbs_vxi11 PROPERTIES POSITION_INDEPENDENT_CODE ON)
prbs_program_module(vxi11 prbs_vxi11 PkgConfig::LIBTIRPC)

if(PRBS_TESTS)
  # The protocol tests link the server itself; the process tests load the module.
  if(TARGET test_remote)
    target_link_libraries(test_remote PRIVATE prbs_vxi11)
  endif()
  # The real clients (pyvisa-py, lxi-tools) against the program in a private network with its
  # own portmapper (tests/support/vxi11_netns.py); skipped where namespaces cannot be made.
  add_test(NAME Vxi11.PyvisaAndLxiClientsInAPrivateNetwork
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_vxi11_clients.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  # Two instances on simulated C and D boards: links for either board through the one that
  # holds the registration, kill -9 of either, restart, and nothing left after SIGTERM.
  add_test(NAME Vxi11.TwoBoardsOneHostSurviveAKill
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_vxi11_boards.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  # A host without a portmapper: one message, and everything else runs on.
  add_test(NAME Vxi11.WithoutAPortmapperOneMessageAndItRunsOn
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_vxi11_no_portmapper.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  set_tests_properties(Vxi11.PyvisaAndLxiClientsInAPrivateNetwork Vxi11.TwoBoardsOneHostSurviveAKill
    Vxi11.WithoutAPortmapperOneMessageAndItRunsOn PROPERTIES TIMEOUT 240 SKIP_RETURN_CODE 77)
endif()


# The benchmark of a VXI-11 query against the raw socket's (bench/bench_vxi11.cpp).
if(TARGET prbs_bench)
  target_link_libraries(prbs_bench PRIVATE prbs_vxi11)
endif()

# A sanitizer's run-time intercepts the XDR routines and looks up the real ones once, when the
# program starts; libtirpc loaded later with the module would leave them unfound. Under a
# sanitizer the program therefore links libtirpc itself (a test build; the package never
# carries it).
if(PRBS_SANITIZE OR PRBS_TSAN)
  target_link_options(prbsgen PRIVATE "LINKER:--no-as-needed")
  target_link_libraries(prbsgen PRIVATE PkgConfig::LIBTIRPC)
endif()
