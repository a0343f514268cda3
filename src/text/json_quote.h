#pragma once

#include <string>
#include <string_view>

namespace gaugelens {

/// Appends `text` as a JSON string literal, quotation marks included.
void append_json_quote(std::string& out, std::string_view text);

/// Returns `text` as a JSON string literal, quotation marks included.
[[nodiscard]] std::string json_quote(std::string_view text);

}  // namespace gaugelens
