# Writes the Debian change log of the package from CHANGELOG.md (cmake -P, at build time):
#   cmake -DIN=CHANGELOG.md -DOUT=changelog -DPACKAGE=prbsgen -DMAINTAINER="Name <address>"
#         -P debian_changelog.cmake
# Each "## VERSION - YYYY-MM-DD" section becomes one entry; "### Heading" a "[ Heading ]"
# line, "- item" a "*" item, its indented lines the item's continuation, other text as is.
# The file's own introduction, above the first version, is left out.
file(STRINGS "${IN}" lines)
set(out "")
set(version "")
function(prbs_close_entry)
  if(version)
    execute_process(COMMAND date -u -R -d "${date} 12:00:00"
                    OUTPUT_VARIABLE stamp OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX REPLACE "^\n+" "" body "${body}")
    string(REGEX REPLACE "\n+$" "" body "${body}")
    string(APPEND out "${PACKAGE} (${version}) unstable; urgency=medium\n\n${body}\n\n"
                      " -- ${MAINTAINER}  ${stamp}\n\n")
    set(out "${out}" PARENT_SCOPE)
  endif()
endfunction()
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([0-9][0-9.]*) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])")
    prbs_close_entry()
    set(version "${CMAKE_MATCH_1}")
    set(date "${CMAKE_MATCH_2}")
    set(body "")
  elseif(NOT version)
    continue()
  elseif(line MATCHES "^### (.*)$")
    string(APPEND body "  [ ${CMAKE_MATCH_1} ]\n")
  elseif(line MATCHES "^- (.*)$")
    string(APPEND body "  * ${CMAKE_MATCH_1}\n")
  elseif(line MATCHES "^  +(.*)$")
    string(APPEND body "    ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
    string(APPEND body "\n")
  else()
    string(APPEND body "  ${line}\n")
  endif()
endforeach()
prbs_close_entry()
if(out STREQUAL "")
  message(FATAL_ERROR "${IN}: no \"## VERSION - YYYY-MM-DD\" section")
endif()
string(REGEX REPLACE "\n+$" "\n" out "${out}")
file(WRITE "${OUT}" "${out}")
