# Installs the zsh and fish completions where the shells of a Debian system
# find them without any set-up, which depends on the install prefix:
#
#   prefix      zsh                                fish
#   /usr        share/zsh/vendor-completions       share/fish/vendor_completions.d
#   /usr/local  share/zsh/site-functions           /etc/fish/completions
#   other       share/zsh/site-functions           share/fish/vendor_completions.d
#
# Debian's zsh has /usr/local/share/zsh/site-functions and
# /usr/share/zsh/vendor-completions on its fpath, and site-functions is
# where a zsh built from source looks under its own prefix. fish reads
# share/fish/vendor_completions.d below each folder of XDG_DATA_DIRS, and
# below its own prefix only when that variable is unset, as it is in a
# console or ssh session; the one folder it always reads that a local install
# may add to is its system-wide /etc/fish/completions. Under another prefix
# the completions are found once XDG_DATA_DIRS names PREFIX/share.
#
# Run by `cmake --install` (from cmake_install.cmake), with
# gaugelens_completions_source and gaugelens_datadir set by the install rule.

set(prefix "${CMAKE_INSTALL_PREFIX}")
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/$" "\\1" prefix "${prefix}")

if(IS_ABSOLUTE "${gaugelens_datadir}")
  set(datadir "${gaugelens_datadir}")
else()
  set(datadir "${prefix}/${gaugelens_datadir}")
endif()

if(prefix STREQUAL "/usr")
  set(zsh_dir "${datadir}/zsh/vendor-completions")
else()
  set(zsh_dir "${datadir}/zsh/site-functions")
endif()
if(prefix STREQUAL "/usr/local")
  set(fish_dir "/etc/fish/completions")
else()
  set(fish_dir "${datadir}/fish/vendor_completions.d")
endif()

# file(INSTALL) adds DESTDIR and records the files in install_manifest.txt,
# as the install rules' own copies do.
file(INSTALL DESTINATION "${zsh_dir}" TYPE FILE FILES "${gaugelens_completions_source}/_gaugelens")
file(INSTALL DESTINATION "${fish_dir}" TYPE FILE FILES
     "${gaugelens_completions_source}/gaugelens.fish")
