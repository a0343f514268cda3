# Fails when a scan target's object (scan/target_*.cc, each compiled with
# wider instructions than the baseline inside its region) defines code that
# other objects could link to besides its kernel table function. An inline
# function of a header compiled inside a region, such as one of the standard
# library's, is emitted as a weak symbol; the linker keeps one copy of it for
# the whole program, and may keep the wide one, which the baseline code would
# then call on a processor without those instructions. Functions with
# internal linkage (the kernels themselves) stay within their object.
#
# Run as:
#   cmake -D NM=<nm> -D ARCHIVE=<the scan library> -D TARGETS=avx2,avx512,... \
#         -P tools/check_target_objects.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT NM OR NOT ARCHIVE OR NOT TARGETS)
  message(FATAL_ERROR "usage: cmake -D NM=<nm> -D ARCHIVE=<library> -D TARGETS=<names> "
                      "-P check_target_objects.cmake")
endif()

# -P: one "name type [value size]" line per symbol, after a header line per
# member ("library.a[object.o]:" from GNU nm, "object.o:" from llvm-nm);
# -g: external symbols only.
execute_process(COMMAND ${NM} -P -g --defined-only ${ARCHIVE}
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${ARCHIVE}:\n${errors}")
endif()
string(REPLACE "," ";" TARGETS "${TARGETS}")
string(REPLACE "\n" ";" lines "${listing}")
set(member "")
set(violations "")
foreach(line IN LISTS lines)
  if(line MATCHES "^(.*\\[)?target_([a-z0-9]+)\\.cc\\.o\\]?:$")
    set(member ${CMAKE_MATCH_2})
    set(seen_${member} TRUE)
  elseif(line MATCHES "\\.o\\]?:$")
    set(member "")
  elseif(member AND line MATCHES "^([^ ]+) ([TWi]) ?")
    # Code: T in a text section, W a weak function, i an indirect one. Data
    # (the UTF-8 tables) is the same whatever the instructions.
    set(symbol ${CMAKE_MATCH_1})
    if(symbol MATCHES "kernels_for_${member}E")
      set(table_${member} TRUE)
    elseif(symbol STREQUAL "__clang_call_terminate")
      # clang's own helper for an exception leaving noexcept code, made
      # with the build's instruction set: it only calls std::terminate.
    else()
      string(APPEND violations "  target_${member}.cc.o defines ${symbol}\n")
    endif()
  endif()
endforeach()

foreach(target IN LISTS TARGETS)
  if(NOT seen_${target})
    string(APPEND violations "  no object target_${target}.cc.o in ${ARCHIVE}\n")
  elseif(NOT table_${target})
    string(APPEND violations "  target_${target}.cc.o does not define kernels_for_${target}\n")
  endif()
endforeach()
if(violations)
  message(FATAL_ERROR "scan target objects define more, or less, than their kernel table:\n"
                      "${violations}")
endif()
list(LENGTH TARGETS count)
message(STATUS "${count} target objects, each defining its kernel table alone")
