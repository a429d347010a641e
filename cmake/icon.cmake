# The window icon: data/prbsgen.svg rendered at build time as PNG files of the sizes a window
# manager asks for, compiled into the program as resources (:/icons/prbsgen-SIZE.png). The
# installed theme icon is the SVG itself.
find_package(Qt6 REQUIRED COMPONENTS Svg)
add_executable(prbs_render_icon ${PROJECT_SOURCE_DIR}/cmake/render_icon.cpp)
target_link_libraries(prbs_render_icon PRIVATE Qt6::Gui Qt6::Svg)
# The sizes Qt itself draws a scalable icon in for the window manager, and 48 for task
# switchers; every size is sent to the X server with the window, so no larger one.
set(PRBS_ICON_SIZES 16 32 48 64 128)
set(PRBS_ICON_DIR ${CMAKE_BINARY_DIR}/generated/icons)
set(PRBS_ICON_PNGS "")
foreach(size IN LISTS PRBS_ICON_SIZES)
  list(APPEND PRBS_ICON_PNGS ${PRBS_ICON_DIR}/prbsgen-${size}.png)
endforeach()
add_custom_command(OUTPUT ${PRBS_ICON_PNGS}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PRBS_ICON_DIR}
  COMMAND prbs_render_icon ${PROJECT_SOURCE_DIR}/data/prbsgen.svg ${PRBS_ICON_DIR}
          ${PRBS_ICON_SIZES}
  DEPENDS prbs_render_icon ${PROJECT_SOURCE_DIR}/data/prbsgen.svg
  COMMENT "Rendering the window icon")
qt_add_resources(prbsgen prbsgen_icon PREFIX /icons BASE ${PRBS_ICON_DIR} FILES ${PRBS_ICON_PNGS})
