# Run by cpack on the staged files before it packs them
# (CPACK_PRE_BUILD_SCRIPTS): gives them the layout Debian policy asks of a
# package, which a plain install has no reason to follow.
#
# - /usr/share/doc/gaugelens/changelog.gz: the Debian changelog of a native
#   package, made from CHANGELOG.md, which it replaces.
# - The license is in the copyright file already, so LICENSE goes.
# - The manual page and documents over 4 kB are compressed with gzip -9n: no
#   name or time in the header, so the bytes depend on the content alone.
# - Folders get mode 755 whatever the builder's umask.
# - The binary loses the .comment section (compiler versions) and the .note
#   section, as dh_strip does; the build ID stays.

include(${CPACK_GAUGELENS_SOURCE_DIR}/cmake/DebianChangelog.cmake)

set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(doc "${root}/usr/share/doc/gaugelens")

find_program(gaugelens_gzip gzip REQUIRED)

function(gzip_in_place path)
  execute_process(COMMAND "${gaugelens_gzip}" -9nf "${path}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${path} failed")
  endif()
endfunction()

gaugelens_debian_changelog("${CPACK_GAUGELENS_SOURCE_DIR}/CHANGELOG.md" gaugelens
                           "${CPACK_GAUGELENS_VERSION}" "${CPACK_PACKAGE_CONTACT}"
                           "$ENV{SOURCE_DATE_EPOCH}" changelog)
file(WRITE "${doc}/changelog" "${changelog}")
file(CHMOD "${doc}/changelog" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
gzip_in_place("${doc}/changelog")
file(REMOVE "${doc}/CHANGELOG.md" "${doc}/LICENSE")

gzip_in_place("${root}/usr/share/man/man1/gaugelens.1")
file(GLOB documents LIST_DIRECTORIES false "${doc}/*")
foreach(document IN LISTS documents)
  file(SIZE "${document}" size)
  if(size GREATER 4096 AND NOT document MATCHES "(\\.gz|/copyright)$")
    gzip_in_place("${document}")
  endif()
endforeach()

# The staged folders were made under the builder's umask; the package's are
# the same everywhere.
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
         GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()

execute_process(
  COMMAND "${CPACK_GAUGELENS_STRIP}" --remove-section=.comment --remove-section=.note
          "${root}/usr/bin/gaugelens"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_GAUGELENS_STRIP} could not remove .comment and .note")
endif()
