#include "exposition/sample_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "scan/kernel.h"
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

/// The outcome of a parse as one comparable text: the samples, or the error.
std::string outcome_of(std::string_view text, const std::vector<std::string>& filters) {
  const Result<std::vector<Sample>> result = parse_snapshot(text, filters);
  if (!result) return "error: " + result.error().message;
  std::string outcome;
  for (const Sample& sample : result.value()) {
    outcome.append(sample.name).append("|").append(sample.labels).append("|");
    outcome.append(sample.raw_value).append("\n");
  }
  return outcome;
}

/// Pieces of snapshots: every kind of line, filters and fingerprints in
/// names, labels, values and comments, whitespace of every width, CR LF,
/// multi-byte characters, and lines that are selected but malformed.
const std::vector<std::string> PIECES = {
    "kv_cache_usage{a=\"b\"} 0.5\n",
    "server:prefix_cache_hits_total 12\r\n",
    "# HELP kv_cache_usage The kv_cache.\n",
    "  # kv_block 1\n",
    "other{x=\"kv_cache\",y=\"ca v_\"} 1\n",
    "other_metric 1 # kv_cache\n",
    "ca_v_ 2\n",
    "prompt_tokens_cached\xC2\xA0 3\n",
    "\xE3\x80\x80prefill_kv_computed{le=\"+Inf\"} 4\n",
    "kv_ca\nche 5\n",  // a filter cut by a line end selects neither line
    "r\xC3\xA9sum\xC3\xA9_kv_block{m=\"\xE2\x80\x94\"} 6\n",
    "\n",
    " \t\n",
    "kv_transfer{broken 7\n",
    "cached_tokens x\n",
    "kv_block_free{a=\"1\"}x 5\n",
    "v",
    "_",
    "c",
    "a",
    "kv_cache",
    " ",
    "\r\n",
    "\xC3\xA9",
};

// The fingerprint scan must select, check and fail exactly like a visit of
// every line. Random snapshots built from the pieces above go through every
// kernel the machine runs and through the line-by-line visit (forced by a
// one-byte filter that occurs nowhere), under the default filters and a few
// --match sets. The pieces fall at every offset of the search's blocks.
TEST(ParseSnapshot, FingerprintScanAgreesWithVisitingEveryLine) {
  const std::vector<std::vector<std::string>> filter_sets = {
      DEFAULTS, {"kv_cache"}, {"r\xC3\xA9sum\xC3\xA9", "_free"}, {"ca", "v_", "ed", "er", "fi"}};
  std::mt19937 random(20261216);
  std::uniform_int_distribution<std::size_t> pick(0, PIECES.size() - 1);
  for (int round = 0; round < 400; ++round) {
    std::string text;
    const std::size_t pieces = 1 + random() % 40;
    for (std::size_t i = 0; i < pieces; ++i)
      text += PIECES[pick(random)];
    for (const std::vector<std::string>& filters : filter_sets) {
      std::vector<std::string> every_line = filters;
      every_line.emplace_back("\x01");
      const std::string expected = outcome_of(text, every_line);
      for (const scan::Kernel kernel : scan::available_kernels()) {
        scan::use_kernel(kernel);
        ASSERT_EQ(outcome_of(text, filters), expected)
            << scan::kernel_name(kernel) << " on \"" << text << '"';
      }
    }
  }
  scan::use_kernel(scan::available_kernels().back());
}

TEST(ParseSnapshot, FaultLineNumbersAfterLongUnvisitedStretches) {
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += "request_count{code=\"200\"} 1\n";
  EXPECT_EQ(error_of(text + "\n# kv_cache\nkv_cache\n"), "line 1003: missing sample value");
  EXPECT_EQ(error_of(text + "kv_cache 1\r\nkv_cache{\r\n"), "line 1002: unterminated label set");
}

}  // namespace
}  // namespace gaugelens
