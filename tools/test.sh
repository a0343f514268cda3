#!/usr/bin/env bash
# Builds gaugelens and runs the whole test suite: the release build with g++
# and with clang++, then the debug build under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs the test-only Debian packages a fresh
# machine lacks first.
set -euo pipefail
cd "$(dirname "$0")/.."

# Test and tool dependencies only; gaugelens itself needs none of them.
packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev libgtest-dev libgmock-dev
  libdragonbox-dev python3 python3-jsonschema python3-prometheus-client
  valgrind mandoc groff man-db zsh fish dpkg-dev file
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

for preset in release clang sanitize; do
  echo "=== $preset ==="
  cmake --workflow --preset "$preset"
done
