#!/usr/bin/env bash
# `cmake --install` puts exactly the expected files under the prefix, inside
# DESTDIR, with the right modes and contents, and the installed binary runs.
#
# Usage: install_layout_test.sh SOURCE_DIR BUILD_DIR CONFIGURED_PREFIX VERSION

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 build_dir=$2 configured_prefix=$3 version=$4
require_tools cmake find cmp stat
make_work_dir

# Installed path (relative to the prefix), mode, and the source it copies.
expected=(
  "bin/gaugelens 755 -"
  "share/bash-completion/completions/gaugelens 644 completions/gaugelens.bash"
  "share/doc/gaugelens/CHANGELOG.md 644 CHANGELOG.md"
  "share/doc/gaugelens/LICENSE 644 LICENSE"
  "share/doc/gaugelens/README.md 644 README.md"
  "share/fish/vendor_completions.d/gaugelens.fish 644 completions/gaugelens.fish"
  "share/man/man1/gaugelens.1 644 doc/gaugelens.1"
  "share/zsh/vendor-completions/_gaugelens 644 completions/_gaugelens"
)

# check_tree DESTDIR PREFIX: the whole DESTDIR holds the expected files under
# PREFIX and nothing else.
check_tree() {
  local destdir=$1 prefix=$2 entry path mode source
  local want actual
  want=$(for entry in "${expected[@]}"; do
    read -r path mode source <<<"$entry"
    printf '%s%s/%s\n' "$destdir" "$prefix" "$path"
  done | sort)
  actual=$(find "$destdir" -type f -o -type l | sort)
  expect_equal "files installed into $destdir with prefix $prefix" "$want" "$actual"

  for entry in "${expected[@]}"; do
    read -r path mode source <<<"$entry"
    expect_equal "mode of $path" "$mode" "$(stat -c %a "$destdir$prefix/$path")"
    if [[ $source != - ]]; then
      cmp -s "$source_dir/$source" "$destdir$prefix/$path" ||
        fail "$prefix/$path differs from $source"
    fi
  done

  expect_equal "installed gaugelens --version" "gaugelens $version" \
    "$("$destdir$prefix/bin/gaugelens" --version)"
}

# A prefix given at install time.
DESTDIR="$work/stage-a" run_quietly cmake --install "$build_dir" --prefix /opt/gaugelens
check_tree "$work/stage-a" /opt/gaugelens

# The prefix chosen when the build was configured.
DESTDIR="$work/stage-b" run_quietly cmake --install "$build_dir"
check_tree "$work/stage-b" "$configured_prefix"

echo "install layout: ok"
