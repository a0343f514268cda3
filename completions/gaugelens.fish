# fish completion for gaugelens. No positional arguments: files are offered
# only after --file; --match takes free text and gets no suggestions.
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
