#include "text/json_quote.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "text/block_escape.h"

namespace gaugelens {
namespace {

constexpr std::array<char, 16> HEX_DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

// The bytes a JSON string cannot hold as they are: a control character,
// `"` and `\\`.
constexpr auto json_escaped_in_block = [](auto block) {
  using B = decltype(block);
  return block.below(0x20) | (block == B::splat('"')) | (block == B::splat('\\'));
};
constexpr auto json_escaped_byte = [](unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
};

// A control character becomes "\u00XX", six bytes for one; every other byte
// at most two.
constexpr std::size_t MAX_GROWTH = 6;
constexpr std::size_t PIECE = 4096;  // bytes of text quoted per resize

constexpr std::size_t room_for(std::size_t size) {
  return MAX_GROWTH * size + block_escape::SPILL;
}

/// Writes the bytes [`start`, `stop`) of `text` at `o`, which has
/// room_for(`stop` - `start`) bytes, escaped for a JSON string; gives the
/// end of what was written. Only ASCII is ever rewritten, so a piece may
/// end inside a UTF-8 sequence.
char* quote_piece(std::string_view text, std::size_t start, std::size_t stop, char* o) {
  const auto escape = [](const char* at, char* out) {
    const auto byte = static_cast<unsigned char>(*at);
    out[0] = '\\';
    if (byte == '"' || byte == '\\') {
      out[1] = static_cast<char>(byte);
      return block_escape::Escaped{out + 2, at + 1};
    }
    out[1] = 'u';
    out[2] = '0';
    out[3] = '0';
    out[4] = HEX_DIGITS[byte >> 4];
    out[5] = HEX_DIGITS[byte & 0xF];
    return block_escape::Escaped{out + 6, at + 1};
  };
  const char* const data = text.data();
  return block_escape::copy_escaping(data, data + start, data + stop, data + text.size(), o,
                                     json_escaped_in_block, json_escaped_byte, escape)
      .out;
}

}  // namespace

// Written straight into room made for the longest the quoted text can be,
// then cut to what was written, a piece at a time so that the room stays
// small for a long text.

void append_json_quote(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t pos = 0; pos < text.size(); pos += PIECE) {
    const std::size_t stop = std::min(text.size(), pos + PIECE);
    const std::size_t start = out.size();
    out.resize(start + room_for(stop - pos));
    char* const end = quote_piece(text, pos, stop, out.data() + start);
    out.resize(static_cast<std::size_t>(end - out.data()));
  }
  out += '"';
}

void append_json_quote(OutputText& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t pos = 0; pos < text.size(); pos += PIECE) {
    const std::size_t stop = std::min(text.size(), pos + PIECE);
    char* const room = out.room(room_for(stop - pos));
    out.extend(static_cast<std::size_t>(quote_piece(text, pos, stop, room) - room));
  }
  out.push_back('"');
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_quote(out, text);
  return out;
}

}  // namespace gaugelens
