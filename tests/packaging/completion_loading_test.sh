#!/usr/bin/env bash
# After `cmake --install` to the default prefix /usr/local, or to /usr as the
# package does, bash (with bash-completion), zsh and fish load the gaugelens
# completions by themselves: no user configuration, XDG_DATA_DIRS unset as in
# a console or ssh login. Each install is staged, then overlaid on this
# system's own /usr and /etc inside a private mount namespace, so the shells
# search their real, compiled-in folders and this system is left unchanged.
#
# Usage: completion_loading_test.sh BUILD_DIR

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
build_dir=$1
zsh_complete=$(cd "$(dirname "$0")" && pwd)/zsh_complete.zsh
require_tools cmake unshare mount bash zsh fish timeout
[[ -f /usr/share/bash-completion/bash_completion ]] ||
  fail "bash-completion is not installed (/usr/share/bash-completion/bash_completion)"
make_work_dir

# What each shell offers for `gaugelens --` once it has found the completion.
want_options="--file --help --json --match --version"

# in_namespace STAGE COMMAND...: runs COMMAND with the staged usr/ and etc/
# laid over the system's, read-only.
in_namespace() {
  local stage=$1
  shift
  local namespace=(unshare --mount)
  [[ $(id -u) == 0 ]] || namespace=(unshare --user --map-root-user --mount)
  "${namespace[@]}" bash -c '
    set -e
    stage=$1
    shift
    for top in usr etc; do
      if [[ -d $stage/$top ]]; then
        mount -t overlay overlay -o "lowerdir=$stage/$top:/$top" "/$top"
      fi
    done
    exec "$@"
  ' _ "$stage" "$@"
}

# A clean login environment for the shells.
shell_env=(env -i HOME="$work/home" TERM=dumb LC_ALL=C.UTF-8
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin)

for prefix in /usr/local /usr; do
  stage="$work/stage${prefix//\//-}"
  DESTDIR=$stage run_quietly cmake --install "$build_dir" --prefix "$prefix"
  rm -rf "$work/home"
  mkdir "$work/home"

  # bash: bash-completion's fallback loader runs on the first Tab for a
  # command without a completion, and finds its file by the command's name.
  # shellcheck disable=SC2016 # expanded by the inner bash
  got=$(in_namespace "$stage" "${shell_env[@]}" bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader gaugelens "" "" || true
    complete -p gaugelens >/dev/null || exit 1
    COMP_WORDS=(gaugelens --) COMP_CWORD=1 COMP_LINE="gaugelens --" COMP_POINT=12
    "$(complete -p gaugelens | sed -n "s/.* -F \([^ ]*\) .*/\1/p")" gaugelens -- gaugelens
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd " "
  ') || fail "bash-completion did not load the completion installed under $prefix"
  expect_equal "bash completion of 'gaugelens --' installed under $prefix" "$want_options" "$got"

  # zsh: compinit registers what it finds on the compiled-in fpath.
  got=$(in_namespace "$stage" "${shell_env[@]}" timeout 30 zsh -f "$zsh_complete" "gaugelens --" |
    LC_ALL=C sort | paste -sd ' ') || fail "zsh could not complete with the install under $prefix"
  expect_equal "zsh completion of 'gaugelens --' installed under $prefix" "$want_options" "$got"

  # fish: the installed gaugelens is on PATH, and fish looks its completion
  # up on its default fish_complete_path.
  # shellcheck disable=SC2016 # fish expands $argv itself
  got=$(in_namespace "$stage" "${shell_env[@]}" fish -c 'complete -C $argv[1]' "gaugelens --" |
    cut -f1 | LC_ALL=C sort | paste -sd ' ') ||
    fail "fish could not complete with the install under $prefix"
  expect_equal "fish completion of 'gaugelens --' installed under $prefix" "$want_options" "$got"
done

echo "completion loading: ok"
