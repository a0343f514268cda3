# Install layout and the Debian package. Included from the top-level
# CMakeLists.txt after the gaugelens target and GNUInstallDirs, so every
# destination below is relative to CMAKE_INSTALL_PREFIX and honours DESTDIR.

install(TARGETS gaugelens RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/doc/gaugelens.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion looks in share/bash-completion/completions under every
# folder of XDG_DATA_DIRS, which defaults to /usr/local/share:/usr/share, for
# a file named after the command.
install(FILES ${PROJECT_SOURCE_DIR}/completions/gaugelens.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME gaugelens)
# Where zsh and fish look depends on the prefix, and the prefix may still
# change at install time (cmake --install --prefix), so the script picks the
# folders then.
install(CODE "set(gaugelens_completions_source \"${PROJECT_SOURCE_DIR}/completions\")
set(gaugelens_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallCompletions.cmake)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
              ${PROJECT_SOURCE_DIR}/CHANGELOG.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# A Debian package states its license in /usr/share/doc/<package>/copyright,
# in the machine-readable copyright format, where the MIT license is called
# Expat. The file is made from LICENSE here and added by CPack only, so a
# plain install gets just LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE gaugelens_license_text)
string(FIND "${gaugelens_license_text}" "Permission is hereby granted" gaugelens_license_start)
string(SUBSTRING "${gaugelens_license_text}" ${gaugelens_license_start} -1
       gaugelens_license_text)
string(STRIP "${gaugelens_license_text}" gaugelens_license_text)
# The license text is a continuation of the License field: every line is
# indented by one space and an empty line is written as " .".
string(REPLACE "\n\n" "\n.\n" gaugelens_license_text "${gaugelens_license_text}")
string(REPLACE "\n" "\n " gaugelens_license_text "${gaugelens_license_text}")
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/packaging/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: gaugelens

Files: *
Copyright: 2026 the gaugelens developers
License: Expat
 ${gaugelens_license_text}
" @ONLY)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
install(FILES ${PROJECT_BINARY_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
# lintian reads a static PIE otherwise than a dynamic program, and an
# override that matches nothing is a tag of its own: each kind of binary has
# its own file.
if(GAUGELENS_STATIC)
  set(gaugelens_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides-static)
else()
  set(gaugelens_lintian_overrides ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides)
endif()
install(FILES ${gaugelens_lintian_overrides}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME gaugelens
        COMPONENT debian EXCLUDE_FROM_ALL)

# `cpack -G DEB` in the build folder makes gaugelens_<version>_<arch>.deb.
# It is a native package: its version is the project's, without a Debian
# revision, and its changelog is made from CHANGELOG.md.
set(CPACK_PACKAGE_NAME gaugelens)
set(CPACK_PACKAGE_VENDOR "the gaugelens developers")
set(CPACK_PACKAGE_CONTACT "gaugelens developers <maintainers@gaugelens.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read-only KV-cache metric inspector")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "gaugelens reads one snapshot of the Prometheus text exposition format from\n"
    "standard input or a file, selects the KV-cache metrics of an inference\n"
    "server by name and prints them as a tab-separated table or as JSON.\n"
    "Selected sample lines are checked strictly. Values keep the producer's\n"
    "units and spelling. It contacts no server and changes nothing.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
# Everything a plain install gets, plus the copyright file.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};gaugelens;ALL;/"
    "${PROJECT_BINARY_DIR};gaugelens;debian;/")
# The install runs with the package's own prefix, /usr, and DESTDIR pointing
# at the staging folder, so that the completion folders are chosen for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends is computed by dpkg-shlibdeps from the binary (empty for a static one).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack names the build machine's architecture; a cross build's package is
# for the target's, which dpkg-architecture knows from the GNU triple.
if(CMAKE_CROSSCOMPILING AND GAUGELENS_CROSS_TRIPLE)
  find_program(GAUGELENS_DPKG_ARCHITECTURE dpkg-architecture)
  if(GAUGELENS_DPKG_ARCHITECTURE)
    execute_process(
      COMMAND ${GAUGELENS_DPKG_ARCHITECTURE} --host-type ${GAUGELENS_CROSS_TRIPLE}
              --query DEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE status ERROR_QUIET)
    if(NOT status EQUAL 0)
      unset(CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    endif()
  endif()
endif()

# Read by cmake/CPackProject.cmake (the time stamps) and
# cmake/DebianPolicy.cmake (Debian's layout of the staged files), which CPack
# runs when it makes the package.
set(CPACK_GAUGELENS_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_GAUGELENS_VERSION ${PROJECT_VERSION})
set(CPACK_GAUGELENS_STRIP ${CMAKE_STRIP})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/CPackProject.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/DebianPolicy.cmake)

include(CPack)
