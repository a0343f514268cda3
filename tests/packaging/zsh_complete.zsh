# Completes a command line in a real interactive zsh, as a Tab press would,
# and prints the candidates the completion system offers, one per line.
#
# Usage: HOME=SCRATCH zsh -f zsh_complete.zsh LINE [FPATH_DIR]...
#
# The FPATH_DIRs go in front of the compiled-in fpath; without them zsh finds
# the completion functions where an installed copy of it would. compinit
# keeps its dump in ~/.zcompdump, which later runs with the same fpath
# reuse, so HOME should be a folder of the caller's own. The line is
# typed into a zsh started on a pseudo-terminal (zpty), with compinit loaded
# and Tab bound to complete-word. A wrapper around the compadd builtin prints
# each candidate that the completion functions add, between markers, and the
# shell exits once the completion has run.

emulate -L zsh
zmodload zsh/zpty || { print -u2 'zsh/zpty is missing'; exit 2 }

line=$1
shift
setup=$(mktemp "${TMPDIR:-/tmp}/zsh-complete.XXXXXX")
trap 'zpty -d capture 2>/dev/null; rm -f $setup' EXIT

{
  print -r -- "fpath=( ${(q)@} \$fpath )"
  cat <<'SETUP'
PROMPT='' RPROMPT='' PROMPT_EOL_MARK=''
unsetopt beep
# The first run writes the dump file that later runs load, as in a login.
autoload -Uz compinit && compinit -u -C -d ~/.zcompdump
bindkey '^I' complete-word
# The completion functions add candidates with compadd; -O, -A and -D only
# ask for matches and add none.
compadd() {
  if [[ ${@[1,(i)(-|--)]} == *-(O|A|D)\ * ]]; then
    builtin compadd "$@"
    return
  fi
  local -a hits
  builtin compadd -A hits "$@"
  local hit
  for hit in $hits; do
    print -r -- "<candidate>$hit</candidate>"
  done
  builtin compadd "$@"
}
capture_done() {
  print -r -- '<done/>'
  exit
}
comppostfuncs=( capture_done )
print -r -- '<ready/>'
SETUP
} >$setup

zpty capture env TERM=vt100 zsh -f -i
zpty -w capture ". ${(q)setup}"
zpty -r capture output '*<ready/>*' || { print -u2 'zsh did not start'; exit 2 }
zpty -w -n capture "$line"$'\t'
zpty -r capture output '*<done/>*' || { print -u2 'the completion did not finish'; exit 2 }

# The terminal output holds padding NULs, which would end the string for the
# regular expression. The first candidate may share its line with the echo
# of the typed line; a candidate is shown unquoted, as the user reads it.
output=${${output//$'\r'/}//$'\0'/}
while [[ $output =~ '<candidate>([^<]*)</candidate>' ]]; do
  print -r -- ${(Q)match[1]}
  output=${output#*</candidate>}
done
exit 0
