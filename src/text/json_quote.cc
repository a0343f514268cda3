/*
 * Writes text as a JSON string literal onto the end of a caller's string. A scan finds the next
 * byte needing an escape, the stretch before it is appended in one piece, and the search resumes
 * just after it. The other entry point runs the same loop on a fresh string.
 */
#include "text/json_quote.h"

#include <array>
#include <cstddef>

#include "base/text_buffer.h"
#include "scan/simd.h"

namespace gaugelens {
namespace {

constexpr std::array<char, 16> HEX_DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                             '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};

}  // namespace

// One pass over the bytes: only ASCII is ever rewritten, so UTF-8 sequences
// pass through untouched, and runs between escapes are copied whole.
void append_json_quote(std::string& out, std::string_view text) {
  // The 2 covers the quotation marks; escapes grow the string beyond this.
  reserve_additional(out, text.size() + 2);
  out += '"';
  const char* const end = text.data() + text.size();
  const char* run_begin = text.data();
  for (const char* p = scan::find_json_escaped(run_begin, end); p != end;
       p = scan::find_json_escaped(p + 1, end)) {
    const auto byte = static_cast<unsigned char>(*p);
    out.append(run_begin, static_cast<std::size_t>(p - run_begin));
    run_begin = p + 1;
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else {
      const std::array<char, 6> escape = {
          '\\', 'u', '0', '0', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF]};
      out.append(escape.data(), escape.size());
    }
  }
  out.append(run_begin, static_cast<std::size_t>(end - run_begin));
  out += '"';
}

std::string json_quote(std::string_view text) {
  std::string out;
  append_json_quote(out, text);
  return out;
}

}  // namespace gaugelens
