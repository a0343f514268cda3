#include "text/json_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "text/escaper_check_test.h"

namespace gaugelens {
namespace {

struct TextCase {
  std::string input;
  std::string expected;
};

TEST(JsonQuote, EscapesOnlyQuotesBackslashesAndControls) {
  const std::vector<TextCase> cases = {
      {"", R"("")"},
      {"\"\\\t\xc3\xa9", "\"\\\"\\\\\\u0009\xc3\xa9\""},
      {R"({path="C:\\tmp",le="+Inf"})", R"("{path=\"C:\\\\tmp\",le=\"+Inf\"}")"},
      {"\x7f", "\"\x7f\""},
      {"\xe2\x80\xa8", "\"\xe2\x80\xa8\""},
      {"\xc2\x85", "\"\xc2\x85\""},
      {"a/b", R"("a/b")"},
      {"\x1b", R"("\u001b")"},
      {std::string("\0\n\r\b\f\x1f", 6), R"("\u0000\u000a\u000d\u0008\u000c\u001f")"},
      {"plain text", R"("plain text")"},
      {"ends with \\", R"("ends with \\")"},
      {"\"starts", R"("\"starts")"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(json_quote(input), expected) << input;
  }
}

// Texts of every length around the 16-byte blocks and the 64 bytes compared
// at once, with bytes to escape packed close or far apart and UTF-8
// sequences between them, each held in an allocation of its exact size (so
// that the sanitizer build catches a read past its end): the same as the
// rule for each byte, whether quoted into a string or into a report.
TEST(JsonQuote, SameAsByteByByteWhereEscapesCrowd) {
  const std::string pieces[] = {"k",    "\"", "\\",   "\t",     std::string(1, '\0'),
                                "\x1f", "/",  "\x7f", "\u00e9", "\u2028"};
  const auto by_byte = [](const std::vector<std::string_view>& chosen) {
    std::string expected = "\"";
    for (const std::string_view piece : chosen) {
      for (const char c : piece) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
          expected += {'\\', c};
        } else if (byte < 0x20) {
          expected += "\\u00";
          expected += "0123456789abcdef"[byte >> 4];
          expected += "0123456789abcdef"[byte & 0xF];
        } else {
          expected += c;
        }
      }
    }
    return expected + '"';
  };
  test::expect_crowded_texts_escaped(
      29, pieces, by_byte, json_quote,
      [](OutputText& out, std::string_view text) { append_json_quote(out, text); });
}

TEST(JsonQuote, AppendsAfterExistingText) {
  // The bracket must survive in front.
  std::string out = "[";
  append_json_quote(out, "a\"b");
  EXPECT_EQ(out, R"(["a\"b")");
}

}  // namespace
}  // namespace gaugelens
