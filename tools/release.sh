#!/usr/bin/env bash
# Makes the release files of the checked-out commit in the folder DIR:
#
#   gaugelens-VERSION.tar.gz               the source, as `git archive` gives it
#   gaugelens-VERSION-x86_64-linux         static x86-64 program
#   gaugelens-VERSION-aarch64-linux        static aarch64 program
#   gaugelens-VERSION-ARCH-linux.tar.gz    each program with the manual page,
#                                          completions, LICENSE, README and
#                                          INSTALL (README's commands that
#                                          put each file in place)
#   gaugelens_VERSION_amd64.deb            Debian packages of the same programs
#   gaugelens_VERSION_arm64.deb
#   SHA256SUMS                             over all of the above
#
# The programs are built from the source archive, not from the working tree,
# so uncommitted changes never reach a release. Each is the binary of its
# Debian package, byte for byte: static (a static PIE), hardened, stripped.
# The same commit gives the same bytes on any machine with the same Debian
# packages, whatever the folder, time, user or locale: every time stamp is
# SOURCE_DATE_EPOCH, by default the commit's time.
#
# usage: tools/release.sh DIR
#        tools/release.sh --from-tree SOURCE_TREE ARCH DIR
# The second form builds one architecture's program, package and program
# archive from an unpacked source tree, as the first does for each; the
# reproducibility check rebuilds with it.
set -euo pipefail
# CPack gives the members of a .deb the modes the umask leaves; a release is
# built as dpkg-buildpackage builds, under 022, whatever the caller's.
umask 022
# Built with the project's flags alone: a compiler or flags from the caller's
# environment would make other programs than the release's.
unset CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS

usage() {
  echo "usage: $0 DIR" >&2
  echo "       $0 --from-tree SOURCE_TREE x86_64|aarch64 DIR" >&2
  exit 2
}

