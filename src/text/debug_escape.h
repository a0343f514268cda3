#pragma once

#include <string>
#include <string_view>

#include "text/output_text.h"

namespace gaugelens {

/// Appends `text` (valid UTF-8) with every character that could break a line,
/// mislead a reader or not show up replaced by a backslash escape.
void append_debug_escape(std::string& out, std::string_view text);
void append_debug_escape(OutputText& out, std::string_view text);

/// Returns `text` rendered as `append_debug_escape` does.
[[nodiscard]] std::string debug_escape(std::string_view text);

}  // namespace gaugelens
