#!/usr/bin/env bash
# cmake/DebianChangelog.cmake turns a CHANGELOG.md in the Keep a Changelog
# layout into a Debian changelog that dpkg reads entry by entry: unreleased
# changes as the current version with the given time, releases with their
# own dates (a leap day included), headings, nested and wrapped bullets,
# characters CMake lists would trip over, and nothing from the preamble, link
# definitions or empty sections.
#
# Usage: debian_changelog_test.sh SOURCE_DIR

# shellcheck source=common.sh
source "$(dirname "$0")/common.sh"
source_dir=$1
require_tools cmake dpkg-parsechangelog
make_work_dir

cat >"$work/CHANGELOG.md" <<'MARKDOWN'
# Changelog

All notable changes; the preamble is left out.

## [Unreleased]

- A change not released yet.

## [1.2.0] - 2028-02-29

Paragraph with a semicolon; and [a link](https://example.org/x).

### Fixed

- A bullet that is long enough to be wrapped onto a second line by the converter, surely.
  - A nested bullet
    continued on the next line.

## [1.1.1] - 2027-06-30

## [1.1.0] - 2027-01-01

* Plain bullet without a heading, with \backslash and [brackets].

[Unreleased]: https://example.org/compare/v1.2.0...HEAD
[1.2.0]: https://example.org/compare/v1.1.0...v1.2.0
MARKDOWN

# Unreleased changes are dated 2026-12-14 10:30:00 UTC.
run_quietly cmake -DMARKDOWN="$work/CHANGELOG.md" -DVERSION=1.3.0 -DEPOCH=1797244200 \
  "-DMAINTAINER=gaugelens developers <maintainers@gaugelens.org>" \
  -DOUTPUT="$work/changelog" -P "$source_dir/cmake/DebianChangelog.cmake"

expected=$(
  cat <<'CHANGELOG'
gaugelens (1.3.0) UNRELEASED; urgency=medium

  * A change not released yet.

 -- gaugelens developers <maintainers@gaugelens.org>  Mon, 14 Dec 2026 10:30:00 +0000

gaugelens (1.2.0) unstable; urgency=medium

  Paragraph with a semicolon; and [a link](https://example.org/x).

  * Fixed:
    - A bullet that is long enough to be wrapped onto a second line by the
      converter, surely.
      + A nested bullet continued on the next line.

 -- gaugelens developers <maintainers@gaugelens.org>  Tue, 29 Feb 2028 00:00:00 +0000

gaugelens (1.1.0) unstable; urgency=medium

  * Plain bullet without a heading, with \backslash and [brackets].

 -- gaugelens developers <maintainers@gaugelens.org>  Fri, 01 Jan 2027 00:00:00 +0000
CHANGELOG
)
expect_equal "Debian changelog made from the fixture" "$expected" "$(cat "$work/changelog")"

# dpkg reads every entry, with its version and date.
entries=$(dpkg-parsechangelog --all -l "$work/changelog" -S Changes |
  sed -n 's/^ \{0,1\}gaugelens (\([^)]*\)) \([A-Za-z]*\);.*/\1 \2/p' | paste -sd ' ')
expect_equal "entries dpkg reads" "1.3.0 UNRELEASED 1.2.0 unstable 1.1.0 unstable" "$entries"
expect_equal "time of the newest entry" 1797244200 \
  "$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp)"

# The project's own CHANGELOG.md converts too.
run_quietly cmake -DMARKDOWN="$source_dir/CHANGELOG.md" -DVERSION=0.0.0 -DEPOCH=0 \
  "-DMAINTAINER=gaugelens developers <maintainers@gaugelens.org>" \
  -DOUTPUT="$work/project-changelog" -P "$source_dir/cmake/DebianChangelog.cmake"
run_quietly dpkg-parsechangelog --all -l "$work/project-changelog"
# lintian asks change lines (not the trailer) to fit in 80 columns.
too_long=$(awk '!/^ -- / && length > 80' "$work/project-changelog")
expect_equal "change lines over 80 columns" "" "$too_long"

echo "debian changelog: ok"
