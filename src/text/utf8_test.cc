#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace gaugelens {
namespace {

TEST(IsValidUtf8, BoundariesOfEachForm) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {std::string(32, 'x'), true},  // two whole blocks of the ASCII skip, nothing after
      {std::string("a\0b", 3), true},
      {"\x7F", true},
      {"\xC2\x80", true},
      {"\xDF\xBF", true},
      {"\xE0\xA0\x80", true},
      {"\xED\x9F\xBF", true},      // U+D7FF
      {"\xEE\x80\x80", true},      // U+E000
      {"\xEF\xBF\xBF", true},      // U+FFFF
      {"\xF0\x90\x80\x80", true},  // U+10000
      {"\xF4\x8F\xBF\xBF", true},  // U+10FFFF
      {"\x80", false},
      {"\xBF", false},
      {"\xC0\x80", false},  // overlong NUL
      {"\xC1\xBF", false},
      {"\xE0\x9F\xBF", false},      // overlong
      {"\xED\xA0\x80", false},      // U+D800
      {"\xED\xBF\xBF", false},      // U+DFFF
      {"\xF0\x8F\xBF\xBF", false},  // overlong
      {"\xF4\x90\x80\x80", false},  // U+110000
      {"\xF5\x80\x80\x80", false},
      {"\xFE", false},
      {"\xC3", false},  // cut short
      {"\xE4\xB8", false},
      {"\xF0\x9F\x98", false},
      {"\xC3\x28", false},  // bad continuation
      {"\xE4\x28\xAD", false},
  };
  for (const Case& c : cases) {
    // Alone, and after ASCII runs that end on each side of a block of the
    // 16-byte ASCII skip (which passes a text of ASCII alone) and of the
    // 64-byte line scan (which checks any other), with and without ASCII
    // after it.
    for (const std::size_t ascii : {0u, 7u, 8u, 15u, 16u, 17u, 32u, 37u, 63u, 64u, 65u, 128u}) {
      for (const std::size_t after : {0u, 3u, 70u}) {
        const std::string text = std::string(ascii, 'x') + c.bytes + std::string(after, 'y');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << testing::PrintToString(c.bytes) << ascii;
      }
    }
  }
}

}  // namespace
}  // namespace gaugelens
