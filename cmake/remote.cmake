# The remote-control port: the program listens on a plain TCP socket; its end-to-end tests start the
# real program headless on the simulated board and talk to it as a client would (pyvisa over
# its TCP socket backend, and raw sockets for bad input).

if(PRBS_TESTS)
  # Debian's python3 with python3-pyvisa and python3-pyvisa-py (scripts/install-deps.sh); a
  # python3 found earlier on PATH (a private pyenv) may not see those packages.
  find_program(PRBS_SYSTEM_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
  if(NOT PRBS_SYSTEM_PYTHON)
    find_program(PRBS_SYSTEM_PYTHON python3 REQUIRED)
  endif()
  # The same frequency change made on the panel, traced, to compare with the remote one.
  add_executable(prbs_panel_change ${PROJECT_SOURCE_DIR}/tests/remote/tools/panel_change.cpp)
  target_link_libraries(prbs_panel_change PRIVATE prbs_app)
  add_test(NAME Scpi.PyvisaClientDrivesTheHeadlessProgram
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_remote_control.py
            $<TARGET_FILE:prbsgen> $<TARGET_FILE:prbs_panel_change>
            ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  add_test(NAME Scpi.BadClientsDisturbNoOne
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_bad_input.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  # The Python driver (python/prbsgen_instrument.py, Debian's python3-pymeasure) as a lab's
  # script uses it.
  add_test(NAME Scpi.PymeasureDriverStaircaseAndInstrumentErrors
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_pymeasure_driver.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  add_test(NAME Scpi.DecimalCommaLocaleChangesNoNumber
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_locale.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  add_test(NAME Scpi.ListModeWaitsOnOpcAndServesTheOthers
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_list_mode.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  set_tests_properties(Scpi.PyvisaClientDrivesTheHeadlessProgram Scpi.BadClientsDisturbNoOne
    Scpi.PymeasureDriverStaircaseAndInstrumentErrors Scpi.DecimalCommaLocaleChangesNoNumber
    Scpi.ListModeWaitsOnOpcAndServesTheOthers
    PROPERTIES TIMEOUT 180)
endif()
