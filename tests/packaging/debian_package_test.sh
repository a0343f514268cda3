#!/usr/bin/env bash
# `cpack -G DEB` makes one package with the expected control fields and
# files, and dpkg installs it cleanly into a scratch root, with its computed
# Depends checked against this system's packages.
#
# Usage: debian_package_test.sh BUILD_DIR VERSION STATIC(ON/OFF)

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
build_dir=$1 version=$2 static=$3
require_tools cpack dpkg dpkg-deb dpkg-shlibdeps file tar
make_work_dir

(cd "$build_dir" && run_quietly cpack -G DEB -B "$work/out")
arch=$(dpkg --print-architecture)
deb="$work/out/gaugelens_${version}_${arch}.deb"
[[ -f $deb ]] || fail "no package $deb; cpack made: $(ls "$work/out")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
expect_equal Package gaugelens "$(field Package)"
expect_equal Version "$version" "$(field Version)"
expect_equal Architecture "$arch" "$(field Architecture)"
expect_equal Section utils "$(field Section)"
expect_equal Priority optional "$(field Priority)"
expect_equal Maintainer "gaugelens developers <gaugelens@localhost>" "$(field Maintainer)"
description=$(field Description)
expect_equal "Description synopsis" "read-only KV-cache metric inspector" "${description%%$'\n'*}"
grep -q "contacts no server and changes nothing" <<<"$description" ||
  fail "the long description is missing: $description"
depends=$(field Depends)
if [[ ${static^^} =~ ^(ON|TRUE|YES|1)$ ]]; then
  expect_equal "Depends of a static binary" "" "$depends"
else
  grep -Eq '(^|, )libc6 \(>= [0-9.]+\)' <<<"$depends" ||
    fail "Depends was not computed from the binary: '$depends'"
fi

# Contents: exactly these files, owned by root, with these modes.
expected_files=$(
  cat <<'LIST'
-rw-r--r-- root/root ./usr/share/bash-completion/completions/gaugelens
-rw-r--r-- root/root ./usr/share/doc/gaugelens/CHANGELOG.md
-rw-r--r-- root/root ./usr/share/doc/gaugelens/LICENSE
-rw-r--r-- root/root ./usr/share/doc/gaugelens/README.md
-rw-r--r-- root/root ./usr/share/doc/gaugelens/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/gaugelens.fish
-rw-r--r-- root/root ./usr/share/man/man1/gaugelens.1
-rw-r--r-- root/root ./usr/share/zsh/vendor-completions/_gaugelens
-rwxr-xr-x root/root ./usr/bin/gaugelens
LIST
)
actual_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | LC_ALL=C sort -k3)
expect_equal "package contents (dpkg-deb -c)" "$(LC_ALL=C sort -k3 <<<"$expected_files")" \
  "$actual_files"

# The license in the machine-readable copyright format.
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/gaugelens/copyright)
grep -qx "License: Expat" <<<"$copyright" || fail "copyright lacks 'License: Expat'"
grep -qx " Permission is hereby granted, free of charge, to any person obtaining a copy" \
  <<<"$copyright" || fail "copyright lacks the license text"

# The packaged binary is stripped and runs.
dpkg-deb -x "$deb" "$work/extracted"
binary="$work/extracted/usr/bin/gaugelens"
file "$binary" | grep -q ', stripped' || fail "the packaged binary is not stripped: $(file "$binary")"
expect_equal "packaged gaugelens --version" "gaugelens $version" "$("$binary" --version)"

# dpkg installs it without complaint into a scratch root whose package
# database holds just this system's entries for the packages in Depends.
root="$work/root"
db="$root/var/lib/dpkg"
mkdir -p "$db/info" "$db/updates" "$db/triggers"
: >"$db/status"
# shellcheck disable=SC2013 # package names are words
for dependency in $(sed 's/([^)]*)//g; s/[,|]/ /g' <<<"$depends"); do
  dpkg-query --status "$dependency" >>"$db/status" ||
    fail "Depends names $dependency, which is not installed here"
  echo >>"$db/status"
  for instance in $(dpkg-query --show --showformat='${binary:Package}\n' "$dependency"); do
    : >"$db/info/$instance.list"
  done
done
as_root dpkg --root="$root" --log=/dev/null --install "$deb" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log" >&2; fail "dpkg --install failed"; }
if grep -qi 'warning\|error' "$work/dpkg.log"; then
  cat "$work/dpkg.log" >&2
  fail "dpkg --install complained"
fi
expect_equal "dpkg status after install" "install ok installed" \
  "$(dpkg --root="$root" --status gaugelens | sed -n 's/^Status: //p')"
[[ -x $root/usr/bin/gaugelens && -f $root/usr/share/man/man1/gaugelens.1 ]] ||
  fail "dpkg did not unpack the binary and the manual page"

echo "debian package: ok"
