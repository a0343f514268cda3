#include "text/json_quote.h"

#include <array>
#include <cstddef>

#include "base/text_buffer.h"

namespace gaugelens {
namespace {

constexpr std::array<char, 16> HEX_DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// The bytes that a JSON string cannot hold as they are: the controls, the
// quotation mark and the backslash. A table, since every byte of every quoted
// text is tested, and three compares per byte cost more than the copying.
constexpr std::array<bool, 256> make_escaped_bytes() {
  std::array<bool, 256> escaped{};
  for (std::size_t byte = 0; byte < 0x20; ++byte)
    escaped[byte] = true;
  escaped['"'] = true;
  escaped['\\'] = true;
  return escaped;
}

constexpr std::array<bool, 256> escaped_bytes = make_escaped_bytes();

bool needs_escape(unsigned char byte) {
  return escaped_bytes[byte];
}

}  // namespace

// One pass over the bytes: only ASCII is ever rewritten, so UTF-8 sequences
// pass through untouched, and runs between escapes are copied whole.
void append_json_quote(std::string& out, std::string_view text) {
  reserve_additional(out, text.size() + 2);
  out += '"';
  std::size_t run_begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (!needs_escape(byte)) continue;
    out.append(text.data() + run_begin, i - run_begin);
    run_begin = i + 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      const std::array<char, 6> escape = {
          '\\', 'u', '0', '0', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF]};
      out.append(escape.data(), escape.size());
    }
  }
  out.append(text.data() + run_begin, text.size() - run_begin);
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_quote(out, text);
  return out;
}

}  // namespace gaugelens
