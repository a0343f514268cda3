#pragma once

#include <string>
#include <string_view>

#include "text/output_text.h"

namespace gaugelens {

/// Appends `text` as a JSON string literal, quotation marks included.
void append_json_quote(std::string& out, std::string_view text);
void append_json_quote(OutputText& out, std::string_view text);

/// Returns `text` as a JSON string literal, quotation marks included.
[[nodiscard]] std::string json_quote(std::string_view text);

}  // namespace gaugelens
