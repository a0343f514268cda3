#pragma once

#include <string>
#include <string_view>

namespace gaugelens {

/// Appends the JSON value of a value token: its shortest number text, or null.
void append_json_value_text(std::string& out, std::string_view token);

/// Returns the JSON value of a value token: its shortest number text, or null.
[[nodiscard]] std::string json_value_text(std::string_view token);

}  // namespace gaugelens
