/*
 * Compares quoted text byte for byte with the expected literals, first for quoting into a new
 * string, then for appending to one that already has content.
 */
#include "text/json_quote.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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

TEST(JsonQuote, AppendsAfterExistingText) {
  // The bracket must survive in front.
  std::string out = "[";
  append_json_quote(out, "a\"b");
  EXPECT_EQ(out, R"(["a\"b")");
}

}  // namespace
}  // namespace gaugelens
