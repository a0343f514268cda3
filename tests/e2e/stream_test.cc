// The snapshot is read and scanned a piece at a time: whatever the pieces,
// the outcome is that of the whole text. A regular file is read in pieces of
// a known size (the read buffer, 64 KiB), so these inputs place faults,
// characters and long lines across the edges of the pieces; each runs from
// the file and again through a pipe, where the pieces are whatever the pipe
// hands over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/subprocess.h"

namespace gaugelens::testing {
namespace {

constexpr std::size_t PIECE = std::size_t{64} << 10;  // the read buffer
constexpr std::size_t LIMIT = std::size_t{1} << 24;
const std::string HEADER =
    "KV/cache metric snapshot \xE2\x80\x94 raw producer units\nVALUE\tMETRIC\tLABELS\n";
const std::string INVALID_UTF8 =
    "gaugelens: cannot read UTF-8 input: stream did not contain valid UTF-8\n";

/// Comment lines up to `size` bytes in all: padding that selects nothing.
std::string padding(std::size_t size) {
  std::string text;
  while (text.size() + 80 <= size)
    text.append("# ").append(77, 'p').append("\n");
  if (text.size() < size) text.append("#").append(size - text.size() - 2, 'q').append("\n");
  return text;
}

struct Case {
  const char* name;
  std::string input;
  std::string out;  // the whole standard output, or empty
  std::string err;  // the whole standard error, or empty
};

std::vector<Case> cases() {
  std::vector<Case> list;
  const std::string good = "kv_cache_usage 0.5\n";
  const std::string good_row = "0.5\tkv_cache_usage\t\n";
  const std::string bad = "kv_cache_usage{a=\"1\" 2\n";  // unterminated label set

  // A line fault early, the encoding broken a few pieces later: the input's
  // fault wins wherever it lies.
  list.push_back(
      {"fault then invalid UTF-8", good + bad + padding(3 * PIECE) + "# \xFF\n", "", INVALID_UTF8});
  // A line fault early, then more than the limit: the size wins.
  list.push_back({"fault then too much input", bad + padding(LIMIT + 10), "",
                  "gaugelens: snapshot exceeds the 16 MiB limit\n"});
  // A selected line three pieces long, between two ordinary ones.
  const std::string wide = std::string(3 * PIECE, 'w');
  list.push_back({"selected line longer than the buffer",
                  good + "kv_cache_wide{a=\"" + wide + "\"} 7\n" + good,
                  HEADER + good_row + "7\tkv_cache_wide\t{a=\\\"" + wide + "\\\"}\n" + good_row,
                  ""});
  // A two-byte and a four-byte character cut by the edge of the first piece.
  for (const std::size_t before : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    std::string text = padding(PIECE - 40);
    const std::string line = "kv_cache_x{m=\"\xC3\xA9\xF0\x9F\x98\x80\"} 1\n";
    text += std::string(40 - 14 - before, ' ');  // leading blanks move the characters
    list.push_back({"character across pieces", text + line,
                    HEADER + "1\tkv_cache_x\t{m=\\\"\xC3\xA9\xF0\x9F\x98\x80\\\"}\n", ""});
  }
  // A faulty line that starts in the first piece and ends in the second:
  // its number counts the lines of both.
  {
    std::string text = padding(PIECE - 10);
    const std::size_t lines = text.size() / 80 + 1;
    text += "kv_cache_broken{a=\"" + std::string(100, 'b') + " 1\n";
    list.push_back({"fault on a line across pieces", text + good, "",
                    "gaugelens: line " + std::to_string(lines + 1) + ": unterminated label set\n"});
  }
  // The last line has no line feed, in a later piece.
  list.push_back({"no final line feed", padding(2 * PIECE) + "kv_cache_last 3",
                  HEADER + "3\tkv_cache_last\t\n", ""});
  {
    const std::string text = padding(2 * PIECE);
    const std::size_t lines = text.size() / 80 + 1;
    list.push_back({"fault on a last line without a line feed", text + "kv_cache_last", "",
                    "gaugelens: line " + std::to_string(lines + 1) + ": missing sample value\n"});
  }
  return list;
}

TEST(Stream, OutcomeDoesNotDependOnThePieces) {
  TempDir dir;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.write("snapshot.prom", c.input);
    const Outcome from_file = run_gaugelens({"--file", path});
    const Outcome from_pipe = run_gaugelens({}, c.input);
    for (const Outcome& outcome : {from_file, from_pipe}) {
      EXPECT_TRUE(outcome.out == c.out) << outcome.out.substr(0, 200);
      EXPECT_EQ(outcome.err, c.err);
      EXPECT_EQ(outcome.status, c.err.empty() ? 0 : 2);
    }
  }
}

}  // namespace
}  // namespace gaugelens::testing
