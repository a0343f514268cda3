#include "exposition/sample_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "selection/name_filters.h"

namespace gaugelens {
namespace {

const std::vector<std::string> DEFAULTS = active_name_filters({});

std::vector<Sample> samples_of(std::string_view text,
                               const std::vector<std::string>& filters = DEFAULTS) {
  Result<std::vector<Sample>> result = parse_snapshot(text, filters);
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error().message;
    return {};
  }
  return std::move(result).value();
}

std::string error_of(std::string_view text, const std::vector<std::string>& filters = DEFAULTS) {
  const Result<std::vector<Sample>> result = parse_snapshot(text, filters);
  if (!result) return result.error().message;
  ADD_FAILURE() << "expected an error for: " << text;
  return {};
}

const std::string WORKED_EXAMPLE =
    "# HELP kv_cache_usage_perc KV cache usage.\n"
    "# TYPE kv_cache_usage_perc gauge\n"
    "kv_cache_usage_perc{model=\"m\",engine=\"0\"} 0.42 1700000000000\n"
    "\n"
    "request_count{broken 3\n"
    "  prefix_cache_queries_total 1e3\r\n";

TEST(ParseSnapshot, WorkedExample) {
  const std::vector<Sample> expected = {
      {"kv_cache_usage_perc", "{model=\"m\",engine=\"0\"}", "0.42"},
      {"prefix_cache_queries_total", "", "1e3"},
  };
  EXPECT_EQ(samples_of(WORKED_EXAMPLE), expected);
  EXPECT_EQ(error_of(WORKED_EXAMPLE + "kv_block_free{pool=\"a\"}x 5\n"),
            "line 7: invalid sample identity");
  // Without a final line feed the last line is still a line.
  EXPECT_EQ(error_of(WORKED_EXAMPLE + "kv_block_free{pool=\"a\"}x 5"),
            "line 7: invalid sample identity");
}

TEST(ParseSnapshot, FaultsOfSelectedLines) {
  struct Case {
    std::string_view line;
    std::string_view fault;
  };
  const Case cases[] = {
      {"kv_cache{a=\"1\"{b} 1", "invalid label delimiters"},
      {"kv_cache} 1", "invalid label delimiters"},
      {"kv_cache\"x 1", "invalid label delimiters"},
      {"kv_cache{a=\"1\"} 1 {", ""},  // after the value nothing is checked
      {"kv_cache{a=\"1\"", "unterminated label set"},
      {"kv_cache{a=\"1 2", "unterminated label set"},
      {"kv_cache{a=\"x\\\"} 1", "unterminated label set"},  // the quote is escaped
      {"kv_cache{a=\"x\\", "unterminated label set"},
      {"kv_cache", "missing sample value"},
      {"kv_cache{a=\"1\"}", "missing sample value"},
      {"kv_cache{a=\"1\"}1", "missing sample value"},
      {"1kv_cache", "missing sample value"},  // the identity scan comes first
      {"kv_cache{a=\"1\"}x 1", "invalid sample identity"},
      {"kv_cache{}{} 1", ""},
      {"1kv_cache 1", "invalid metric name"},
      {"kv_cache\xC3\xA9 1", "invalid metric name"},
      {"kv_cache-x 1", "invalid metric name"},
      {"kv_cache {a=\"1\"} 1", "invalid numeric value"},  // the label set is the value
      {"kv_cache abc", "invalid numeric value"},
      {"kv_cache 1e999", "numeric value overflow or invalid spelling"},
      {"kv_cache nan", "numeric value overflow or invalid spelling"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string text = "# comment\n\n" + std::string(c.line) + "\n";
    const Result<std::vector<Sample>> result = parse_snapshot(text, DEFAULTS);
    if (c.fault.empty()) {
      EXPECT_TRUE(result.ok());
    } else {
      EXPECT_EQ(error_of(text), "line 3: " + std::string(c.fault));
    }
  }
}

TEST(ParseSnapshot, FieldsAreCopiedAsWritten) {
  const std::vector<Sample> expected = {
      {"kv_cache", "{a=\"x y\",b=\"}{\\\"\"}", "+Inf"},
      {"kv_cache", "{}", "007"},
      {"kv_cache", "{a=\"1\"}{b=\"2\"}", "NaN"},
      {":kv_cache:", "{ odd , }", "-0"},
      {"kv_cache", "", "1"},
      {"kv_cache", "", "1"},
  };
  EXPECT_EQ(samples_of("kv_cache{a=\"x y\",b=\"}{\\\"\"} +Inf\n"
                       "kv_cache{} 007 1700000000000 extra # words\n"
                       "kv_cache{a=\"1\"}{b=\"2\"}\tNaN\n"
                       ":kv_cache:{ odd , } -0\n"
                       "kv_cache 1\n"
                       "kv_cache 1\n"),
            expected);
}

TEST(ParseSnapshot, LineEndingsAndWhitespace) {
  // CR LF ends a line; a lone CR is whitespace inside one.
  EXPECT_EQ(samples_of("kv_cache 1\r\nkv_cache\r2\r\n").size(), 2u);
  EXPECT_EQ(error_of("x 1\r\r\nkv_cache\r\n"), "line 2: missing sample value");
  // Unicode whitespace separates and is trimmed: U+00A0, U+3000, U+2028, U+0085.
  const std::vector<Sample> expected = {{"kv_cache", "", "1"},
                                        {"kv_cache", "{a=\"\xC2\xA0\"}", "2"}};
  EXPECT_EQ(samples_of("\xE3\x80\x80kv_cache\xC2\xA0"
                       "1\xE2\x80\xA8\n"
                       "\xC2\x85kv_cache{a=\"\xC2\xA0\"}\xE2\x80\x83"
                       "2\xE3\x80\x80\n"),
            expected);
  // U+FEFF is not whitespace: it stays in the name.
  EXPECT_EQ(error_of("\xEF\xBB\xBFkv_cache 1\n"), "line 1: invalid metric name");
  // A near-miss of a whitespace encoding is an ordinary character.
  EXPECT_EQ(error_of("kv_cache\xE2\x80\x8B"
                     "1\n"),
            "line 1: missing sample value");
}

TEST(ParseSnapshot, SelectionComesBeforeAnyCheck) {
  EXPECT_TRUE(samples_of("request_count{broken 3\n{kv_cache=\"1\"} 2\nfoo{x=\"kv_cache\"} 1\n"
                         "   # kv_cache 1\n")
                  .empty());
  const std::vector<std::string> request = {"request"};
  EXPECT_EQ(error_of("request_count{broken 3\n", request), "line 1: unterminated label set");
}

TEST(ParseSnapshot, LineNumbersCountEveryLine) {
  EXPECT_EQ(error_of("\n\n# c\nother{ 1\r\n \t\nkv_cache\n"), "line 6: missing sample value");
}

// The name prefix is found a block at a time; wherever in a block it ends,
// and whatever ends it, the line must come out the same. Bytes that only look
// like an end to the block test (other controls, non-ASCII letters, the first
// bytes of a near-miss whitespace encoding) stay in the name.
TEST(ParseSnapshot, NamePrefixEndsAnywhereInABlock) {
  const std::string_view separators[] = {" ",        "\t",           "\r",          "\x0B",
                                         "\xC2\xA0", "\xE2\x80\x8A", "\xE3\x80\x80"};
  for (std::size_t length = 8; length <= 40; ++length) {
    const std::string name = "kv_cache" + std::string(length - 8, 'x');
    SCOPED_TRACE(length);
    for (const std::string_view separator : separators) {
      const std::string line = name + std::string(separator) + "7";
      const std::vector<Sample> expected = {{name, "", "7"}};
      EXPECT_EQ(samples_of(line + "\n"), expected);
      EXPECT_EQ(samples_of(line), expected);  // no line feed: the text ends in the value
      EXPECT_EQ(samples_of("#\n" + name + "{a=\"b\"}" + std::string(separator) + "7\n"),
                (std::vector<Sample>{{name, "{a=\"b\"}", "7"}}));
    }
    for (const std::string_view inside : {"\x01", "\xC3\xA9", "\xE2\x80\x8B", "\xC2\x84"}) {
      EXPECT_EQ(error_of(name + std::string(inside) + "x 7\n"), "line 1: invalid metric name");
    }
    EXPECT_EQ(error_of("\n" + name), "line 2: missing sample value");  // the text ends in the name
    EXPECT_EQ(error_of(name + "\r\n"), "line 1: missing sample value");
    EXPECT_TRUE(samples_of(std::string(length, 'x') + " kv_cache\n").empty());
  }
}

}  // namespace
}  // namespace gaugelens
