# The user guide: docs/guide.md rendered as HTML with its pictures at build time (Debian's
# python3-markdown, scripts/render_guide.py) into guide/ beside the program, where the Help
# panel's User Guide button finds it in a build folder, and installed with the other documents.
include(GNUInstallDirs)
set(PRBS_GUIDE_OUT ${PROJECT_BINARY_DIR}/guide)
target_compile_definitions(prbs_app PRIVATE PRBS_DOC_DIR="${CMAKE_INSTALL_FULL_DOCDIR}")
execute_process(COMMAND /usr/bin/python3 -c "import markdown"
                RESULT_VARIABLE PRBS_NO_MARKDOWN OUTPUT_QUIET ERROR_QUIET)
if(PRBS_NO_MARKDOWN)
  message(WARNING "python3-markdown is missing (scripts/install-deps.sh installs it): the user "
                  "guide is not rendered, and the Help panel's User Guide button says so")
  return()
endif()
file(GLOB PRBS_GUIDE_PICTURES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.png
     ${PROJECT_SOURCE_DIR}/docs/screens/*.png)
add_custom_command(
  OUTPUT ${PRBS_GUIDE_OUT}/guide.html
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${PRBS_GUIDE_OUT}
  COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/render_guide.py
          ${PROJECT_SOURCE_DIR}/docs/guide.md ${PRBS_GUIDE_OUT}
  DEPENDS ${PROJECT_SOURCE_DIR}/docs/guide.md ${PROJECT_SOURCE_DIR}/scripts/render_guide.py
          ${PRBS_GUIDE_PICTURES}
  COMMENT "Rendering the user guide" VERBATIM)
add_custom_target(prbs_guide ALL DEPENDS ${PRBS_GUIDE_OUT}/guide.html)
add_dependencies(prbsgen prbs_guide)
install(DIRECTORY ${PRBS_GUIDE_OUT}/ DESTINATION ${CMAKE_INSTALL_DOCDIR})
