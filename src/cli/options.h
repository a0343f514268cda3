#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gaugelens {

inline constexpr std::string_view VERSION = "0.1.0";

/// The parsed command line of one run.
struct Options {
  std::optional<std::string> file;   ///< absent: read standard input
  bool json = false;                 ///< the JSON report instead of the table
  std::vector<std::string> matches;  ///< --match operands, in command-line order
};

/// A finished text the driver prints as the run's output (help or version).
struct OutputText {
  std::string text;
};

/// A refused command line; the message has no prefix and no line feed.
struct UsageError {
  std::string message;
};

using ParsedArguments = std::variant<Options, OutputText, UsageError>;

/// Scans the arguments (program name excluded) left to right; the earliest
/// decisive argument wins.
[[nodiscard]] ParsedArguments parse_arguments(std::span<const std::string_view> args);

}  // namespace gaugelens
