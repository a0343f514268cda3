# bash completion for gaugelens                              -*- shell-script -*-
#
# Options are offered until --help or --version ends the command line; the
# word after --file completes as a path, the word after --match as one of the
# substrings of the user's guide (any other text is taken as well).

_gaugelens() {
  local cur=${COMP_WORDS[COMP_CWORD]}
  local expect='' has_file='' has_json='' i word
  COMPREPLY=()

  # Walk the words before the cursor the way gaugelens reads them, so that an
  # operand (even one that looks like an option) is never taken for one.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -n $expect ]]; then
      expect=''
      continue
    fi
    case $word in
      --file) expect=path has_file=1 ;;
      --match) expect=substring ;;
      --json) has_json=1 ;;
      --help | -h | --version | -V) return 0 ;;
    esac
  done

  case $expect in
    path)
      # bash-completion's own path completion handles quoting and ~ best;
      # plain compgen serves where it is not loaded.
      if declare -F _filedir >/dev/null; then
        _filedir
      else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      fi
      return 0
      ;;
    substring)
      # The substrings of the user's guide, in the order of its one command
      # for everything; the guide's tests hold this list to that command.
      local substrings=(
        kv_cache prefix_cache kv_block kv_transfer cached_tokens
        prompt_tokens_cached prefill_kv_computed cache_usage token_usage mamba_usage
        num_used_tokens max_total_num_tokens cached_token kvstats_ free_blocks
        total_blocks lmcache: kvbm_ nixl_ kv_offload cache_config_info hit_rate
        hit_ratio cache_hit_tokens _kv_tokens allocated_bytes
        allocated_file_size_bytes total_capacity_bytes total_file_capacity_bytes
        key_count _nums_ tent_read_ tent_write_ realtime_tokens
        disaggregated_serving prompt_tokens_by_source
      )
      mapfile -t COMPREPLY < <(compgen -W "${substrings[*]}" -- "$cur")
      return 0
      ;;
  esac

  local options=()
  [[ -n $has_file ]] || options+=(--file)
  [[ -n $has_json ]] || options+=(--json)
  options+=(--match --help -h --version -V)
  mapfile -t COMPREPLY < <(compgen -W "${options[*]}" -- "$cur")
  return 0
}

complete -F _gaugelens gaugelens
