#pragma once

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

// Every text the program shows its user on standard error, each written once
// and named here. A `{}` stands for the variable part, filled with `fill`.
// README.md and the manual page list the same messages; a unit test
// (messages_test.cc) holds them to this file.
namespace gaugelens::message {

/// What every error line starts with; the message follows, then a line feed.
inline constexpr std::string_view ERROR_LINE_PREFIX = "gaugelens: ";

// The command line.
inline constexpr std::string_view FILE_TWICE = "--file may only be supplied once";
inline constexpr std::string_view FILE_WITHOUT_PATH = "--file requires a path";
inline constexpr std::string_view MATCH_WITHOUT_SUBSTRING = "--match requires a substring";
inline constexpr std::string_view MATCH_EMPTY = "--match cannot be empty";
/// The argument, shown through debug escaping.
inline constexpr std::string_view UNKNOWN_ARGUMENT = "unknown argument: {}; see --help";
inline constexpr std::string_view PROGRAM_NAME_NOT_UTF8 = "program name is not valid UTF-8";
/// The position of the argument, counting from 1 after the program name.
inline constexpr std::string_view ARGUMENT_NOT_UTF8 = "argument {} is not valid UTF-8";

// The input.
/// The operating-system error (`OS_ERROR`).
inline constexpr std::string_view CANNOT_OPEN_INPUT = "cannot open input: {}";
/// The operating-system error, `INVALID_UTF8` or `OUT_OF_MEMORY`.
inline constexpr std::string_view CANNOT_READ_INPUT = "cannot read UTF-8 input: {}";
inline constexpr std::string_view INVALID_UTF8 = "stream did not contain valid UTF-8";
/// Alone when memory runs out after the input was read; inside
/// `CANNOT_READ_INPUT` while it is read.
inline constexpr std::string_view OUT_OF_MEMORY = "out of memory";
inline constexpr std::string_view SNAPSHOT_TOO_LARGE = "snapshot exceeds the 16 MiB limit";

// A selected sample line: its number from 1, then one of the faults below.
inline constexpr std::string_view LINE_FAULT = "line {}: {}";
inline constexpr std::string_view INVALID_LABEL_DELIMITERS = "invalid label delimiters";
inline constexpr std::string_view UNTERMINATED_LABEL_SET = "unterminated label set";
inline constexpr std::string_view MISSING_SAMPLE_VALUE = "missing sample value";
inline constexpr std::string_view INVALID_SAMPLE_IDENTITY = "invalid sample identity";
inline constexpr std::string_view INVALID_METRIC_NAME = "invalid metric name";
inline constexpr std::string_view INVALID_NUMERIC_VALUE = "invalid numeric value";
inline constexpr std::string_view NUMERIC_VALUE_OVERFLOW =
    "numeric value overflow or invalid spelling";

inline constexpr std::string_view EMPTY_SELECTION =
    "no matching KV-cache metrics; check the input or supply --match SUBSTRING";

// The output (exit status 1): the operating-system error alone, or this.
inline constexpr std::string_view SHORT_WRITE = "failed to write whole buffer";

/// An operating-system error inside a message: the C library's description
/// of the error number, then the number.
inline constexpr std::string_view OS_ERROR = "{} (os error {})";

/// The messages an error line can hold whole.
inline constexpr std::array WHOLE = {FILE_TWICE,        FILE_WITHOUT_PATH,  MATCH_WITHOUT_SUBSTRING,
                                     MATCH_EMPTY,       UNKNOWN_ARGUMENT,   PROGRAM_NAME_NOT_UTF8,
                                     ARGUMENT_NOT_UTF8, CANNOT_OPEN_INPUT,  CANNOT_READ_INPUT,
                                     OUT_OF_MEMORY,     SNAPSHOT_TOO_LARGE, LINE_FAULT,
                                     EMPTY_SELECTION,   SHORT_WRITE};

/// The texts that stand in the `{}` of another message.
inline constexpr std::array PARTS = {
    INVALID_UTF8,           OUT_OF_MEMORY,         INVALID_LABEL_DELIMITERS,
    UNTERMINATED_LABEL_SET, MISSING_SAMPLE_VALUE,  INVALID_SAMPLE_IDENTITY,
    INVALID_METRIC_NAME,    INVALID_NUMERIC_VALUE, NUMERIC_VALUE_OVERFLOW};

/// `pattern` with each `{}` replaced by the next of `parts`, in order. Only
/// failures build messages, so this is written for clarity, not speed.
[[nodiscard]] inline std::string fill(std::string_view pattern,
                                      std::initializer_list<std::string_view> parts) {
  std::string text;
  const auto* part = parts.begin();
  for (std::size_t at = pattern.find("{}"); at != std::string_view::npos && part != parts.end();
       at = pattern.find("{}")) {
    text += pattern.substr(0, at);
    text += *part++;
    pattern.remove_prefix(at + 2);
  }
  text += pattern;
  return text;
}

}  // namespace gaugelens::message
