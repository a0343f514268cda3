#pragma once

#include <string>
#include <string_view>

namespace gaugelens {

/// Appends `text` as a JSON string literal, quotation marks included.
void append_json_quote(std::string& out, std::string_view text);

/// Returns `text` as a JSON string literal, quotation marks included.
[[nodiscard]] std::string json_quote(std::string_view text);

/// Appends the JSON value of a value token: its shortest number text, or null.
void append_json_value_text(std::string& out, std::string_view token);

/// Returns the JSON value of a value token: its shortest number text, or null.
[[nodiscard]] std::string json_value_text(std::string_view token);

}  // namespace gaugelens
