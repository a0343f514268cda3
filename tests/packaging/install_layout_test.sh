#!/usr/bin/env bash
# `cmake --install` puts exactly the expected files under the prefix (the
# fish completion for /usr/local excepted, see cmake/InstallCompletions.cmake),
# inside DESTDIR, with the right modes and contents, and the installed binary
# runs.
#
# Usage: install_layout_test.sh SOURCE_DIR BUILD_DIR CONFIGURED_PREFIX VERSION

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1 build_dir=$2 configured_prefix=$3 version=$4
require_tools cmake find cmp stat
make_work_dir

# Installed path, mode, and the source it copies. A relative path is under
# the prefix; ZSH_DIR and FISH_DIR stand for the completion folders, which
# depend on the prefix.
expected=(
  "bin/gaugelens 755 -"
  "share/bash-completion/completions/gaugelens 644 completions/gaugelens.bash"
  "share/doc/gaugelens/CHANGELOG.md 644 CHANGELOG.md"
  "share/doc/gaugelens/LICENSE 644 LICENSE"
  "share/doc/gaugelens/README.md 644 README.md"
  "FISH_DIR/gaugelens.fish 644 completions/gaugelens.fish"
  "share/man/man1/gaugelens.1 644 doc/gaugelens.1"
  "ZSH_DIR/_gaugelens 644 completions/_gaugelens"
)

# The folders where Debian's zsh and fish look without any set-up.
completion_dirs() {
  case $1 in
    /usr) echo "share/zsh/vendor-completions share/fish/vendor_completions.d" ;;
    /usr/local) echo "share/zsh/site-functions /etc/fish/completions" ;;
    *) echo "share/zsh/site-functions share/fish/vendor_completions.d" ;;
  esac
}

# check_tree DESTDIR PREFIX: the whole DESTDIR holds the expected files and
# nothing else.
check_tree() {
  local destdir=$1 prefix=$2 entry path mode source zsh_dir fish_dir
  local want actual
  read -r zsh_dir fish_dir < <(completion_dirs "$prefix")
  # Prints each expected entry with its full installed path.
  resolved() {
    for entry in "${expected[@]}"; do
      read -r path mode source <<<"$entry"
      path=${path/ZSH_DIR/$zsh_dir}
      path=${path/FISH_DIR/$fish_dir}
      [[ $path == /* ]] || path=$prefix/$path
      echo "$path $mode $source"
    done
  }
  want=$(resolved | while read -r path mode source; do echo "$destdir$path"; done | sort)
  actual=$(find "$destdir" -type f -o -type l | sort)
  expect_equal "files installed into $destdir with prefix $prefix" "$want" "$actual"

  while read -r path mode source; do
    expect_equal "mode of $path" "$mode" "$(stat -c %a "$destdir$path")"
    if [[ $source != - ]]; then
      cmp -s "$source_dir/$source" "$destdir$path" || fail "$path differs from $source"
    fi
  done < <(resolved)

  expect_equal "installed gaugelens --version" "gaugelens $version" \
    "$("$destdir$prefix/bin/gaugelens" --version)"
}

# Prefixes given at install time: the one of a distribution package, and
# another one, with a trailing slash that must not change the choice.
DESTDIR="$work/stage-a" run_quietly cmake --install "$build_dir" --prefix /opt/gaugelens
check_tree "$work/stage-a" /opt/gaugelens
DESTDIR="$work/stage-usr" run_quietly cmake --install "$build_dir" --prefix /usr/
check_tree "$work/stage-usr" /usr

# The prefix chosen when the build was configured.
DESTDIR="$work/stage-b" run_quietly cmake --install "$build_dir"
check_tree "$work/stage-b" "$configured_prefix"

echo "install layout: ok"
