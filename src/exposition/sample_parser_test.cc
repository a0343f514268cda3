#include "exposition/sample_parser.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scan/kernel.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

const std::vector<std::string> DEFAULTS = active_name_filters({});

/// The outcome of a parse as one comparable text: the samples, or the error.
std::string outcome_text(const Result<std::vector<Sample>>& result) {
  if (!result) return "error: " + result.error().message;
  std::string outcome;
  for (const Sample& sample : result.value()) {
    outcome.append(sample.name).append("|").append(sample.labels).append("|");
    outcome.append(sample.raw_value).append("\n");
  }
  return outcome;
}

/// The parse of `text` as a run makes it, which visits every line of a
/// small text, once it is checked that a parse that chooses fingerprints
/// however small the text gives the same: every test of a parse holds for
/// both.
Result<std::vector<Sample>> parsed(std::string_view text, const std::vector<std::string>& filters) {
  Result<std::vector<Sample>> as_run = parse_snapshot(text, filters);
  EXPECT_EQ(outcome_text(parse_snapshot(text, filters, 0)), outcome_text(as_run)) << text;
  return as_run;
}

std::vector<Sample> samples_of(std::string_view text,
                               const std::vector<std::string>& filters = DEFAULTS) {
  Result<std::vector<Sample>> result = parsed(text, filters);
  if (!result) {
    ADD_FAILURE() << "unexpected error: " << result.error().message;
    return {};
  }
  return std::move(result).value();
}

