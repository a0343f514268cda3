#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "scan/lines.h"

namespace gaugelens {

/// A few two-byte sequences, at most scan::Fingerprints::MAX_PAIRS, such that
/// every text holding one of `needles` holds one of them: a scan for them
/// finds every line that holds a needle, and few others. They are chosen to
/// be rare in `sample`, a piece of the text to come. Nothing when no such
/// set exists: a needle of one byte (almost every line would hold it), or
/// needles with too little in common. No needles, no pairs.
[[nodiscard]] std::optional<scan::Fingerprints> choose_fingerprints(
    std::span<const std::string_view> needles, std::string_view sample);

}  // namespace gaugelens