# write_install_note README VERSION ARCH NAME: the program archive's note on
# where each file goes, with the commands of README's Installing section
# (the block that unpacks the archive) for the archive NAME, so that the two
# cannot differ.
write_install_note() {
  local commands
  commands=$(awk '/^```sh$/ { block = ""; inside = 1; next }
    /^```$/ && inside { if (block ~ /^tar -xzf gaugelens-/) printf "%s", block; inside = 0; next }
    inside { block = block $0 "\n" }' "$1")
  [[ -n $commands ]] || { echo "release: $1 shows no commands for the program archive" >&2; exit 1; }
  [[ $commands == *"gaugelens-$2-x86_64-linux"* ]] ||
    { echo "release: $1 does not show the commands for version $2" >&2; exit 1; }
  commands=${commands//gaugelens-$2-x86_64-linux/$4}
  printf '%s\n' \
    "gaugelens $2 for $3 Linux: the program, its manual page and the completions" \
    "for bash, zsh and fish. From the folder that holds the archive, these commands" \
    "put each file where man and the shells of a Debian system find it without any" \
    "set-up (bash with the bash-completion package); README.md tells more under" \
    "Installing." ""
  sed 's/^/    /' <<<"$commands"
}

# build_from_tree SOURCE_TREE ARCH DIR: the static program of ARCH, its
# Debian package and its program archive, in DIR. Builds the program alone,
# no tests, in a folder of the tree that is removed afterwards.
build_from_tree() {
  local tree arch=$2 out version build toolchain=() binary deb name stage
  tree=$(cd "$1" && pwd)
  mkdir -p "$3"
  out=$(cd "$3" && pwd)
  case $arch in
    x86_64) toolchain=(-DCMAKE_CXX_COMPILER=g++) ;;
    aarch64) toolchain=(-DCMAKE_TOOLCHAIN_FILE="$tree/cmake/toolchains/aarch64-linux-gnu.cmake") ;;
    *) usage ;;
  esac
  version=$(sed -n 's/^project(gaugelens VERSION \([0-9.]*\) .*/\1/p' "$tree/CMakeLists.txt")
  [[ -n $version ]] || { echo "release: no version in $tree/CMakeLists.txt" >&2; exit 1; }
  build=$tree/build/release-$arch
  rm -rf "$build"
  mkdir -p "$build"
  # The release is the program alone: no test or benchmark is built.
  cmake -S "$tree" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${toolchain[@]}" \
    -DGAUGELENS_TESTS=OFF -DGAUGELENS_STATIC=ON >"$build/configure.log" ||
    { cat "$build/configure.log" >&2; exit 1; }
  cmake --build "$build" --target gaugelens >"$build/build.log" ||
    { cat "$build/build.log" >&2; exit 1; }
  (cd "$build" && cpack -G DEB -B "$build/package") >"$build/package.log" ||
    { cat "$build/package.log" >&2; exit 1; }
  deb=("$build"/package/gaugelens_"$version"_*.deb)
  [[ ${#deb[@]} == 1 && -f ${deb[0]} ]] || { echo "release: cpack made no package" >&2; exit 1; }
  cp "${deb[0]}" "$out/"

  # The program is the one in the package, stripped as Debian strips.
  name=gaugelens-$version-$arch-linux
  binary=$out/$name
  dpkg-deb --fsys-tarfile "${deb[0]}" | tar -xOf - ./usr/bin/gaugelens >"$binary"
  chmod 755 "$binary"

  # The program archive: one folder, every member root's with a fixed mode
  # and time, in name order, gzip without a name or time of its own.
  stage=$build/stage/$name
  mkdir -p "$stage/completions"
  install -m 755 "$binary" "$stage/gaugelens"
  install -m 644 "$tree/doc/gaugelens.1" "$tree/LICENSE" "$tree/README.md" "$stage/"
  install -m 644 "$tree"/completions/* "$stage/completions/"
  write_install_note "$tree/README.md" "$version" "$arch" "$name" >"$stage/INSTALL"
  chmod 644 "$stage/INSTALL"
  chmod 755 "$stage" "$stage/completions"
  LC_ALL=C tar -C "$build/stage" --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 \
    --group=0 --numeric-owner -cf - "$name" | gzip -9n >"$out/$name.tar.gz"
  rm -rf "$build"
}

if [[ ${1:-} == --from-tree ]]; then
  (($# == 4)) || usage
  : "${SOURCE_DATE_EPOCH:=1767225600}" # as the Debian package falls back to
  export SOURCE_DATE_EPOCH
  build_from_tree "$2" "$3" "$4"
  exit 0
fi
(($# == 1)) || usage
[[ $1 != -* ]] || usage

repo=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)
commit=$(git -C "$repo" rev-parse HEAD)
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$repo" log -1 --format=%ct "$commit")}
export SOURCE_DATE_EPOCH
version=$(git -C "$repo" show "$commit:CMakeLists.txt" |
  sed -n 's/^project(gaugelens VERSION \([0-9.]*\) .*/\1/p')
if [[ -n $(git -C "$repo" status --porcelain --untracked-files=no) ]]; then
  echo "release: uncommitted changes are left out; the release is commit $commit" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/gaugelens-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The source as committed; git archive gives every member the commit's time.
source_archive=$out/gaugelens-$version.tar.gz
git -C "$repo" -c tar.umask=0022 archive --format=tar --prefix="gaugelens-$version/" "$commit" |
  gzip -9n >"$source_archive"
tar -C "$work" -xzf "$source_archive"

for arch in x86_64 aarch64; do
  echo "release: building gaugelens $version for $arch"
  build_from_tree "$work/gaugelens-$version" "$arch" "$out"
done

files=("gaugelens-$version.tar.gz")
for arch in x86_64 aarch64; do
  files+=("gaugelens-$version-$arch-linux" "gaugelens-$version-$arch-linux.tar.gz")
done
files+=("gaugelens_${version}_amd64.deb" "gaugelens_${version}_arm64.deb")
(cd "$out" && LC_ALL=C sha256sum -- "${files[@]}" >SHA256SUMS)
echo "release: gaugelens $version (commit $commit, SOURCE_DATE_EPOCH $SOURCE_DATE_EPOCH) in $out:"
cat "$out/SHA256SUMS"
