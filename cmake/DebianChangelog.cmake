# Turns CHANGELOG.md (Keep a Changelog layout) into a Debian changelog, which
# dpkg and lintian read for /usr/share/doc/<package>/changelog.gz:
#
#   ## [Unreleased]            gaugelens (VERSION) UNRELEASED; urgency=medium
#   ## [1.2.0] - 2027-03-01    gaugelens (1.2.0) unstable; urgency=medium
#   ### Added                    * Added:
#   - text                         - text, wrapped to 78 columns
#   a paragraph                  a paragraph
#
# Each entry ends with the maintainer and a date: a release's own date, or
# EPOCH (seconds since 1970, UTC) for the unreleased changes, which are
# packaged as VERSION. Text before the first "## " heading, link reference
# definitions and empty sections are left out; inline Markdown stays as it
# is.
#
# As a script, for trying it on a file:
#   cmake -DMARKDOWN=CHANGELOG.md -DVERSION=0.1.0 -DEPOCH=1767225600 \
#         "-DMAINTAINER=Name <address>" -DOUTPUT=changelog -P DebianChangelog.cmake

# _gaugelens_changelog_date(EPOCH OUT_VAR): the date as RFC 5322 wants it.
function(_gaugelens_changelog_date epoch out_var)
  # string(TIMESTAMP) formats only the current time, or SOURCE_DATE_EPOCH.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_epoch FALSE)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_epoch TRUE)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  if(had_epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out_var} "${date}" PARENT_SCOPE)
endfunction()

