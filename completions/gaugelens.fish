# fish completion for gaugelens. No positional arguments: files are offered
# only after --file; after --match, the substrings of the user's guide, each
# with what it selects (any other text is taken as well).
#
# fish's own option handling would offer forms gaugelens refuses: --file=PATH
# for an option declared with an argument, and -hV for two short options.
# So every option is declared as a word of its own without an argument (-l,
# and -o for the single-dash ones), and __gaugelens_slot works out what the
# word at the cursor is.

# Prints what the word at the cursor is, walking the words before it the way
# gaugelens reads them, so that an operand (even one that looks like an
# option) is never taken for one: "path" after --file, "substring" after
# --match, "none" once --help or --version has ended the command line, and
# otherwise "option" followed by the options that are still worth giving.
function __gaugelens_slot
    set -l words (commandline -opc)
    set -e words[1]
    set -l expect
    set -l has_file
    set -l has_json
    for word in $words
        if test -n "$expect"
            set expect
            continue
        end
        switch $word
            case --file
                set expect path
                set has_file 1
            case --match
                set expect substring
            case --json
                set has_json 1
            case --help -h --version -V
                echo none
                return
        end
    end
    if test -n "$expect"
        echo $expect
        return
    end
    set -l options option
    test -n "$has_file"; or set -a options --file
    test -n "$has_json"; or set -a options --json
    printf '%s\n' $options --match --help -h --version -V
end

# True when the word at the cursor may be the option $argv[1].
function __gaugelens_offers
    set -l slot (__gaugelens_slot)
    test "$slot[1]" = option; and contains -- $argv[1] $slot[2..-1]
end

# True when the word at the cursor is the operand of --file.
function __gaugelens_wants_path
    test (__gaugelens_slot)[1] = path
end

# True when the word at the cursor is the operand of --match.
function __gaugelens_wants_substring
    test (__gaugelens_slot)[1] = substring
end

complete -c gaugelens -f
complete -c gaugelens -n '__gaugelens_wants_path' -F
complete -c gaugelens -n '__gaugelens_offers --help' -l help -d 'Print the help text and exit'
complete -c gaugelens -n '__gaugelens_offers -h' -o h -d 'Print the help text and exit'
complete -c gaugelens -n '__gaugelens_offers --version' -l version -d 'Print the version and exit'
complete -c gaugelens -n '__gaugelens_offers -V' -o V -d 'Print the version and exit'
complete -c gaugelens -n '__gaugelens_offers --file' -l file \
    -d 'Read the snapshot from this file instead of stdin'
complete -c gaugelens -n '__gaugelens_offers --json' -l json \
    -d 'Print the JSON report instead of the table'
complete -c gaugelens -n '__gaugelens_offers --match' -l match \
    -d 'Select metric names containing this substring'

# The substrings of the user's guide, in the order of its one command for
# everything; the guide's tests hold this list to that command.
complete -c gaugelens -n __gaugelens_wants_substring -a 'kv_cache' -d 'KV-cache usage, blocks and hits (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'prefix_cache' -d 'prefix-cache queries and hits (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'kv_block' -d 'KV-cache blocks (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'kv_transfer' -d 'KV-cache transfers between instances (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'cached_tokens' -d 'prompt tokens found in the cache (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'prompt_tokens_cached' -d 'prompt tokens served from the cache (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'prefill_kv_computed' -d 'prompt tokens computed in prefill (default)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'cache_usage' -d 'fill of the cache, 0 to 1 (bytes for an offload cache)'
complete -c gaugelens -n __gaugelens_wants_substring -a 'token_usage' -d 'fill of a token pool, 0 to 1'
complete -c gaugelens -n __gaugelens_wants_substring -a 'mamba_usage' -d 'fill of the Mamba pool of a hybrid model, 0 to 1'
complete -c gaugelens -n __gaugelens_wants_substring -a 'num_used_tokens' -d 'tokens of the pool in use'
complete -c gaugelens -n __gaugelens_wants_substring -a 'max_total_num_tokens' -d 'most tokens the pool holds'
complete -c gaugelens -n __gaugelens_wants_substring -a 'cached_token' -d 'tokens held for reuse'
complete -c gaugelens -n __gaugelens_wants_substring -a 'kvstats_' -d 'KV-cache statistics under a kvstats_ prefix'
complete -c gaugelens -n __gaugelens_wants_substring -a 'free_blocks' -d 'free cache blocks'
complete -c gaugelens -n __gaugelens_wants_substring -a 'total_blocks' -d 'cache blocks in all'
complete -c gaugelens -n __gaugelens_wants_substring -a 'lmcache:' -d 'counts, hit rates and bytes of an offload cache'
complete -c gaugelens -n __gaugelens_wants_substring -a 'kvbm_' -d 'blocks offloaded and onboarded by a KV block manager'
complete -c gaugelens -n __gaugelens_wants_substring -a 'nixl_' -d 'transfers of a KV-transfer library behind an engine prefix'
complete -c gaugelens -n __gaugelens_wants_substring -a 'kv_offload' -d 'offload of the KV cache to CPU memory or disk'
complete -c gaugelens -n __gaugelens_wants_substring -a 'cache_config_info' -d 'configuration of the cache in labels, value 1'
complete -c gaugelens -n __gaugelens_wants_substring -a 'hit_rate' -d 'hit rates of every cache, 0 to 1'
complete -c gaugelens -n __gaugelens_wants_substring -a 'hit_ratio' -d 'hit ratios spelled _ratio, 0 to 1'
complete -c gaugelens -n __gaugelens_wants_substring -a 'cache_hit_tokens' -d 'prompt tokens found per cache level and tier'
complete -c gaugelens -n __gaugelens_wants_substring -a '_kv_tokens' -d 'tokens in the KV cache for scheduled requests'
complete -c gaugelens -n __gaugelens_wants_substring -a 'allocated_bytes' -d 'memory in use of a KV-cache store, bytes'
complete -c gaugelens -n __gaugelens_wants_substring -a 'allocated_file_size_bytes' -d 'file storage in use of a KV-cache store, bytes'
complete -c gaugelens -n __gaugelens_wants_substring -a 'total_capacity_bytes' -d 'memory capacity of a KV-cache store, bytes'
complete -c gaugelens -n __gaugelens_wants_substring -a 'total_file_capacity_bytes' -d 'file storage capacity of a KV-cache store, bytes'
complete -c gaugelens -n __gaugelens_wants_substring -a 'key_count' -d 'keys held by a KV-cache store'
complete -c gaugelens -n __gaugelens_wants_substring -a '_nums_' -d 'hits, values and gets of a KV-cache store'
complete -c gaugelens -n __gaugelens_wants_substring -a 'tent_read_' -d 'reads of a transfer engine: bytes, requests, failures, latency'
complete -c gaugelens -n __gaugelens_wants_substring -a 'tent_write_' -d 'writes of a transfer engine: bytes, requests, failures'
complete -c gaugelens -n __gaugelens_wants_substring -a 'realtime_tokens' -d 'tokens by mode; mode="prefill_cache" were found in the cache'
complete -c gaugelens -n __gaugelens_wants_substring -a 'disaggregated_serving' -d 'by type; kv_cache_transfer_ms is the KV-cache transfer time'
complete -c gaugelens -n __gaugelens_wants_substring -a 'prompt_tokens_by_source' -d 'prompt tokens by source: computed, cache hits, KV transfers'
