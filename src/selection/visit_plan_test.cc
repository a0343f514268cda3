#include "selection/visit_plan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gaugelens {
namespace {

using Visited = VisitPlan::Visited;

/// `line` repeated, with line feeds, to about `kib` KiB.
std::string stretch(std::string_view line, std::size_t kib) {
  std::string text;
  while (text.size() < kib * 1024)
    text.append(line).append("\n");
  return text;
}

/// Lines of `line` cut to exactly `bytes`, the last byte a line feed.
std::string exactly(std::string_view line, std::size_t bytes) {
  std::string text = stretch(line, bytes / 1024 + 1);
  text.resize(bytes);
  text.back() = '\n';
  return text;
}

/// The pairs as text, "kv he" for two.
std::string pairs_of(const VisitPlan& plan) {
  std::string text;
  for (std::size_t i = 0; i < plan.fingerprints().size(); ++i) {
    if (i != 0) text += ' ';
    text += static_cast<char>(plan.fingerprints().first(i));
    text += static_cast<char>(plan.fingerprints().second(i));
  }
  return text;
}

// Under the one filter kv_cache, whose pairs are kv v_ _c ca ac ch he: a
// page without "kv" that holds the others once, twice and so on to six
// times a line, so that a choice on it takes "kv" and, once "kv" is common,
// the next pair in that order; and pages that hold one pair ten times a
// line, more than the graded page holds any, so that a choice on them
// passes to the next pair (U for the underscore).
const std::string GRADED =
    stretch("x{p=\"v_-_c-_c-ca-ca-ca-ac-ac-ac-ac-ch-ch-ch-ch-ch-he-he-he-he-he-he\"} 1", 16);
std::string full_of(std::string_view pair, std::size_t kib = 16) {
  std::string line = "x{p=\"";
  for (int i = 0; i < 10; ++i)
    line.append(i == 0 ? "" : "-").append(pair);
  return stretch(line.append("\"} 1"), kib);
}
const std::string FULL_KV = full_of("kv");
const std::string FULL_VU = full_of("v_");
const std::string FULL_UC = full_of("_c");
const std::string FULL_CA = full_of("ca");
const std::string FULL_AC = full_of("ac");
const std::string FULL_CH = full_of("ch");
const std::string FULL_HE = full_of("he");
const std::string FULL_KV_SMALL = full_of("kv", 8);

// The decisions of the plan on a table of runs: the pieces in turn, each
// with the visits and samples its scan made, and after each what the plan
// is and how often it has chosen. A new choice is made on a piece of at
// least 16 KiB when the visits since the last one exceed four for each
// sample and sixteen more; eight at most, and none after one that changes
// nothing. It judges the pairs on that piece and on those the choices
// before it were made on: a pair common in any of them is passed over.
TEST(VisitPlan, ChoosesAgainOnlyWhereTheVisitsAreWasted) {
  struct Step {
    const std::string& piece;
    std::size_t visits;
    std::size_t samples;
    std::string_view pairs;  // after the review
    int choices;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;  // after a first choice on GRADED, of "kv"
  };
  const std::vector<Case> cases = {
      {"waste up to four visits a sample and sixteen more is let pass",
       {{FULL_KV, 816, 200, "kv", 1}, {FULL_KV, 0, 0, "kv", 1}}},
      // On FULL_KV alone every other pair would tie at none, and the lowest,
      // "_c", would be taken.
      {"one visit more calls for a new choice, on that piece and the first",
       {{FULL_KV, 817, 200, "v_", 2}}},
      {"waste adds up over the pieces since the last choice",
       {{FULL_KV, 400, 100, "kv", 1}, {FULL_KV, 400, 100, "kv", 1}, {FULL_KV, 17, 0, "v_", 2}}},
      {"the waste of a small piece waits for a large one",
       {{FULL_KV_SMALL, 5000, 0, "kv", 1}, {FULL_KV, 0, 0, "v_", 2}}},
      {"the count starts again after a new choice",
       {{FULL_KV, 100, 0, "v_", 2}, {FULL_VU, 16, 0, "v_", 2}, {FULL_VU, 1, 0, "_c", 3}}},
      {"a choice that changes nothing is the last",
       {{GRADED, 100, 0, "kv", 2}, {FULL_KV, 100, 0, "kv", 2}}},
      // After each pair has been common once, "kv" is the rarest again.
      {"eight new choices at most",
       {{FULL_KV, 100, 0, "v_", 2},
        {FULL_VU, 100, 0, "_c", 3},
        {FULL_UC, 100, 0, "ca", 4},
        {FULL_CA, 100, 0, "ac", 5},
        {FULL_AC, 100, 0, "ch", 6},
        {FULL_CH, 100, 0, "he", 7},
        {FULL_HE, 100, 0, "kv", 8},
        {FULL_KV, 100, 0, "v_", 9},
        {FULL_VU, 100, 0, "v_", 9}}},
  };
  const std::vector<std::string> filters = {"kv_cache"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitPlan plan(filters, 0);
    plan.prepare(GRADED, false);
    ASSERT_EQ(plan.visited(), Visited::fingerprinted);
    EXPECT_EQ(pairs_of(plan), "kv");
    EXPECT_EQ(plan.choices(), 1);
    plan.review(GRADED, 0, 0);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& step = c.steps[i];
      plan.prepare(step.piece, false);  // chosen once: later pieces change nothing here
      plan.review(step.piece, step.visits, step.samples);
      EXPECT_EQ(plan.visited(), Visited::fingerprinted);
      EXPECT_EQ(pairs_of(plan), step.pairs);
      EXPECT_EQ(plan.choices(), step.choices);
    }
  }
}

