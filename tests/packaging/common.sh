# shellcheck shell=bash
# Helpers shared by the packaging checks; sourced, not run.

set -euo pipefail

fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}

# A check that cannot run its tool has not passed: it fails and says what to
# install.
require_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null 2>&1 || fail "required tool '$tool' is not installed"
  done
}

# A fresh folder for one check, removed when the script exits.
work=''
make_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/gaugelens-packaging.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# expect_equal WHAT EXPECTED ACTUAL: fails with both texts shown.
expect_equal() {
  if [[ "$2" != "$3" ]]; then
    printf 'FAIL: %s\n--- expected\n%s\n--- actual\n%s\n' "$1" "$2" "$3" >&2
    exit 1
  fi
}

# Runs a command quietly; on failure shows its output and fails.
run_quietly() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/gaugelens-log.XXXXXX")
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    rm -f "$log"
    fail "command failed: $*"
  fi
  rm -f "$log"
}

# Runs a command as root: directly when we are root, otherwise in a user
# namespace that maps us to root (enough for chroot and for dpkg --root).
as_root() {
  if [[ $(id -u) == 0 ]]; then
    "$@"
  else
    require_tools unshare
    unshare --user --map-root-user "$@"
  fi
}
