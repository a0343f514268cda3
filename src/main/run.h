#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace gaugelens {

/// The complete text for standard output; it always ends in a line feed.
struct RunOutput {
  std::string text;
};

/// Why the run failed; one line, without the program prefix or line feed.
struct RunError {
  std::string message;
};

using RunResult = std::variant<RunOutput, RunError>;

inline constexpr std::string_view EMPTY_SELECTION_MESSAGE =
    "no matching KV-cache metrics; check the input or supply --match SUBSTRING";

/// One whole inspection: arguments (program name excluded), filters, input,
/// parse, report. Reads the snapshot but writes nothing anywhere.
[[nodiscard]] RunResult run(std::span<const std::string_view> args);

}  // namespace gaugelens
