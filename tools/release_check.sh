#!/usr/bin/env bash
# Checks the files that tools/release.sh wrote in RELEASE_DIR, each where it
# is meant to run, with the end-to-end tests of NATIVE_BUILD (a release build
# with tests, such as build/release):
#
#   - SHA256SUMS matches every file, and lists nothing else;
#   - each program is a stripped static PIE for its processor, hardened
#     (full RELRO, no executable stack), with no NSS in it, and opens no file
#     but its input (no locale, character set or shared library: the C
#     library's dlopen is linked in, behind message translation, and never
#     reached, since the program keeps to the "C" locale); each program
#     archive holds it with its documents, root's, in name order, and the
#     commands of its INSTALL note (README's) put each file where a source
#     install into /usr/local does;
#   - both Debian packages are lintian-clean (pedantic, the documented
#     override alone), have no Depends, hold the same program, and install
#     with dpkg into an empty root, where the program answers --version
#     (the arm64 one under qemu-aarch64);
#   - the aarch64 program passes the end-to-end tests under qemu-aarch64 as
#     the most capable processor qemu models and as a Cortex-A53 (ARMv8.0-A,
#     no optional extension; the NEON kernels need only the baseline
#     Advanced SIMD);
#   - the x86-64 program passes them as the only file of an empty root
#     (tools/in_empty_root.pl), as in a scratch container;
#   - the source archive, unpacked alone, builds and passes the default test
#     tier with nothing beside it (the test material is in the archive);
#   - reprotest rebuilds the x86-64 program and package from the source
#     archive under every variation this machine can make, and finds them
#     identical (diffoscope shows any difference).
#
# usage: tools/release_check.sh RELEASE_DIR NATIVE_BUILD
# Needs root, or unprivileged user namespaces (chroot, dpkg --root, mknod).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)

