# The start-up benchmark (bench/startup.py): the anchors prbsgen is measured against, and the
# tool that times a start to a mapped window (through the X server) or a listening port.
if(PRBS_BENCH)
  add_executable(prbs_anchor_window ${PROJECT_SOURCE_DIR}/bench/startup/anchor_window.cpp)
  target_link_libraries(prbs_anchor_window PRIVATE Qt6::Widgets)
  find_package(Qt6 REQUIRED COMPONENTS Network)
  add_executable(prbs_anchor_headless ${PROJECT_SOURCE_DIR}/bench/startup/anchor_headless.cpp)
  target_link_libraries(prbs_anchor_headless PRIVATE Qt6::Network)
  pkg_check_modules(XCB IMPORTED_TARGET xcb)
  if(XCB_FOUND)
    add_executable(prbs_startclock ${PROJECT_SOURCE_DIR}/bench/startup/startclock.cpp)
    target_link_libraries(prbs_startclock PRIVATE PkgConfig::XCB)
  endif()
  set_target_properties(prbs_anchor_window prbs_anchor_headless PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
endif()