std::string error_of(std::string_view text, const std::vector<std::string>& filters = DEFAULTS) {
  const Result<std::vector<Sample>> result = parsed(text, filters);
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
    const Result<std::vector<Sample>> result = parsed(text, DEFAULTS);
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

/// The outcome of a parse that chooses fingerprints however small the text.
std::string outcome_of(std::string_view text, const std::vector<std::string>& filters) {
  return outcome_text(parse_snapshot(text, filters, 0));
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

// Where the fingerprints prove wasteful on later pieces they are chosen
// again. A table of snapshots fed to a parser in pieces of 16 to 64 KiB: each
// piece is one filler line repeated, with selected lines spread through it.
// A filler in which the chosen pairs are rare makes them look good; one that
// holds them in its label values makes every line a visit. Each snapshot is
// parsed twice, without and then with a faulty selected line near its end,
// with every kernel: the samples and the fault (with its line number) must be
// those of a visit of every line, and the fingerprints must have been chosen
// as often as the case says, which shows the new choices were made.
struct Stretch {
  std::string_view filler;
  std::size_t fillers;  // how many times the filler line repeats
  std::size_t samples;  // selected lines spread among the fillers
};

/// How many filler lines make about `kib` KiB.
constexpr std::size_t lines_of(std::size_t kib, std::string_view filler) {
  return kib * 1024 / (filler.size() + 1);
}

/// The outcome of a parse fed `pieces` one at a time, as outcome_of gives
/// it, and how often the parser chose its fingerprints: from the first
/// piece on, or where a run would (`small_input`).
std::pair<std::string, int> outcome_in_pieces(const std::vector<std::string>& pieces,
                                              const std::vector<std::string>& filters,
                                              std::size_t small_input = 0) {
  class Rows final : public SampleSink {
   public:
    void accept(const Sample& sample) override {
      text.append(sample.name).append("|").append(sample.labels).append("|");
      text.append(sample.raw_value).append("\n");
    }
    std::string text;
  };
  Rows rows;
  SnapshotParser parser(filters, rows, small_input);
  for (std::size_t i = 0; i < pieces.size(); ++i)
    parser.consume(pieces[i], i + 1 == pieces.size());
  const Result<std::size_t> parsed = parser.finish();
  return {parsed ? rows.text : "error: " + parsed.error().message, parser.fingerprint_choices()};
}

TEST(ParseSnapshot, FingerprintsChosenAgainAgreeWithVisitingEveryLine) {
  // All the pairs of kv_cache but "kv"; all but "he"; only "kv".
  constexpr std::string_view NO_KV = "v_cache_he{a=\"b\"} 1";
  constexpr std::string_view NO_HE = "kv_cach{a=\"b\"} 1";
  constexpr std::string_view KV = "http_requests{path=\"/kv/kv/kv\"} 1";
  constexpr std::string_view KV_ONCE = "other_metric{path=\"kv\"} 1";
  // None of the default filters' pairs; every one of them, in a label value.
  constexpr std::string_view PLAIN = "node_disk_io_now{dev=\"sda\"} 4";
  constexpr std::string_view ALL =
      "http_requests{path=\"kv_cache prefix_cache kv_block kv_transfer cached_tokens "
      "prompt_tokens_cached prefill_kv_computed\"} 1";
  const std::vector<std::string> KV_CACHE = {"kv_cache"};
  const std::vector<std::string_view> KV_CACHE_SAMPLES = {"kv_cache_usage{engine=\"0\"} 0.5"};
  const std::vector<std::string_view> DEFAULT_SAMPLES = {
      "server:kv_cache_usage_perc 0.5",      "server:prefix_cache_hits_total 12",
      "server:kv_block_free{pool=\"a\"} 3",  "server:kv_transfer_bytes_total 1e6",
      "server:cached_tokens_total 7",        "server:prompt_tokens_cached 2",
      "server:prefill_kv_computed_tokens\t9"};
  struct Case {
    const char* name;
    const std::vector<std::string>& filters;
    const std::vector<std::string_view>& samples;  // taken in turn
    std::vector<Stretch> pieces;                   // one stretch each
    std::string_view fault_line;                   // added to the last piece
    std::string_view fault;
    int choices;
  };
  // A page without "kv" that holds the other pairs of kv_cache once, twice
  // and so on to six times a line, then pages that hold one pair ten times
  // a line: each makes the last choice wasteful and the next one another
  // pair, since the choices remember the pages they were made on.
  constexpr std::string_view GRADED =
      "x{p=\"v_-_c-_c-ca-ca-ca-ac-ac-ac-ac-ch-ch-ch-ch-ch-he-he-he-he-he-he\"} 1";
  constexpr std::string_view FULL[] = {
      "x{p=\"kv-kv-kv-kv-kv-kv-kv-kv-kv-kv\"} 1", "x{p=\"v_-v_-v_-v_-v_-v_-v_-v_-v_-v_\"} 1",
      "x{p=\"_c-_c-_c-_c-_c-_c-_c-_c-_c-_c\"} 1", "x{p=\"ca-ca-ca-ca-ca-ca-ca-ca-ca-ca\"} 1",
      "x{p=\"ac-ac-ac-ac-ac-ac-ac-ac-ac-ac\"} 1", "x{p=\"ch-ch-ch-ch-ch-ch-ch-ch-ch-ch\"} 1",
      "x{p=\"he-he-he-he-he-he-he-he-he-he\"} 1"};
  const std::vector<Stretch> ROTATING = [&] {
    std::vector<Stretch> pieces = {{GRADED, lines_of(16, GRADED), 20}};
    for (std::size_t i = 0; i < 11; ++i) {
      const std::string_view filler = FULL[i % std::size(FULL)];
      pieces.push_back({filler, lines_of(16, filler), 20});
    }
    return pieces;
  }();
  const Case cases[] = {
      {"a pair rare at first fills the label values of the later pieces",
       KV_CACHE,
       KV_CACHE_SAMPLES,
       {{NO_KV, lines_of(16, NO_KV), 20}, {KV, lines_of(32, KV), 20}, {KV, lines_of(32, KV), 20}},
       "kv_cache{broken 1",
       "unterminated label set",
       2},
      {"the default filters, every pair in the label values of the second piece",
       DEFAULTS,
       DEFAULT_SAMPLES,
       {{PLAIN, lines_of(16, PLAIN), 14},
        {ALL, lines_of(64, ALL), 21},
        {PLAIN, lines_of(64, PLAIN), 35}},
       "server:prefill_kv_computed{a=\"1\"}x 5",
       "invalid sample identity",
       2},
      // The waste of a small piece is judged with the next large one, which
      // is like the first: the same pairs again, and that choice is the last.
      {"waste waits for a large piece; a choice that changes nothing is the last",
       KV_CACHE,
       KV_CACHE_SAMPLES,
       {{NO_KV, lines_of(16, NO_KV), 20},
        {NO_HE, lines_of(8, NO_HE), 5},
        {NO_KV, lines_of(16, NO_KV), 20},
        {NO_HE, lines_of(32, NO_HE), 10},
        {NO_HE, lines_of(32, NO_HE), 10}},
       "kv_cache 1 2 {",  // the value is checked, what follows it is not
       "",
       2},
      {"eight new choices at most", KV_CACHE, KV_CACHE_SAMPLES, ROTATING, "kv_cache\"x\" 1",
       "invalid label delimiters", 9},
      // 816 visits for 200 samples is as much waste as is let pass; one more
      // visit calls for a new choice. The fault waits in a small piece.
      {"four visits a sample and sixteen more are let pass",
       KV_CACHE,
       KV_CACHE_SAMPLES,
       {{NO_KV, 1000, 0}, {KV_ONCE, 616, 200}, {NO_KV, 100, 1}},
       "kv_cache{a=\"1\"} one",
       "invalid numeric value",
       1},
      {"one visit more calls for a new choice",
       KV_CACHE,
       KV_CACHE_SAMPLES,
       {{NO_KV, 1000, 0}, {KV_ONCE, 617, 200}, {NO_KV, 100, 1}},
       "kv_cache{a=\"1\"} one",
       "invalid numeric value",
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pieces, and the number of the fault's line in the whole text.
    std::vector<std::string> pieces;
    std::size_t taken = 0;
    std::size_t lines = 0;
    for (const Stretch& stretch : c.pieces) {
      std::string piece;
      for (std::size_t i = 0, placed = 0; i < stretch.fillers; ++i) {
        if (placed < stretch.samples && i * stretch.samples >= placed * stretch.fillers) {
          piece.append(c.samples[taken++ % c.samples.size()]).append("\n");
          ++placed;
          ++lines;
        }
        piece.append(stretch.filler).append("\n");
        ++lines;
      }
      pieces.push_back(std::move(piece));
    }
    std::string whole;
    for (const std::string& piece : pieces)
      whole += piece;
    std::vector<std::string> every_line = c.filters;
    every_line.emplace_back("\x01");
    const std::string trailer = std::string(c.samples.front());  // no line feed: the last line
    std::vector<std::string> faulty = pieces;
    faulty.back().append(c.fault_line).append("\n").append(trailer);
    std::vector<std::string> sound = pieces;
    sound.back().append(trailer);
    const std::string expected_rows = outcome_of(whole + trailer, every_line);
    const std::string expected_fault =
        outcome_of(whole + std::string(c.fault_line) + "\n" + trailer, every_line);
    ASSERT_EQ(expected_rows.find("error"), std::string::npos) << expected_rows;
    if (c.fault.empty()) {
      ASSERT_EQ(expected_fault.find("error"), std::string::npos) << expected_fault;
    } else {
      ASSERT_EQ(expected_fault,
                "error: line " + std::to_string(lines + 1) + ": " + std::string(c.fault));
    }
    for (const scan::Kernel kernel : scan::available_kernels()) {
      SCOPED_TRACE(scan::kernel_name(kernel));
      scan::use_kernel(kernel);
      const auto [rows, row_choices] = outcome_in_pieces(sound, c.filters);
      EXPECT_TRUE(rows == expected_rows);  // megabytes of rows: not printed
      EXPECT_EQ(row_choices, c.choices);
      const auto [fault, fault_choices] = outcome_in_pieces(faulty, c.filters);
      EXPECT_EQ(fault.substr(0, 200), expected_fault.substr(0, 200));
      EXPECT_TRUE(fault == expected_fault);
      EXPECT_EQ(fault_choices, c.choices);
      // Choosing first where a run does changes the choices, not the outcome.
      EXPECT_TRUE(outcome_in_pieces(sound, c.filters, VisitPlan::SMALL_INPUT).first ==
                  expected_rows);
      EXPECT_TRUE(outcome_in_pieces(faulty, c.filters, VisitPlan::SMALL_INPUT).first ==
                  expected_fault);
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