if (($# != 2)); then
  echo "usage: $0 RELEASE_DIR NATIVE_BUILD" >&2
  exit 2
fi
release=$(cd "$1" && pwd)
native=$(cd "$2" && pwd)
[[ -x $native/tests/gaugelens_e2e_tests ]] ||
  { echo "release check: $native has no end-to-end tests" >&2; exit 1; }
source_archive=$(find "$release" -maxdepth 1 -name 'gaugelens-*.tar.gz' ! -name '*-linux.tar.gz')
version=$(basename "$source_archive" .tar.gz)
version=${version#gaugelens-}

work=$(mktemp -d "${TMPDIR:-/tmp}/gaugelens-release-check.XXXXXX")
trap 'rm -rf "$work"' EXIT

step() { echo "--- $*"; }
fail() {
  echo "release check: $*" >&2
  exit 1
}
# as_root COMMAND...: directly as root, otherwise in a user namespace that
# maps us to root.
as_root() {
  if [[ $(id -u) == 0 ]]; then "$@"; else unshare --user --map-root-user "$@"; fi
}

step "SHA256SUMS"
(cd "$release" && sha256sum --check --strict --quiet SHA256SUMS) || fail "SHA256SUMS does not match"
listed=$(awk '{ print $2 }' "$release/SHA256SUMS" | LC_ALL=C sort)
present=$(cd "$release" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort)
[[ $listed == "$present" ]] || fail "SHA256SUMS lists"$'\n'"$listed"$'\n'"the folder holds"$'\n'"$present"
echo "$(wc -l <<<"$listed") files"

deb_arch() { if [[ $1 == x86_64 ]]; then echo amd64; else echo arm64; fi; }
machine_of() { if [[ $1 == x86_64 ]]; then echo x86-64; else echo "ARM aarch64"; fi; }
for arch in x86_64 aarch64; do
  name=gaugelens-$version-$arch-linux
  binary=$release/$name
  step "$name"
  description=$(file -b "$binary")
  echo "file: $description"
  for wanted in "ELF 64-bit LSB pie executable, $(machine_of "$arch")," "static-pie linked" \
    ", stripped"; do
    grep -qF -- "$wanted" <<<"$description" || fail "$name: file does not say '$wanted'"
  done
  headers=$(readelf -W --file-header --program-headers --dynamic "$binary")
  grep -Eq 'Type: +DYN' <<<"$headers" || fail "$name is not position-independent"
  ! grep -Eq 'INTERP|\(NEEDED\)' <<<"$headers" || fail "$name asks for a loader or a library"
  grep -q GNU_RELRO <<<"$headers" || fail "$name has no RELRO segment"
  grep -Eq 'FLAGS_1.*NOW' <<<"$headers" || fail "$name does not bind immediately"
  [[ $(grep GNU_STACK <<<"$headers") == *" RW "* ]] || fail "$name has an executable stack"
  # NSS would read /etc/nsswitch.conf and load libnss_* modules.
  ! strings -a "$binary" | grep -Eq 'nsswitch\.conf|libnss_' || fail "$name holds NSS"

  # The archive: the program and its documents, every member root's.
  tar -C "$work" -xzf "$release/$name.tar.gz"
  expected=$(printf '%s\n' "$name/" "$name/INSTALL" "$name/LICENSE" "$name/README.md" \
    "$name/completions/" "$name/completions/_gaugelens" "$name/completions/gaugelens.bash" \
    "$name/completions/gaugelens.fish" "$name/gaugelens" "$name/gaugelens.1")
  expect_members=$(tar -tzf "$release/$name.tar.gz")
  [[ $expect_members == "$expected" ]] ||
    fail "$name.tar.gz holds, in this order:"$'\n'"$expect_members"
  owners=$(tar -tvzf "$release/$name.tar.gz" --numeric-owner | awk '{ print $2 }' | sort -u)
  [[ $owners == 0/0 ]] || fail "$name.tar.gz has members owned by $owners"
  cmp -s "$binary" "$work/$name/gaugelens" || fail "$name.tar.gz holds another program"
  cmp -s "$repo/doc/gaugelens.1" "$work/$name/gaugelens.1" || fail "$name.tar.gz: another manual page"
  # The note's commands, run beside the archive with every absolute path
  # under a root of their own and sudo left out, put each file where a
  # source install into /usr/local does (tests/packaging/install_layout_test.sh).
  note_root=$work/note-root-$arch
  mkdir -p "$note_root/run"
  cp "$release/$name.tar.gz" "$note_root/run/"
  sed -n 's/^    //p' "$work/$name/INSTALL" |
    sed -e 's/^sudo //' -e "s# /usr/local/# $note_root/usr/local/#g" \
      -e "s# /etc/# $note_root/etc/#g" | (cd "$note_root/run" && bash -euo pipefail) ||
    fail "$name.tar.gz: the INSTALL commands fail"
  placed=$(cd "$note_root" && find usr etc -type f -printf '%p %m\n' | LC_ALL=C sort)
  [[ $placed == "$(printf '%s\n' "etc/fish/completions/gaugelens.fish 644" \
      "usr/local/bin/gaugelens 755" "usr/local/share/bash-completion/completions/gaugelens 644" \
      "usr/local/share/man/man1/gaugelens.1 644" \
      "usr/local/share/zsh/site-functions/_gaugelens 644")" ]] ||
    fail "$name.tar.gz: the INSTALL commands place, with these modes:"$'\n'"$placed"
  cmp -s "$binary" "$note_root/usr/local/bin/gaugelens" || fail "INSTALL installs another program"
  cmp -s "$repo/completions/gaugelens.bash" \
    "$note_root/usr/local/share/bash-completion/completions/gaugelens" ||
    fail "INSTALL installs another bash completion"

  deb=$release/gaugelens_${version}_$(deb_arch "$arch").deb
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/bin/gaugelens | cmp -s - "$binary" ||
    fail "$(basename "$deb") holds another program than $name"
done

# The files each program opens, on a good run, a failing one (whose message
# comes from the C library's error texts) and one that reads standard input.
step "files the programs open"
printf 'kv_cache_usage_perc{engine="0"} 0.25\n' >"$work/snapshot.prom"
runs=("--file $work/snapshot.prom" "--json --file $work/snapshot.prom" "--file $work/missing.prom"
  "--match absent")
for arch in x86_64 aarch64; do
  binary=$release/gaugelens-$version-$arch-linux
  : >"$work/$arch.trace"
  for args in "${runs[@]}"; do
    # shellcheck disable=SC2086 # the words of one run
    if [[ $arch == x86_64 ]]; then
      strace -f -qq -o "$work/run.trace" -e trace=open,openat "$binary" $args \
        <"$work/snapshot.prom" >/dev/null 2>&1 || true
    else
      qemu-aarch64 -strace -D "$work/run.trace" "$binary" $args \
        <"$work/snapshot.prom" >/dev/null 2>&1 || true
    fi
    cat "$work/run.trace" >>"$work/$arch.trace"
  done
  files=$(grep -oE 'open(at)?\((AT_FDCWD, *)?"[^"]*"' "$work/$arch.trace" |
    sed -E 's/.*"([^"]*)"$/\1/' | LC_ALL=C sort -u)
  expected=$(printf '%s\n' "$work/missing.prom" "$work/snapshot.prom")
  [[ $files == "$expected" ]] || fail "the $arch program opens:"$'\n'"$files"
  echo "$arch: opens its input alone"
done

step "Debian packages"
for arch in amd64 arm64; do
  deb=$release/gaugelens_${version}_$arch.deb
  [[ $(dpkg-deb -f "$deb" Architecture) == "$arch" ]] || fail "$deb: Architecture is not $arch"
  [[ -z $(dpkg-deb -f "$deb" Depends Pre-Depends) ]] || fail "$deb depends on something"
  lintian_output=$(lintian --display-info --pedantic --show-overrides --tag-display-limit 0 \
    "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$') || true
  tags=$(grep -Ev '^(O|N):' <<<"$lintian_output") || true
  overrides=$(grep '^O:' <<<"$lintian_output") || true
  [[ -z $tags ]] || fail "lintian on $(basename "$deb"):"$'\n'"$tags"
  [[ $overrides == "O: gaugelens: shared-library-lacks-prerequisites [usr/bin/gaugelens]" ]] ||
    fail "lintian overrides used on $(basename "$deb"):"$'\n'"$overrides"
  echo "$(basename "$deb"): lintian --pedantic: $overrides"

  # An empty root with an empty package database, which knows the
  # package's architecture as a foreign one where it is not this machine's.
  root=$work/root-$arch
  mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
  : >"$root/var/lib/dpkg/status"
  if [[ $arch != "$(dpkg --print-architecture)" ]]; then
    dpkg --root="$root" --add-architecture "$arch"
  fi
  as_root dpkg --root="$root" --log=/dev/null --install "$deb" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg --install $(basename "$deb") failed"; }
  ! grep -qi 'warning\|error' "$work/dpkg.log" || { cat "$work/dpkg.log" >&2; fail "dpkg complained"; }
  if [[ $arch == amd64 ]]; then
    answer=$("$root/usr/bin/gaugelens" --version)
  else
    answer=$(qemu-aarch64 "$root/usr/bin/gaugelens" --version)
  fi
  [[ $answer == "gaugelens $version" ]] || fail "the installed $arch program answers '$answer'"
  echo "$(basename "$deb"): installed by dpkg, answers: $answer"
done

# e2e RUN_NAME ENVIRONMENT...: the native build's end-to-end tests on a
# release program, the rest of the command line being ctest's.
e2e() {
  local name=$1
  shift
  if ! env "$@" --output-on-failure >"$work/$name.log" 2>&1; then
    cat "$work/$name.log"
    fail "$name: end-to-end tests failed"
  fi
  echo "$name: $(grep 'tests passed' "$work/$name.log")"
}

step "aarch64 program, end-to-end tests under qemu-aarch64"
for cpu in max cortex-a53; do
  e2e "qemu-aarch64 -cpu $cpu" QEMU_CPU=$cpu \
    GAUGELENS_TEST_BINARY="$release/gaugelens-$version-aarch64-linux" \
    GAUGELENS_EMULATOR="$(command -v qemu-aarch64)" ctest --test-dir "$native" -L e2e -j2
done

# An empty root has no procfs, so the one test that reads a file of it
# cannot run there; and only root can make the device node that the test
# reading /dev/zero needs (a user namespace may not).
step "x86-64 program, end-to-end tests in an empty root"
mkdir "$work/roots"
left_out='^Fault\.FileThatClaimsToBeEmptyIsReadToItsEnd$'
[[ $(id -u) == 0 ]] || left_out+='|^Fault\.EndlessDeviceStopsAtTheCap$'
e2e "empty root" GAUGELENS_EMPTY_ROOTS="$work/roots" \
  GAUGELENS_TEST_BINARY="$release/gaugelens-$version-x86_64-linux" \
  GAUGELENS_EMULATOR="$repo/tools/in_empty_root.pl" ctest --test-dir "$native" -L e2e -j2 \
  -E "$left_out"
tops=$(find "$work/roots" -mindepth 2 -maxdepth 2 -printf '/%f ' | tr ' ' '\n' | sort -u | xargs)
echo "what the roots held at their top: $tops"
rm -rf "$work/roots"

step "source archive, alone"
mkdir "$work/source"
tar -C "$work/source" -xzf "$source_archive"
tree=$work/source/gaugelens-$version
(
  cd "$tree"
  cmake --preset release >"$work/source.log" 2>&1 &&
    cmake --build --preset release >>"$work/source.log" 2>&1 &&
    ctest --preset release >>"$work/source.log" 2>&1
) || { tail -n 60 "$work/source.log"; fail "the source archive does not build or pass its tests"; }
grep 'tests passed' "$work/source.log"
rm -rf "$tree/build"

step "reprotest: the x86-64 program and package"
tools/reprotest_release.sh "$tree" "$work/reprotest"

echo "release check: all passed"
