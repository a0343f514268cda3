# fish completion for gaugelens. No positional arguments: files are offered
# only after --file; --match takes free text and gets no suggestions.

complete -c gaugelens -f
complete -c gaugelens -s h -l help -d 'Print the help text and exit'
complete -c gaugelens -s V -l version -d 'Print the version and exit'
complete -c gaugelens -l file -r -F -d 'Read the snapshot from this file instead of stdin'
complete -c gaugelens -l json -d 'Print the JSON report instead of the table'
complete -c gaugelens -l match -x -d 'Select metric names containing this substring'
