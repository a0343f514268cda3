#!/usr/bin/env bash
# `cpack -G DEB` makes one package with the expected control fields and
# files, laid out as Debian policy asks (compressed manual page and
# documents, a Debian changelog, the license in the copyright file, a
# binary without .comment), which dpkg installs cleanly into a scratch root,
# with its computed Depends checked against this system's packages. The
# package of a distribution build (hardened, no sanitizers) also has a
# hardened binary and passes lintian without any error, warning or
# information tag.
#
# Usage: debian_package_test.sh SOURCE_DIR BUILD_DIR VERSION STATIC(ON/OFF)
#                               DISTRIBUTION_BUILD(ON/OFF)

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 build_dir=$2 version=$3 static=$4 distribution_build=$5
require_tools cpack dpkg dpkg-deb dpkg-shlibdeps dpkg-parsechangelog file tar gzip readelf lintian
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
maintainer="gaugelens developers <maintainers@gaugelens.org>"
expect_equal Maintainer "$maintainer" "$(field Maintainer)"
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
-rw-r--r-- root/root ./usr/share/doc/gaugelens/README.md.gz
-rw-r--r-- root/root ./usr/share/doc/gaugelens/changelog.gz
-rw-r--r-- root/root ./usr/share/doc/gaugelens/copyright
-rw-r--r-- root/root ./usr/share/fish/vendor_completions.d/gaugelens.fish
-rw-r--r-- root/root ./usr/share/lintian/overrides/gaugelens
-rw-r--r-- root/root ./usr/share/man/man1/gaugelens.1.gz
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

# Folders too are root's, with mode 755, whatever the umask of the build.
actual_folders=$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && ($1 != "drwxr-xr-x" || $2 != "root/root")')
expect_equal "folders not drwxr-xr-x root/root" "" "$actual_folders"

dpkg-deb -x "$deb" "$work/extracted"
doc="$work/extracted/usr/share/doc/gaugelens"

# Compressed with gzip -9n: no file name or time in the header, the same
# bytes as the source once unpacked.
for pair in "usr/share/man/man1/gaugelens.1.gz doc/gaugelens.1" \
  "usr/share/doc/gaugelens/README.md.gz README.md"; do
  read -r packed source <<<"$pair"
  gzip -t "$work/extracted/$packed" || fail "$packed is not a gzip file"
  header=$(od -An -tx1 -N10 "$work/extracted/$packed" | tr -d ' \n')
  # ID, deflate, no flags (so no name), time 0, maximum compression.
  expect_equal "gzip header of $packed" "1f8b08000000000002" "${header:0:18}"
  gzip -dc "$work/extracted/$packed" | cmp -s - "$source_dir/$source" ||
    fail "$packed does not unpack to $source"
done

# The changelog is a Debian changelog of this version and maintainer, made
# from CHANGELOG.md.
gzip -dc "$doc/changelog.gz" >"$work/changelog"
parsed=$(dpkg-parsechangelog -l "$work/changelog") || fail "dpkg-parsechangelog rejects changelog.gz"
expect_equal "changelog Source" gaugelens "$(sed -n 's/^Source: //p' <<<"$parsed")"
expect_equal "changelog Version" "$version" "$(sed -n 's/^Version: //p' <<<"$parsed")"
expect_equal "changelog Maintainer" "$maintainer" "$(sed -n 's/^Maintainer: //p' <<<"$parsed")"
grep -q 'A fixed set of messages on standard error, each prefixed with' "$work/changelog" ||
  fail "changelog.gz lacks the entries of CHANGELOG.md:"$'\n'"$(cat "$work/changelog")"

# The packaged binary is stripped, down to the compiler's .comment.
binary="$work/extracted/usr/bin/gaugelens"
file "$binary" | grep -q ', stripped' || fail "the packaged binary is not stripped: $(file "$binary")"
sections=$(readelf -W --section-headers "$binary")
! grep -q ' \.comment ' <<<"$sections" || fail "the packaged binary keeps its .comment section"
grep -q ' \.note\.gnu\.build-id ' <<<"$sections" || fail "the packaged binary lost its build ID"
expect_equal "packaged gaugelens --version" "gaugelens $version" "$("$binary" --version)"

if [[ ${distribution_build^^} =~ ^(ON|TRUE|YES|1)$ ]]; then
  # Hardened: PIE, full RELRO, stack protector.
  headers=$(readelf -W --file-header --program-headers --dynamic --dyn-syms "$binary")
  grep -Eq 'Type: +DYN' <<<"$headers" || fail "the packaged binary is not a PIE"
  grep -q 'GNU_RELRO' <<<"$headers" || fail "the packaged binary has no RELRO segment"
  grep -Eq 'FLAGS_1.*NOW' <<<"$headers" || fail "the packaged binary does not bind immediately"
  # A static binary imports nothing, the stack protector's failure handler
  # included.
  if [[ ! ${static^^} =~ ^(ON|TRUE|YES|1)$ ]]; then
    grep -q '__stack_chk_fail' <<<"$headers" || fail "the packaged binary has no stack protector"
  fi

  # lintian: no tag at all up to the pedantic ones, and only the override
  # shipped with the package, for a tag it cannot decide on this binary. Its
  # N: lines are notes (the overrides' comments), not tags.
  lintian_output=$(lintian --display-info --pedantic --show-overrides --tag-display-limit 0 \
    "$deb" 2>&1 | grep -v '^running with root privileges is not recommended!$') || true
  expect_equal "lintian tags" "" "$(grep -Ev '^(O|N):' <<<"$lintian_output")"
  if [[ ${static^^} =~ ^(ON|TRUE|YES|1)$ ]]; then
    override="shared-library-lacks-prerequisites"
  else
    override="hardening-no-fortify-functions"
  fi
  expect_equal "lintian overrides used" "O: gaugelens: $override [usr/bin/gaugelens]" \
    "$(grep '^O: ' <<<"$lintian_output")"
fi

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
[[ -x $root/usr/bin/gaugelens && -f $root/usr/share/man/man1/gaugelens.1.gz ]] ||
  fail "dpkg did not unpack the binary and the manual page"
expect_equal "gaugelens --version installed by dpkg" "gaugelens $version" \
  "$("$root/usr/bin/gaugelens" --version)"

echo "debian package: ok"
