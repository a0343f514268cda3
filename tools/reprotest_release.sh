#!/usr/bin/env bash
# reprotest, Debian's check of reproducible builds, over the release build of
# the x86-64 program and its Debian package: it builds them twice from the
# source tree TREE (an unpacked source archive of tools/release.sh), the
# second time with everything varied that this machine can vary, and fails
# on any difference between the two, which diffoscope then shows.
#
# Varied: the build path, the file order the build sees (disorderfs), the
# time (faketime, months or years ahead), the time zone, the locale (an
# installed one: locales-all), the umask (which tools/release.sh resets to
# 022, as dpkg-buildpackage does), the kernel name and version reported
# (uname), address space randomisation, the number of processors, the host
# and domain names, the home folder, PATH and the environment. The user and
# group are not: that needs a second, unprivileged account with
# passwordless sudo, which a CI machine does not have and which this check
# does not create.
#
# Only the program is built, no tests, and one build of it gives both
# artifacts: two builds in all.
#
# usage: tools/reprotest_release.sh TREE STORE_DIR
# STORE_DIR (must not exist) keeps the artifacts, and diffoscope's report
# when they differ.
set -euo pipefail

if (($# != 2)); then
  echo "usage: $0 TREE STORE_DIR" >&2
  exit 2
fi
tree=$(cd "$1" && pwd)
store=$2
# The time stamps in the package and the archive, the same in both builds
# (varying it would only vary them on purpose): the commit's time, as
# tools/release.sh sets it.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")" log -1 --format=%ct)}

variations=+all,-user_group
# disorderfs is a FUSE file system; a container without /dev/fuse cannot
# mount it.
if [[ ! -c /dev/fuse ]]; then
  echo "reprotest: no /dev/fuse here, so the file order is not varied" >&2
  variations+=,-fileordering
fi
reprotest --verbosity 1 --min-cpus 1 --variations "$variations" \
  --store-dir "$store" --source-root "$tree" \
  "SOURCE_DATE_EPOCH=$epoch bash tools/release.sh --from-tree . x86_64 release-out" \
  'release-out/*' -- null
