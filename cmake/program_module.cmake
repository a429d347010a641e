# A module of the program, prbsgen-<name>.so, that the program loads only when an option asks for
# it (app/program_module.cpp finds it beside the program in a build, at lib/prbsgen/<name> when
# installed): the objects of the static library `objects`, linked with Qt Core and the libraries
# that follow, the rest taken from the program, which exports its symbols. A stripped install
# (cpack, cmake --install --strip) drops the compiler's version notes from it, as from the
# program.
function(prbs_program_module name objects)
  set(target prbsgen_${name})
  add_library(${target} MODULE $<TARGET_OBJECTS:${objects}>)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE Qt6::Core ${ARGN})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME prbsgen-${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
  add_dependencies(prbsgen ${target})
  install(TARGETS ${target} LIBRARY DESTINATION lib/prbsgen/${name})
  install(CODE "set(PRBS_OBJCOPY \"${CMAKE_OBJCOPY}\")
    set(PRBS_MODULE_FILE \"lib/prbsgen/${name}/$<TARGET_FILE_NAME:${target}>\")")
  install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND "${PRBS_OBJCOPY}" --remove-section=.comment --remove-section=.note
                              "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${PRBS_MODULE_FILE}"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()
  ]])
endfunction()
