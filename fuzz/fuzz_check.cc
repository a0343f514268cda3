/*
 * Reports broken invariants, converts between UTF-8 bytes and code points, and turns raw fuzz
 * bytes into text, operands and repeatable choices. The strict decoder is the judge for the rest:
 * as_utf8_text asks it which bytes already form a character, and split_operands drops the pieces
 * it refuses. Only Choices carries state from one call to the next, so equal input gives equal
 * results.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace gaugelens::fuzz {

void fail(const char* file, int line, const char* condition, std::string_view detail) {
  std::fprintf(stderr, "%s:%d: invariant broken: %s\n  text: \"", file, line, condition);
  for (const char c : detail) {
    // Unsigned first: a negative char would reach %02X sign-extended and print as FFFFFFC3 instead
    // of C3. Backslash and quotation mark are written in hex too, so the printed text has one
    // reading.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\' && byte != '"') {
      std::fputc(byte, stderr);
    } else {
      std::fprintf(stderr, "\\x%02X", byte);
    }
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

std::optional<std::u32string> decode_utf8(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      out += static_cast<char32_t>(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t value = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2;
      value = lead & 0x1Fu;
      minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      value = lead & 0x0Fu;
      minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      value = lead & 0x07u;
      minimum = 0x10000;
    } else {
      return std::nullopt;
    }
    // Compared as a difference, which cannot wrap because i is below the size here; it also keeps
    // the reads of the continuation bytes inside the view.
    if (bytes.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      value = (value << 6) | (next & 0x3Fu);
    }
    // The minimum catches overlong forms: C0 80 has the right bit patterns but gives 0, below the
    // 0x80 that two bytes must reach.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
      return std::nullopt;
    }
    out += value;
    i += length;
  }
  return out;
}

// Does not check its argument: a surrogate would be written as three bytes that decode_utf8
// refuses. U+00E9 takes the second branch and becomes C3 A9.
void append_utf8(std::string& out, char32_t code_point) {
  const auto cp = static_cast<std::uint32_t>(code_point);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string encode_utf8(std::u32string_view code_points) {
  std::string out;
  out.reserve(code_points.size());
  for (const char32_t cp : code_points)
    append_utf8(out, cp);
  return out;
}

bool is_white_space(char32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

std::string as_utf8_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Try the longest sequence that starts here; fall back to one byte.
    bool taken = false;
    // Lengths rise from 1, so the first candidate that decodes is exactly one character.
    for (std::size_t length = 1; length <= 4 && i + length <= bytes.size(); ++length) {
      const std::string_view candidate = bytes.substr(i, length);
      if (decode_utf8(candidate)) {
        out += candidate;
        i += length;
        taken = true;
        break;
      }
    }
    if (!taken) {
      // The byte value serves as the code point; it is at least 0x80 here, so it takes two bytes
      // (FF becomes C3 BF), which is why twice the input size is reserved.
      append_utf8(out, static_cast<unsigned char>(bytes[i]));
      ++i;
    }
  }
  return out;
}

std::uint64_t Choices::below(std::uint64_t bound) noexcept {
  state_ += 0x9E3779B97F4A7C15u;
  std::uint64_t z = state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return z % bound;
}

std::uint64_t hash_bytes(std::string_view bytes) noexcept {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : bytes) {
    // Without the cast, a negative char would flip the upper bits of the hash as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3u;
  }
  return hash;
}

std::vector<std::string> split_operands(std::string_view rest) {
  std::vector<std::string> operands;
  for (;;) {
    const std::size_t next = rest.find(OPERAND_SEPARATOR);
    const std::string_view operand = rest.substr(0, next);
    // A process argument is never empty here or invalid UTF-8: the command
    // line refuses both before any filter exists.
    if (!operand.empty() && decode_utf8(operand)) operands.emplace_back(operand);
    // Tested after the piece is handled, so the last operand needs no separator behind it.
    if (next == std::string_view::npos) break;
    rest.remove_prefix(next + 1);
  }
  return operands;
}

}  // namespace gaugelens::fuzz
