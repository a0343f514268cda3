#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exposition/sample.h"

namespace gaugelens {

/// The two header lines of the table report.
inline constexpr std::string_view TABLE_HEADER =
    "KV/cache metric snapshot \u2014 raw producer units\nVALUE\tMETRIC\tLABELS\n";

/// The header, then one "value\tname\tlabels\n" row per sample in order, the
/// labels passed through debug escaping so every row stays one line.
[[nodiscard]] std::string render_table(std::span<const Sample> samples);

}  // namespace gaugelens
