# The remote-control port: the program listens with Qt Network; its end-to-end tests start the
# real program headless on the simulated board and talk to it as a client would (pyvisa over
# its TCP socket backend, and raw sockets for bad input).
find_package(Qt6 REQUIRED COMPONENTS Network)
target_link_libraries(prbs_app PUBLIC Qt6::Network)

if(PRBS_TESTS)
  # The same frequency change made on the panel, traced, to compare with the remote one.
  add_executable(prbs_panel_change ${PROJECT_SOURCE_DIR}/tests/scpi/panel_change.cpp)
  target_link_libraries(prbs_panel_change PRIVATE prbs_app)
endif()
