#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/output_text.h"

namespace gaugelens {

/// The longest number text: the smallest subnormal value, negative, is a
/// minus sign, "0.", 323 zeros and the digit 5.
inline constexpr std::size_t MAX_JSON_NUMBER_TEXT = 327;

/// Appends the JSON value of a value token: its shortest number text, or null.
void append_json_value_text(std::string& out, std::string_view token);
void append_json_value_text(OutputText& out, std::string_view token);

/// Appends the JSON value of a token's number: its shortest number text, or
/// null when it is not finite.
void append_json_number(std::string& out, double value);
void append_json_number(OutputText& out, double value);

/// Returns the JSON value of a value token: its shortest number text, or null.
[[nodiscard]] std::string json_value_text(std::string_view token);

}  // namespace gaugelens