// Where no small set of pairs covers the filters, every line is visited
// and no waste makes the plan choose again; where no filter can be in a
// name prefix, no line is visited at all, which the plan says rather than
// leaving it to an empty set of pairs.
TEST(VisitPlan, EveryLineOrNoLineStaysSo) {
  struct Case {
    std::vector<std::string> filters;
    Visited visited;
    int choices;
  };
  // One filter more with no pair in common than the scan looks for.
  std::vector<std::string> apart;
  for (std::size_t i = 0; i <= scan::Fingerprints::MAX_PAIRS; ++i)
    apart.push_back({static_cast<char>('a' + 2 * i), static_cast<char>('b' + 2 * i)});
  const std::vector<Case> cases = {
      {{"kv_cache", "a"}, Visited::every_line, 1},
      {apart, Visited::every_line, 1},
      {{"kv cache", "kv{", "\t"}, Visited::no_line, 0},
      // The same pairs chosen again: that choice is the last.
      {{"kv cache", "kv_cache"}, Visited::fingerprinted, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters.front());
    VisitPlan plan(c.filters, 0);
    for (int i = 0; i < 3; ++i) {
      plan.prepare(GRADED, false);
      plan.review(GRADED, 100000, 0);
    }
    EXPECT_EQ(plan.visited(), c.visited);
    EXPECT_EQ(plan.choices(), c.choices);
  }
}

// A small input is visited line by line; the fingerprints are chosen on
// the piece that takes the input to VisitPlan::SMALL_INPUT, however small
// the pieces before it, but not on a last piece smaller than that, whose
// few lines cannot repay the choice. A table of runs: the pieces in turn
// (whether each is the last), and after which one the choice was made.
TEST(VisitPlan, ChoosesOnlyOnceTheInputIsLargeEnough) {
  constexpr std::size_t SMALL = VisitPlan::SMALL_INPUT;
  struct Piece {
    std::string text;
    bool last;
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    int chosen_on;           // the piece, from 0; -1 for none
    std::string_view pairs;  // then chosen
  };
  const std::string quarter = exactly(FULL_KV, SMALL / 4);
  const std::vector<Case> cases = {
      {"a page of 1.5 KB", {{exactly(GRADED, 1500), false}, {"", true}}, -1, ""},
      {"a text just below, whole", {{exactly(GRADED, SMALL - 1), true}}, -1, ""},
      {"a text of exactly that size, whole", {{exactly(GRADED, SMALL), true}}, 0, "kv"},
      {"a file read through a larger buffer",
       {{exactly(GRADED, 2 * SMALL), false}, {quarter, false}, {"x 1", true}},
       0,
       "kv"},
      {"a pipe's small pieces add up: the piece that reaches it is the sample",
       {{quarter, false},
        {quarter, false},
        {quarter, false},
        {exactly(GRADED, SMALL / 4), false},
        {quarter, false}},
       3,
       "kv"},
      {"a last piece that reaches it but is small itself",
       {{exactly(GRADED, SMALL - 100), false}, {exactly(FULL_KV, 200), true}},
       -1,
       ""},
  };
  const std::vector<std::string> filters = {"kv_cache"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VisitPlan plan(filters);
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      SCOPED_TRACE(i);
      plan.prepare(c.pieces[i].text, c.pieces[i].last);
      const bool chosen = c.chosen_on >= 0 && i >= static_cast<std::size_t>(c.chosen_on);
      EXPECT_EQ(plan.choices(), chosen ? 1 : 0);
      EXPECT_EQ(plan.visited(), chosen ? Visited::fingerprinted : Visited::every_line);
      EXPECT_EQ(pairs_of(plan), chosen ? c.pairs : "");
      plan.review(c.pieces[i].text, 0, 0);
    }
  }
}

}  // namespace
}  // namespace gaugelens
