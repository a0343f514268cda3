# The shared test material (real snapshots, decimal conversion vectors, the
# snapshot generator) lives beside the checkout, not in it. A clone without
# it still builds the program alone (GAUGELENS_TESTS=OFF, the app preset);
# whatever needs it stops at configuration, naming what is missing and what
# needs it, rather than failing halfway through the build.

# gaugelens_require_shared_material(ITEM USE [ITEM USE]...): each ITEM is a
# path under GAUGELENS_SHARED_DIR, and USE a clause that says what needs it
# ("which the unit tests read").
function(gaugelens_require_shared_material)
  set(pairs ${ARGN})
  set(missing "")
  while(pairs)
    list(POP_FRONT pairs item use)
    if(NOT EXISTS "${GAUGELENS_SHARED_DIR}/${item}")
      string(APPEND missing "\n  ${item}, ${use}")
    endif()
  endwhile()
  if(missing)
    cmake_path(ABSOLUTE_PATH GAUGELENS_SHARED_DIR NORMALIZE OUTPUT_VARIABLE folder)
    message(FATAL_ERROR
      "The shared test material is missing from ${folder} (GAUGELENS_SHARED_DIR):"
      "${missing}\n"
      "Point GAUGELENS_SHARED_DIR at the folder that holds it, or build the "
      "program alone with `cmake --workflow --preset app` (GAUGELENS_TESTS=OFF).")
  endif()
endfunction()
