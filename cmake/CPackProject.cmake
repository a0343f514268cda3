# Read by cpack before it makes a package (CPACK_PROJECT_CONFIG_FILE).
#
# CPack's DEB generator stamps every file, archive member and compressed
# stream with SOURCE_DATE_EPOCH when it is set, and with the current time
# otherwise. So that one commit always gives the same package bytes, an unset
# SOURCE_DATE_EPOCH is taken from the commit time of the checkout, or, in a
# source tree without its git history, from a fixed date.

set(gaugelens_fallback_epoch 1767225600) # 2026-01-01 00:00:00 UTC

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch ${gaugelens_fallback_epoch})
  # Only the source tree's own repository counts, not one that happens to
  # contain an unpacked source archive.
  execute_process(
    COMMAND git -c safe.directory=* -C "${CPACK_GAUGELENS_SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE toplevel OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE status ERROR_QUIET)
  if(status EQUAL 0)
    file(REAL_PATH "${toplevel}" toplevel)
    file(REAL_PATH "${CPACK_GAUGELENS_SOURCE_DIR}" source_dir)
    if(toplevel STREQUAL source_dir)
      execute_process(
        COMMAND git -c safe.directory=* -C "${CPACK_GAUGELENS_SOURCE_DIR}" log -1 --format=%ct
        OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE
        RESULT_VARIABLE status ERROR_QUIET)
      if(status EQUAL 0 AND commit_time MATCHES "^[0-9]+$")
        set(epoch ${commit_time})
      endif()
    endif()
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
