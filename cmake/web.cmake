# The web page (--http): a module of its own, prbsgen-web.so, with libmicrohttpd, loaded by the
# program only when asked for (app/web_module.cpp), as the window module is. It takes the
# program's levels from the program, which exports its symbols; a start without --http maps
# neither it nor the HTTP library. The page's files (data/web/) are built into it; Chart.js is
# served from Debian's libjs-chart.js.
pkg_check_modules(MHD REQUIRED IMPORTED_TARGET libmicrohttpd)

set(PRBS_WEB_ASSETS
  kIndexHtml=${PROJECT_SOURCE_DIR}/data/web/index.html
  kAppJs=${PROJECT_SOURCE_DIR}/data/web/app.js
  kStyleCss=${PROJECT_SOURCE_DIR}/data/web/style.css
  kFaviconSvg=${PROJECT_SOURCE_DIR}/data/prbsgen.svg)
set(PRBS_WEB_ASSET_FILES ${PRBS_WEB_ASSETS})
list(TRANSFORM PRBS_WEB_ASSET_FILES REPLACE "^[A-Za-z]+=" "")
set(PRBS_WEB_ASSETS_HEADER ${CMAKE_BINARY_DIR}/generated/remote/web/web_assets_data.h)
add_custom_command(OUTPUT ${PRBS_WEB_ASSETS_HEADER}
  COMMAND ${CMAKE_COMMAND} "-DFILES=${PRBS_WEB_ASSETS}" -DOUT=${PRBS_WEB_ASSETS_HEADER}
          -P ${PROJECT_SOURCE_DIR}/cmake/embed_web.cmake
  DEPENDS ${PRBS_WEB_ASSET_FILES} ${PROJECT_SOURCE_DIR}/cmake/embed_web.cmake
  COMMENT "Building the web page's files into the web module" VERBATIM)

file(GLOB PRBS_WEB_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/remote/web/*.cpp)
add_library(prbs_web STATIC ${PRBS_WEB_SOURCES} ${PRBS_WEB_ASSETS_HEADER})
set_target_properties(prbs_web PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_include_directories(prbs_web PUBLIC ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(prbs_web PUBLIC prbs_remote PkgConfig::MHD)

prbs_program_module(web prbs_web PkgConfig::MHD)

if(TARGET test_remote)
  target_link_libraries(test_remote PRIVATE prbs_web)
endif()

if(PRBS_TESTS)
  # The page in a real browser (Debian's chromium, chromium-driver, python3-selenium) and the
  # metrics scraped by a real Prometheus on a loopback port of its own.
  add_test(NAME Web.BrowserShowsFollowsAndChangesTheBoard
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_web_browser.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  add_test(NAME Web.PrometheusScrapesTheMetrics
    COMMAND ${PRBS_SYSTEM_PYTHON} ${PROJECT_SOURCE_DIR}/tests/remote/test_web_prometheus.py
            $<TARGET_FILE:prbsgen> ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
  set_tests_properties(Web.BrowserShowsFollowsAndChangesTheBoard Web.PrometheusScrapesTheMetrics
    PROPERTIES TIMEOUT 180)
endif()

if(PRBS_TESTS)
  # The picture of the page after a simulated hour (docs/web.png), for a person to look at; no
  # CTest test: PRBS_SHOT_DIR=docs build/prbs_web_shot, from a folder with clockregistry.csv.
  add_executable(prbs_web_shot ${PROJECT_SOURCE_DIR}/tests/web/web_shot.cpp
                               ${PROJECT_SOURCE_DIR}/tests/test_main.cpp)
  target_link_libraries(prbs_web_shot PRIVATE ${PRBS_APP_WITH_VIEW} prbs_web GTest::gtest)
  target_include_directories(prbs_web_shot PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(prbs_web_shot PRIVATE PRBS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

if(TARGET prbs_bench)
  target_link_libraries(prbs_bench PRIVATE prbs_web)
endif()
