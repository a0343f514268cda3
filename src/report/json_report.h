#pragma once

#include <span>
#include <string>

#include "exposition/sample.h"

namespace gaugelens {

/// One compact JSON document of the samples, ending in a line feed.
[[nodiscard]] std::string render_json_report(std::span<const Sample> samples);

}  // namespace gaugelens
