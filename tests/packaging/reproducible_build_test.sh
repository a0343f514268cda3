#!/usr/bin/env bash
# Two release builds of the same commit, in different checkout and build
# folders, give byte-identical gaugelens binaries and byte-identical Debian
# packages, with nothing set in the environment. The first build folder lies
# inside its checkout and the second outside, with paths of other lengths, so
# any absolute path that leaks into the binary shows up as a difference. The
# builds carry debug information (-g), where source and build folders are
# recorded unless they are remapped, as a packager's build with a separate
# debug symbol file would. The packages' time stamps are the commit's time; in a source tree
# without its git history they are a fixed date, again the same for both.
#
# Usage: reproducible_build_test.sh SOURCE_DIR GENERATOR CXX_COMPILER

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 generator=$2 compiler=$3
require_tools cmake cpack git dpkg-deb ar tar cmp strings
make_work_dir

# The one commit both checkouts hold.
commit_time=1780315200 # 2026-06-01 12:00:00 UTC

# copy_sources DEST: the working tree as it is, without builds, committed
# as the only commit of a fresh repository; the same tree, author, message
# and times give the same commit in every copy.
copy_sources() {
  mkdir -p "$1"
  tar -C "$source_dir" --exclude=./build --exclude=./out --exclude=./.git -cf - . |
    tar -C "$1" -xf -
  (
    cd "$1"
    export GIT_AUTHOR_NAME=gaugelens GIT_AUTHOR_EMAIL=maintainers@gaugelens.org
    export GIT_COMMITTER_NAME=gaugelens GIT_COMMITTER_EMAIL=maintainers@gaugelens.org
    export GIT_AUTHOR_DATE="@$commit_time +0000" GIT_COMMITTER_DATE="@$commit_time +0000"
    git init -q
    git add -A
    git -c commit.gpgsign=false commit -q -m "the commit under test"
  )
}

# package BUILD OUT: `cpack -G DEB` as a packager would run it, with no
# SOURCE_DATE_EPOCH of its own.
package() {
  (cd "$1" && run_quietly env -u SOURCE_DATE_EPOCH cpack -G DEB -B "$2")
  local debs=("$2"/*.deb)
  [[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "cpack in $1 made no single package"
}

# same_packages WHAT FIRST SECOND: the two .deb files are byte-identical;
# otherwise shows where they differ.
same_packages() {
  local first=$2 second=$3
  cmp -s "$first" "$second" && return 0
  echo "ar members:" >&2
  diff <(ar tv "$first") <(ar tv "$second") >&2 || true
  echo "data.tar entries:" >&2
  diff <(dpkg-deb -c "$first") <(dpkg-deb -c "$second") | head -20 >&2 || true
  diff <(dpkg-deb -I "$first") <(dpkg-deb -I "$second") | head -20 >&2 || true
  fail "$1: the two packages differ"
}

# The time stamp of every entry in the package's data.tar.
package_times() {
  dpkg-deb --fsys-tarfile "$1" | tar -tvf - --full-time --utc | awk '{ print $4 "T" $5 }' | sort -u
}

# build SOURCE BUILD: configure and build the shipped binary only.
build() {
  run_quietly cmake -S "$1" -B "$2" -G "$generator" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g -DGAUGELENS_TESTS=OFF
  run_quietly cmake --build "$2" --target gaugelens --parallel 2
}

copy_sources "$work/a/src"
build "$work/a/src" "$work/a/src/build"
copy_sources "$work/second-checkout/gaugelens"
build "$work/second-checkout/gaugelens" "$work/elsewhere/build-release"

first="$work/a/src/build/gaugelens"
second="$work/elsewhere/build-release/gaugelens"
if ! cmp -s "$first" "$second"; then
  echo "strings that differ between the two binaries:" >&2
  diff <(strings -a "$first") <(strings -a "$second") | head -40 >&2 || true
  fail "the two release builds of gaugelens differ"
fi
if strings -a "$first" | grep -qF "$work"; then
  fail "the binary holds a path of its build folder"
fi

# The packages, by default.
package "$work/a/src/build" "$work/deb-a"
package "$work/elsewhere/build-release" "$work/deb-b"
same_packages "packages from two checkouts" "$work"/deb-a/*.deb "$work"/deb-b/*.deb
expect_equal "time stamps in the package" "$(date -u -d "@$commit_time" +%FT%T)" \
  "$(package_times "$work"/deb-a/*.deb)"

# The same sources as unpacked from an archive, without their history.
rm -rf "$work/a/src/.git" "$work/second-checkout/gaugelens/.git"
package "$work/a/src/build" "$work/deb-c"
package "$work/elsewhere/build-release" "$work/deb-d"
same_packages "packages from two trees without git" "$work"/deb-c/*.deb "$work"/deb-d/*.deb
[[ $(package_times "$work"/deb-c/*.deb) != "$(package_times "$work"/deb-a/*.deb)" ]] ||
  fail "without git the package still has the commit's time stamps"

echo "reproducible build: ok (binary $(sha256sum "$first" | cut -c1-16)," \
  "package $(sha256sum "$work"/deb-a/*.deb | cut -c1-16))"
