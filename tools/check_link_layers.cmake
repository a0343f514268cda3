# Fails when a module's library needs an out-of-line symbol that another
# module defines and the module may not use: a call through the other
# module's header, or through a function or variable declared by hand. The
# allowed graph is src/modules.cmake, the same file the build links by and
# the include check (check_layers.cmake) reads.
#
# Run as:
#   cmake -D SOURCE_DIR=<checkout> -D NM=<nm> -D ARCHIVE_<module>=<library> ... \
#         -P tools/check_link_layers.cmake
# with one ARCHIVE_ for each module that has sources (every one but `base`).
#
# Each archive's external symbols are read with nm. A symbol that the archive
# needs (undefined, weak or not) is fine when the archive defines it too, when
# a module it may use defines it, or when no module defines it: then it comes
# from the C or C++ runtime. Inline functions and templates are compiled into
# each module that uses them and defined there, so a call of another module's
# inline code is no symbol this check can see: the include check catches it.
# An archive for which nm lists no symbol at all would pass unchecked (an
# archive of no code, or of objects whose symbols this nm cannot read, such
# as link-time optimisation's), so it fails.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR OR NOT NM)
  message(FATAL_ERROR "usage: cmake -D SOURCE_DIR=<checkout> -D NM=<nm> "
                      "-D ARCHIVE_<module>=<library>... -P check_link_layers.cmake")
endif()
include(${SOURCE_DIR}/src/modules.cmake)

set(checked "")
foreach(module IN LISTS GAUGELENS_MODULES)
  if(NOT DEFINED ARCHIVE_${module})
    continue()
  endif()
  list(APPEND checked ${module})
  # -P: one "name type [value size]" line per symbol; -g: external ones only.
  execute_process(COMMAND ${NM} -P -g ${ARCHIVE_${module}}
                  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} failed on ${ARCHIVE_${module}}:\n${errors}")
  endif()
  string(REPLACE "\n" ";" lines "${listing}")
  set(needs_${module} "")
  set(listed FALSE)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([^ ]+) ([A-Za-z]) ?")
      continue()  # the member headers "library.a[object.o]:" and blank lines
    endif()
    set(listed TRUE)
    set(symbol ${CMAKE_MATCH_1})
    if(CMAKE_MATCH_2 MATCHES "^[Uwv]$")
      list(APPEND needs_${module} ${symbol})
    elseif(NOT module IN_LIST "defined_by_${symbol}")
      list(APPEND "defined_by_${symbol}" ${module})
    endif()
  endforeach()
  if(NOT listed)
    message(FATAL_ERROR "${NM} lists no symbols in ${ARCHIVE_${module}}: module '${module}' "
                        "would go unchecked")
  endif()
endforeach()

# Modules with sources that the caller did not name would go unchecked.
foreach(module IN LISTS GAUGELENS_MODULES)
  if(NOT module IN_LIST checked AND NOT module STREQUAL "base")
    message(FATAL_ERROR "no ARCHIVE_${module} given: module '${module}' would go unchecked")
  endif()
endforeach()

find_program(CXXFILT c++filt)
set(violations "")
foreach(module IN LISTS checked)
  list(REMOVE_DUPLICATES needs_${module})
  foreach(symbol IN LISTS needs_${module})
    set(definers "${defined_by_${symbol}}")
    if(definers STREQUAL "" OR module IN_LIST definers)
      continue()
    endif()
    set(allowed FALSE)
    foreach(definer IN LISTS definers)
      if(definer IN_LIST GAUGELENS_USES_${module})
        set(allowed TRUE)
      endif()
    endforeach()
    if(allowed)
      continue()
    endif()
    set(shown ${symbol})
    if(CXXFILT)
      execute_process(COMMAND ${CXXFILT} ${symbol} OUTPUT_VARIABLE shown
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
    endif()
    string(REPLACE ";" ", " definers "${definers}")
    string(APPEND violations "  ${module} may not use ${definers}: ${shown}\n")
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "references against the module graph:\n${violations}")
endif()
list(LENGTH checked count)
message(STATUS "module graph respected by the symbols of ${count} libraries")
