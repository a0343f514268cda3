# Fails when a source under src/ includes a header of a module it may not
# use. Run as: cmake -D SOURCE_DIR=<checkout> -P tools/check_layers.cmake
# The allowed graph is src/modules.cmake, the same file the build links by.
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "usage: cmake -D SOURCE_DIR=<checkout> -P check_layers.cmake")
endif()
include(${SOURCE_DIR}/src/modules.cmake)

set(violations "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
     ${SOURCE_DIR}/src/*.h ${SOURCE_DIR}/src/*.cc ${SOURCE_DIR}/src/*.inc)
foreach(source IN LISTS sources)
  string(REGEX MATCH "^[^/]+" module "${source}")
  if(source STREQUAL module)
    continue()  # files at the top of src/ (build files) belong to no module
  endif()
  if(NOT module IN_LIST GAUGELENS_MODULES)
    string(APPEND violations "  src/${source}: folder '${module}' is not a module in src/modules.cmake\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    if(NOT line MATCHES "\"([^/\"]+)/[^\"]*\"")
      continue()
    endif()
    set(used ${CMAKE_MATCH_1})
    if(NOT used STREQUAL module AND NOT used IN_LIST GAUGELENS_USES_${module})
      string(APPEND violations "  src/${source}: ${module} may not use ${used} (${line})\n")
    endif()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes against the module graph:\n${violations}")
endif()
list(LENGTH sources count)
message(STATUS "module graph respected by ${count} files")
