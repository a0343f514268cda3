#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "text/output_text.h"

namespace gaugelens {

inline constexpr std::string_view VERSION = "0.1.0";

/// The parsed command line of one run.
struct Options {
  std::optional<std::string> file;   ///< absent: read standard input
  bool json = false;                 ///< the JSON report instead of the table
  std::vector<std::string> matches;  ///< --match operands, in command-line order
};

/// What the command line asks for: an inspection, or a text to print as the
/// run's output (help or version).
using Command = std::variant<Options, OutputText>;

/// Scans the arguments (program name excluded) left to right; the earliest
/// decisive argument wins. A refused command line fails with its usage
/// message.
[[nodiscard]] Result<Command> parse_arguments(std::span<const std::string_view> args);

}  // namespace gaugelens