# _gaugelens_epoch_of_day(YEAR MONTH DAY OUT_VAR): midnight UTC of that day.
function(_gaugelens_epoch_of_day year month day out_var)
  # Days since 1970-01-01 in the proleptic Gregorian calendar, counted from
  # a year that starts in March so that February's length comes last.
  foreach(part year month day)
    string(REGEX REPLACE "^0+([0-9])" "\\1" ${part} "${${part}}")
  endforeach()
  if(month LESS_EQUAL 2)
    math(EXPR year "${year} - 1")
    math(EXPR month "${month} + 9")
  else()
    math(EXPR month "${month} - 3")
  endif()
  math(EXPR era "${year} / 400")
  math(EXPR year_of_era "${year} - ${era} * 400")
  math(EXPR day_of_year "(153 * ${month} + 2) / 5 + ${day} - 1")
  math(EXPR day_of_era
       "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
  math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
  math(EXPR epoch "${days} * 86400")
  set(${out_var} ${epoch} PARENT_SCOPE)
endfunction()

# _gaugelens_changelog_wrap(TEXT FIRST_PREFIX NEXT_PREFIX OUT_VAR): TEXT
# filled into lines of at most 78 columns, a word longer than that alone on
# its line.
function(_gaugelens_changelog_wrap text first_prefix next_prefix out_var)
  string(REGEX REPLACE "[ \t]+" ";" words "${text}")
  set(result "")
  set(line "${first_prefix}")
  set(line_has_word FALSE)
  foreach(word IN LISTS words)
    if(word STREQUAL "")
      continue()
    endif()
    string(LENGTH "${line} ${word}" length)
    if(line_has_word AND length GREATER 78)
      string(APPEND result "${line}\n")
      set(line "${next_prefix}${word}")
    elseif(line_has_word)
      string(APPEND line " ${word}")
    else()
      string(APPEND line "${word}")
    endif()
    set(line_has_word TRUE)
  endforeach()
  string(APPEND result "${line}\n")
  set(${out_var} "${result}" PARENT_SCOPE)
endfunction()

# gaugelens_debian_changelog(MARKDOWN_FILE PACKAGE VERSION MAINTAINER EPOCH OUT_VAR)
function(gaugelens_debian_changelog markdown_file package version maintainer epoch out_var)
  file(READ "${markdown_file}" text)
  # The text becomes a CMake list of lines. Semicolons and square brackets
  # would split or join list elements, so they stand aside as control
  # characters meanwhile.
  string(ASCII 1 semicolon)
  string(ASCII 2 open_bracket)
  string(ASCII 3 close_bracket)
  string(REPLACE ";" "${semicolon}" text "${text}")
  string(REPLACE "[" "${open_bracket}" text "${text}")
  string(REPLACE "]" "${close_bracket}" text "${text}")
  string(REPLACE "\r" "" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(ob "${open_bracket}")
  set(cb "${close_bracket}")

  set(output "")
  set(in_entry FALSE)
  # The entry being built: its first line, trailer and body.
  set(entry_head "")
  set(entry_trailer "")
  set(entry_body "")
  # Bullets below a ### heading sit one level deeper than the heading.
  set(base_level 0)
  # The paragraph or bullet being collected: its kind, level and text.
  set(item_kind "")
  set(item_level 0)
  set(item_text "")

  # Appends the lines (with their terminator) of the pending item to the body.
  macro(_gaugelens_flush_item)
    if(item_kind STREQUAL "paragraph")
      _gaugelens_changelog_wrap("${item_text}" "  " "  " wrapped)
      string(APPEND entry_body "${wrapped}")
    elseif(item_kind STREQUAL "bullet")
      math(EXPR depth "${base_level} + ${item_level}")
      string(REPEAT "  " ${depth} indent)
      if(depth EQUAL 0)
        set(marker "*")
      elseif(depth EQUAL 1)
        set(marker "-")
      else()
        set(marker "+")
      endif()
      _gaugelens_changelog_wrap("${item_text}" "  ${indent}${marker} " "  ${indent}  " wrapped)
      string(APPEND entry_body "${wrapped}")
    endif()
    set(item_kind "")
    set(item_text "")
  endmacro()

  macro(_gaugelens_flush_entry)
    _gaugelens_flush_item()
    if(in_entry AND NOT entry_body STREQUAL "")
      if(NOT output STREQUAL "")
        string(APPEND output "\n")
      endif()
      string(APPEND output "${entry_head}\n\n${entry_body}\n${entry_trailer}\n")
    endif()
    set(entry_body "")
  endmacro()

  foreach(line IN LISTS lines)
    if(line MATCHES "^## ")
      _gaugelens_flush_entry()
      set(in_entry TRUE)
      set(base_level 0)
      if(line MATCHES "^## +${ob}?[Uu][Nn][Rr][Ee][Ll][Ee][Aa][Ss][Ee][Dd]${cb}?")
        set(entry_version "${version}")
        set(distribution UNRELEASED)
        set(entry_epoch "${epoch}")
      elseif(line MATCHES "^## +${ob}?v?([^ ${cb}]+)${cb}? +- +([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])")
        set(entry_version "${CMAKE_MATCH_1}")
        set(distribution unstable)
        _gaugelens_epoch_of_day(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} entry_epoch)
      else()
        message(FATAL_ERROR "${markdown_file}: a release heading needs a version and a date "
                            "(## [1.2.0] - 2027-03-01), not: ${line}")
      endif()
      _gaugelens_changelog_date(${entry_epoch} date)
      set(entry_head "${package} (${entry_version}) ${distribution}; urgency=medium")
      set(entry_trailer " -- ${maintainer}  ${date}")
    elseif(NOT in_entry)
      continue()
    elseif(line MATCHES "^###+ +(.*)$")
      _gaugelens_flush_item()
      string(STRIP "${CMAKE_MATCH_1}" heading)
      if(NOT entry_body STREQUAL "")
        string(APPEND entry_body "\n")
      endif()
      string(APPEND entry_body "  * ${heading}:\n")
      set(base_level 1)
    elseif(line MATCHES "^( *)[-*+] +(.*)$")
      _gaugelens_flush_item()
      string(LENGTH "${CMAKE_MATCH_1}" spaces)
      math(EXPR item_level "${spaces} / 2")
      set(item_kind bullet)
      set(item_text "${CMAKE_MATCH_2}")
    elseif(line MATCHES "^[ \t]*$" OR line MATCHES "^ *${ob}[^${cb}]+${cb}: ")
      _gaugelens_flush_item()
    elseif(item_kind STREQUAL "")
      set(item_kind paragraph)
      string(STRIP "${line}" item_text)
    else()
      string(STRIP "${line}" line)
      string(APPEND item_text " ${line}")
    endif()
  endforeach()
  _gaugelens_flush_entry()

  if(output STREQUAL "")
    message(FATAL_ERROR "${markdown_file} has no changes under a \"## \" heading")
  endif()
  string(REPLACE "${semicolon}" ";" output "${output}")
  string(REPLACE "${open_bracket}" "[" output "${output}")
  string(REPLACE "${close_bracket}" "]" output "${output}")
  set(${out_var} "${output}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  gaugelens_debian_changelog("${MARKDOWN}" gaugelens "${VERSION}" "${MAINTAINER}" "${EPOCH}"
                             changelog)
  file(WRITE "${OUTPUT}" "${changelog}")
endif()
