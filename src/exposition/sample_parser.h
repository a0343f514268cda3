#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "exposition/sample.h"

namespace gaugelens {

/// The first malformed selected line, as "line N: fault".
struct ParseError {
  std::string message;
};

using ParseResult = std::variant<std::vector<Sample>, ParseError>;

/// Walks the lines of `text` (valid UTF-8) once. Lines whose name prefix
/// contains one of `filters` are checked strictly and become samples, in
/// input order; every other line is passed over unchecked.
[[nodiscard]] ParseResult parse_snapshot(std::string_view text,
                                         std::span<const std::string> filters);

}  // namespace gaugelens
