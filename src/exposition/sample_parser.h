#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exposition/sample.h"

namespace gaugelens {

/// Walks the lines of `text` (valid UTF-8) once. Lines whose name prefix
/// contains one of `filters` are checked strictly and become samples, in
/// input order; every other line is passed over unchecked. The first
/// malformed selected line fails the whole parse as "line N: fault".
[[nodiscard]] Result<std::vector<Sample>> parse_snapshot(std::string_view text,
                                                         std::span<const std::string> filters);

}  // namespace gaugelens
