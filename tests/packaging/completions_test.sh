#!/usr/bin/env bash
# The three completion scripts parse in their shells and, driven the way each
# shell completes a Tab press, offer what gaugelens accepts: options, paths
# after --file, the user's guide's substrings after --match (in fish with
# their descriptions), --file only once, nothing once --help or --version
# has ended the command line, never an operand taken for an option
# (--match -h, --file --json), and never a form gaugelens refuses
# (--file=PATH, -hV).
#
# Usage: completions_test.sh COMPLETIONS_DIR

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
completions=$(cd "$1" && pwd)
zsh_complete=$(cd "$(dirname "$0")" && pwd)/zsh_complete.zsh
require_tools bash zsh fish timeout
make_work_dir

# What each shell offers after --match: every substring of the guide's one
# command in README (its longest command of --match alone), sorted as the
# shells sort them.
readme="$(dirname "$0")/../../README.md"
substrings=$(awk '/^gaugelens --match / { block = ""; inside = 1 }
  inside {
    block = block $0 "\n"
    if ($0 !~ /\\$/) {
      inside = 0
      if (gsub(/--match/, "&", block) > most) { most = gsub(/--match/, "&", block); best = block }
    }
  }
  END { printf "%s", best }' "$readme" |
  grep -o -- '--match [^ \\]*' | cut -d' ' -f2 | LC_ALL=C sort | paste -sd ' ')
(($(wc -w <<<"$substrings") >= 30)) || fail "README shows no one command with the guide's substrings"

bash -n "$completions/gaugelens.bash" || fail "bash -n gaugelens.bash"
zsh -n "$completions/_gaugelens" || fail "zsh -n _gaugelens"
fish --no-execute "$completions/gaugelens.fish" || fail "fish --no-execute gaugelens.fish"

# Files for path completion, one with a space in its name.
mkdir "$work/files" "$work/files/reports"
touch "$work/files/snapshot.txt" "$work/files/with space.prom"
cd "$work/files"

# bash: call the completion function as readline would; the suggestions come
# back sorted, one per line. A word "_" stands for the empty word at the
# cursor.
bash_cases=(
  "gaugelens _|--file --help --json --match --version -V -h"
  "gaugelens --|--file --help --json --match --version"
  "gaugelens --j|--json"
  "gaugelens --file _|reports snapshot.txt with space.prom"
  "gaugelens --file w|with space.prom"
  "gaugelens --match _|$substrings"
  "gaugelens --match kv|kv_block kv_cache kv_offload kv_transfer kvbm_ kvstats_"
  "gaugelens --match lmc|lmcache:"
  "gaugelens --match --f|"
  "gaugelens --match --file _|--file --help --json --match --version -V -h"
  "gaugelens --file a --json --|--help --match --version"
  "gaugelens --match a --match b --|--file --help --json --match --version"
  "gaugelens --help _|"
  "gaugelens --json -V --|"
)
for case in "${bash_cases[@]}"; do
  words=${case%%|*} want=${case#*|}
  got=$(
    # shellcheck source=/dev/null
    source "$completions/gaugelens.bash"
    read -ra COMP_WORDS <<<"$words"
    [[ ${COMP_WORDS[-1]} == _ ]] && COMP_WORDS[-1]=''
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$words COMP_POINT=${#words}
    _gaugelens
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | paste -sd ' '
  )
  expect_equal "bash completion of '$words'" "$want" "$got"
done
registered=$(bash -c 'source "$1" && complete -p gaugelens' _ "$completions/gaugelens.bash")
expect_equal "bash registration" "complete -F _gaugelens gaugelens" "$registered"

# fish: the script is found by its file name on the completion path, as a
# vendor completion is, and `complete -C` lists the candidates. fish loads
# completions only for a command it can find, so a stand-in is put on PATH.
mkdir "$work/fish-completions" "$work/zsh-completions" "$work/home" "$work/bin"
cp "$completions/gaugelens.fish" "$work/fish-completions/"
cp "$completions/_gaugelens" "$work/zsh-completions/"
printf '#!/bin/sh\n' >"$work/bin/gaugelens"
chmod +x "$work/bin/gaugelens"
fish_cases=(
  "gaugelens --|--file --help --json --match --version"
  "gaugelens -|--file --help --json --match --version -V -h"
  "gaugelens |"
  "gaugelens --file |reports/ snapshot.txt with space.prom"
  "gaugelens --file s|snapshot.txt"
  "gaugelens --match |$substrings"
  "gaugelens --match kvb|kvbm_"
  "gaugelens --match kv --j|--json"
  "gaugelens --file=|"
  "gaugelens --file=s|"
  "gaugelens --file a -|--help --json --match --version -V -h"
  "gaugelens --file a --fi|"
  "gaugelens --json --j|"
  "gaugelens --match --file -|--file --help --json --match --version -V -h"
  "gaugelens --file --match -|--help --json --match --version -V -h"
  "gaugelens -h|-h"
  "gaugelens -V|-V"
  "gaugelens --help -|"
  "gaugelens --version --|"
  "gaugelens -h --j|"
)
for case in "${fish_cases[@]}"; do
  line=${case%%|*} want=${case#*|}
  # shellcheck disable=SC2016 # fish expands $argv itself
  got=$(PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
    XDG_DATA_HOME="$work/home" \
    fish --no-config -c 'set fish_complete_path $argv[1]; complete -C $argv[2]' \
    "$work/fish-completions" "$line" | cut -f1 | LC_ALL=C sort | paste -sd ' ')
  expect_equal "fish completion of '$line'" "$want" "$got"
done
# fish shows what each substring selects beside it.
# shellcheck disable=SC2016 # fish expands $argv itself
got=$(PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home" \
  XDG_DATA_HOME="$work/home" \
  fish --no-config -c 'set fish_complete_path $argv[1]; complete -C $argv[2]' \
  "$work/fish-completions" "gaugelens --match tent_w")
expect_equal "fish description of tent_write_" \
  "$(printf 'tent_write_\twrites of a transfer engine: bytes, requests, failures')" "$got"

# zsh: a real Tab press in an interactive zsh on a pseudo-terminal, with the
# completion function found on fpath as compinit finds an installed one.
zsh_cases=(
  "gaugelens |--file --help --json --match --version -V -h"
  "gaugelens --|--file --help --json --match --version"
  "gaugelens --j|--json"
  "gaugelens --file |reports snapshot.txt with space.prom"
  "gaugelens --file w|with space.prom"
  "gaugelens --file=|"
  "gaugelens --match |$substrings"
  "gaugelens --match tent|tent_read_ tent_write_"
  "gaugelens --match lmc|lmcache:"
  "gaugelens --file a --|--help --json --match --version"
  "gaugelens --json --|--file --help --match --version"
  "gaugelens --match a --match b --|--file --help --json --match --version"
  "gaugelens --help |"
  "gaugelens -V --|"
  "gaugelens --match -h --j|--json"
  "gaugelens --match --file s|"
  "gaugelens --match --file |--file --help --json --match --version -V -h"
  "gaugelens --file --match --|--help --json --match --version"
  "gaugelens --file -V |--help --json --match --version -V -h"
  "gaugelens --match --help |--file --help --json --match --version -V -h"
)
for case in "${zsh_cases[@]}"; do
  line=${case%%|*} want=${case#*|}
  got=$(HOME="$work/home" timeout 30 zsh -f "$zsh_complete" "$line" \
    "$work/zsh-completions" | LC_ALL=C sort | paste -sd ' ') ||
    fail "zsh could not complete '$line'"
  expect_equal "zsh completion of '$line'" "$want" "$got"
done

echo "completions: ok"
