#pragma once

#include <string>
#include <string_view>

namespace gaugelens {

/// Appends the JSON value of a value token: its shortest number text, or null.
void append_json_value_text(std::string& out, std::string_view token);

/// Appends the JSON value of a token's number: its shortest number text, or
/// null when it is not finite.
void append_json_number(std::string& out, double value);

/// Returns the JSON value of a value token: its shortest number text, or null.
[[nodiscard]] std::string json_value_text(std::string_view token);

}  // namespace gaugelens
