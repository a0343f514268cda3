#!/usr/bin/env bash
# The manual page is clean for both formatters, names the current version and
# documents every option, report key and message exactly as the program
# prints them.
#
# Usage: man_page_test.sh MAN_PAGE VERSION

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
page=$1 version=$2
require_tools mandoc groff perl

# Every warning counts, style hints included.
lint=$(mandoc -Tlint -Wstyle "$page" 2>&1) || fail "mandoc -Tlint failed:"$'\n'"$lint"
expect_equal "mandoc -Tlint -Wstyle output" "" "$lint"
warnings=$(groff -ww -z -man "$page" 2>&1) || fail "groff failed:"$'\n'"$warnings"
expect_equal "groff -ww warnings" "" "$warnings"

grep -Eq "^\.TH GAUGELENS 1 [0-9]{4}-[0-9]{2}-[0-9]{2} \"gaugelens $version\" " "$page" ||
  fail ".TH line does not name gaugelens $version"

# Rendered wide enough that no entry wraps, overstrike bold removed.
text=$(mandoc -Tutf8 -O width=400 "$page" | perl -CS -pe 's/.\x08//g')

for section in NAME SYNOPSIS DESCRIPTION OPTIONS OUTPUT "EXIT STATUS" DIAGNOSTICS EXAMPLES \
  "SEE ALSO"; do
  grep -qx -- "$section" <<<"$text" || fail "the page lacks the section $section"
done
for subsection in "When the defaults miss metrics" "Adding to the defaults" \
  "Leaving out _created rows" "Scripting" "Input with a byte-order mark"; do
  grep -qx -- " *$subsection" <<<"$text" || fail "the page lacks the subsection $subsection"
done
# out of memory has an entry of its own, beside its reading-time variant.
grep -Eq -- "^ +out of memory$" <<<"$text" || fail "the page lacks an entry for out of memory"
# The column titles, tab-separated in the page, are laid out with spaces.
grep -Eq -- "^ +VALUE +METRIC +LABELS$" <<<"$text" || fail "the page lacks the column titles"
# Each JSON key has its own entry.
for key in schema_version source_format samples name labels value raw_value; do
  grep -Eq -- "^ +$key( |$)" <<<"$text" || fail "the page lacks an entry for the JSON key $key"
done

must_show=(
  # options
  "--file path" "--json" "--match substring" "-h, --help" "-V, --version"
  # default substrings
  "kv_cache, prefix_cache, kv_block, kv_transfer, cached_tokens, prompt_tokens_cached, prefill_kv_computed."
  # reports
  "KV/cache metric snapshot — raw producer units"
  '{"schema_version":1,"source_format":"prometheus","samples":[...]}'
  # messages, placeholders in italics
  "--file may only be supplied once"
  "--file requires a path"
  "--match requires a substring"
  "--match cannot be empty"
  "unknown argument: argument; see --help"
  "argument n is not valid UTF-8"
  "program name is not valid UTF-8"
  "cannot open input: error"
  "cannot read UTF-8 input: error"
  "cannot read UTF-8 input: stream did not contain valid UTF-8"
  "cannot read UTF-8 input: out of memory"
  "snapshot exceeds the 16 MiB limit"
  "line n: fault"
  "invalid label delimiters"
  "unterminated label set"
  "missing sample value"
  "invalid sample identity"
  "invalid metric name"
  "invalid numeric value"
  "numeric value overflow or invalid spelling"
  "no matching KV-cache metrics; check the input or supply --match SUBSTRING"
  "failed to write whole buffer"
  "File too large (os error 27)"
  # examples
  "curl -fsS http://localhost:8000/metrics | gaugelens"
  "| gaugelens --json |"
  "watch -n 5 'curl -fsS http://localhost:8000/metrics | gaugelens'"
  # the guide's recipes come out in plain ASCII, as a shell takes them
  "gaugelens | awk -F '\t' '\$2 !~ /_created\$/'"
  "gaugelens | tail -n +2 | column -t -s \"\$(printf '\t')\""
  "sed '1s/^\xEF\xBB\xBF//' | gaugelens"
)
for phrase in "${must_show[@]}"; do
  grep -qF -- "$phrase" <<<"$text" || fail "the rendered page lacks: $phrase"
done

echo "man page: ok"
