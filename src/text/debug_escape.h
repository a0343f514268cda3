#pragma once

#include <string>
#include <string_view>

#include "text/output_text.h"

namespace gaugelens {

/// Appends `text` with every character that could break a line, mislead a
/// reader or not show up replaced by a backslash escape. Only a text of
/// UTF-8 is escaped exactly so; any other bytes (a table row is
/// escaped before the run has judged its input, whose report is then not
/// shown) come out as some escape or as themselves, and nothing outside
/// `text` is read.
void append_debug_escape(std::string& out, std::string_view text);
void append_debug_escape(OutputText& out, std::string_view text);

/// Returns `text` rendered as `append_debug_escape` does.
[[nodiscard]] std::string debug_escape(std::string_view text);

}  // namespace gaugelens
