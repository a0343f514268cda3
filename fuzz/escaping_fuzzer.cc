// The two escapers: debug_escape (table labels, unknown arguments) and
// json_quote (every JSON string), on any UTF-8 text.
//
// Checks for debug_escape:
// - the output is valid UTF-8 and holds no control character (U+0000 to
//   U+001F, U+007F to U+009F), no quotation mark or apostrophe of its own and
//   no white space other than the plain space, so it stays one line and one
//   table column;
// - every escape is one of \0 \t \r \n \\ \" \' \u{hex} (lower-case hex, no
//   leading zeros), and undoing them gives back the input;
// - the decision is per character, with the first character the only one
//   treated apart: escaping a text in two pieces behind the same printable
//   lead character gives the same as escaping it whole.
// Checks for json_quote:
// - a strict JSON reader takes the output as one string and decodes it back
//   to the input;
// - only the escapes \" \\ and \u00xx (lower-case) occur, and only where
//   they must.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "json_checker.h"
#include "text/debug_escape.h"
#include "text/json_quote.h"

namespace gaugelens::fuzz {
namespace {

bool is_control(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

/// Undoes debug_escape, refusing anything it would never write.
std::optional<std::string> undo_debug_escape(std::string_view escaped) {
  const std::optional<std::u32string> chars = decode_utf8(escaped);
  if (!chars) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < chars->size(); ++i) {
    const char32_t c = (*chars)[i];
    if (c == U'"' || c == U'\'' || is_control(c) || (c != U' ' && is_white_space(c))) {
      return std::nullopt;
    }
    if (c != U'\\') {
      append_utf8(out, c);
      continue;
    }
    if (++i == chars->size()) return std::nullopt;
    switch ((*chars)[i]) {
      case U'0':
        out += '\0';
        break;
      case U't':
        out += '\t';
        break;
      case U'r':
        out += '\r';
        break;
      case U'n':
        out += '\n';
        break;
      case U'\\':
      case U'"':
      case U'\'':
        out += static_cast<char>((*chars)[i]);
        break;
      case U'u': {
        if (++i == chars->size() || (*chars)[i] != U'{') return std::nullopt;
        std::uint32_t cp = 0;
        std::size_t hex_digits = 0;
        for (++i; i < chars->size() && (*chars)[i] != U'}'; ++i, ++hex_digits) {
          const char32_t h = (*chars)[i];
          const bool digit = h >= U'0' && h <= U'9';
          if (!digit && !(h >= U'a' && h <= U'f')) return std::nullopt;
          if (hex_digits == 0 && h == U'0' && i + 1 < chars->size() && (*chars)[i + 1] != U'}') {
            return std::nullopt;  // a leading zero
          }
          cp = cp * 16 + static_cast<std::uint32_t>(digit ? h - U'0' : h - U'a' + 10);
          if (hex_digits >= 6) return std::nullopt;
        }
        if (i == chars->size() || hex_digits == 0) return std::nullopt;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        // Printable ASCII is never escaped this way, nor the four
        // characters that have short forms.
        if ((cp >= 0x20 && cp < 0x7F) || cp == 0 || cp == '\t' || cp == '\r' || cp == '\n') {
          return std::nullopt;
        }
        append_utf8(out, static_cast<char32_t>(cp));
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return out;
}

/// debug_escape of `text` behind the letter x, which is never escaped: the
/// first character of `text` is then escaped as any later one.
std::string escaped_behind_x(std::string_view text) {
  std::string behind = "x";
  behind += text;
  return debug_escape(behind);
}

void check_debug_escape(const std::string& text, std::size_t split) {
  const std::string escaped = debug_escape(text);
  const std::optional<std::string> undone = undo_debug_escape(escaped);
  FUZZ_CHECK(undone.has_value(), escaped);
  FUZZ_CHECK(*undone == text, escaped);

  // Split at a character boundary; the pieces behind a lead character that
  // is never escaped are escaped as the middle of the text is.
  while (split < text.size() && (static_cast<unsigned char>(text[split]) & 0xC0) == 0x80)
    ++split;
  const std::string head = text.substr(0, split);
  const std::string tail = text.substr(split);
  const std::string whole = escaped_behind_x(text);
  const std::string pieces = escaped_behind_x(head) + escaped_behind_x(tail).substr(1);
  FUZZ_CHECK(whole == pieces, whole + " / " + pieces);

  // Only the first character may be written differently at the start.
  if (whole.substr(1) != escaped) {
    const std::u32string chars = *decode_utf8(text);
    std::string first_alone = "\\u{";
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x}", static_cast<unsigned>(chars.front()));
    first_alone += hex;
    const std::size_t first_length = encode_utf8(chars.substr(0, 1)).size();
    FUZZ_CHECK(chars.front() >= 0x80 && escaped.starts_with(first_alone), escaped);
    FUZZ_CHECK(escaped.substr(first_alone.size()) ==
                   escaped_behind_x(std::string_view(text).substr(first_length)).substr(1),
               escaped);
  }
}

void check_json_quote(const std::string& text) {
  const std::string quoted = json_quote(text);
  const std::optional<JsonValue> parsed = parse_json(quoted, JsonLayout::compact);
  FUZZ_CHECK(parsed && parsed->kind == JsonValue::Kind::string, quoted);
  FUZZ_CHECK(parsed->text == text, quoted);

  // Only the forms the program writes, and only where they must be.
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] != '\\') continue;
    const char e = quoted[++i];
    if (e == '"' || e == '\\') continue;
    FUZZ_CHECK(e == 'u' && quoted.compare(i + 1, 2, "00") == 0, quoted);
    const std::string_view hex = std::string_view(quoted).substr(i + 3, 2);
    FUZZ_CHECK(hex.find_first_not_of("0123456789abcdef") == std::string_view::npos, quoted);
    FUZZ_CHECK(hex[0] <= '1', quoted);
    i += 4;
  }
}

}  // namespace
}  // namespace gaugelens::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gaugelens::fuzz;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = as_utf8_text(bytes);
  check_debug_escape(text, size == 0 ? 0 : data[0] % (text.size() + 1));
  check_json_quote(text);
  return 0;
}
