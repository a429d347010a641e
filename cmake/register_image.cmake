# The LMX2820 register image built into the program: data/clockregistry.csv, the one source of
# both the shipped file and the built-in copy, becomes a source file of prbs_spi. Editing the
# file re-runs the configuration, so the copy never goes stale.
set(PRBS_IMAGE_CSV ${PROJECT_SOURCE_DIR}/data/clockregistry.csv)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PRBS_IMAGE_CSV})
file(READ ${PRBS_IMAGE_CSV} PRBS_IMAGE_TEXT)
if(PRBS_IMAGE_TEXT MATCHES "\\)csv\"")
  message(FATAL_ERROR "data/clockregistry.csv must not contain )csv\"")
endif()
set(PRBS_IMAGE_CPP ${CMAKE_BINARY_DIR}/generated/builtin_register_image.cpp)
file(CONFIGURE OUTPUT ${PRBS_IMAGE_CPP} @ONLY CONTENT
"// Generated from data/clockregistry.csv when the build is configured; edit that file.
extern const char kBuiltinRegisterImageText[];
extern const unsigned long kBuiltinRegisterImageSize;
const char kBuiltinRegisterImageText[] = R\"csv(@PRBS_IMAGE_TEXT@)csv\";
const unsigned long kBuiltinRegisterImageSize = sizeof kBuiltinRegisterImageText - 1;
")
target_sources(prbs_spi PRIVATE ${PRBS_IMAGE_CPP})
