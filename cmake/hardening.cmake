# Debian's hardening flags, as dpkg-buildflags gives them to a package build with every
# hardening feature on: _FORTIFY_SOURCE, the strong stack protector, format-string checks, and
# a read-only relocation table bound at start (-z relro, -z now). The whole build gets them, so
# the tests run the code the package ships. The build type keeps its own -O and -g; the
# sanitizer builds go without (they instrument the same calls), and a build without
# optimization without _FORTIFY_SOURCE, which needs it.
option(PRBS_HARDENING "Build with Debian's hardening flags (dpkg-buildflags)" ON)
if(PRBS_HARDENING AND NOT PRBS_SANITIZE AND NOT PRBS_TSAN)
  find_program(PRBS_DPKG_BUILDFLAGS dpkg-buildflags)
  if(NOT PRBS_DPKG_BUILDFLAGS)
    message(WARNING "dpkg-buildflags not found (package dpkg-dev): building without hardening flags")
  else()
    function(prbs_buildflags var out)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${PRBS_DPKG_BUILDFLAGS} --get ${var}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
      separate_arguments(flags UNIX_COMMAND "${flags}")
      # Optimization and debug information belong to the build type; the prefix maps name the
      # folder dpkg-buildflags ran in, not the sources. -Wdate-time would reject the build
      # stamp the version text shows (__DATE__ __TIME__), which gcc takes from
      # SOURCE_DATE_EPOCH when that is set, so a reproducible build stays possible.
      list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|f(file|debug|macro)-prefix-map=.*|Wdate-time)$")
      set(${out} ${flags} PARENT_SCOPE)
    endfunction()
    prbs_buildflags(CPPFLAGS prbs_cppflags)
    prbs_buildflags(CXXFLAGS prbs_cxxflags)
    prbs_buildflags(LDFLAGS prbs_ldflags)
    foreach(flag IN LISTS prbs_cppflags)
      if(flag MATCHES "^-D_FORTIFY_SOURCE")
        add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
      else()
        add_compile_options(${flag})
      endif()
    endforeach()
    add_compile_options(${prbs_cxxflags})
    add_link_options(${prbs_ldflags})
    list(JOIN prbs_cppflags " " shown)
    foreach(part IN LISTS prbs_cxxflags prbs_ldflags)
      string(APPEND shown " ${part}")
    endforeach()
    message(STATUS "Hardening flags: ${shown}")
  endif()
endif()
