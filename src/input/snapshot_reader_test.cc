#include "input/snapshot_reader.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/io_error.h"
#include "scan/lines.h"

namespace gaugelens {
namespace {

/// Plays back a script of reads: each step hands over at most `max` bytes of
/// the remaining data, or fails with `error`. Past the script it hands over
/// the data in full-buffer reads.
class ScriptedSource final : public ByteSource {
 public:
  struct Step {
    std::size_t max = 0;
    int error = 0;
  };
  ScriptedSource(std::string data, std::deque<Step> script)
      : data_(std::move(data)), script_(std::move(script)) {}

  Result<std::size_t> read(std::span<char> buffer) override {
    ++calls;
    requests.push_back(buffer.size());
    std::size_t max = buffer.size();
    if (!script_.empty()) {
      const Step step = script_.front();
      script_.pop_front();
      if (step.error != 0) return os_failure(step.error);
      max = std::min(max, step.max);
    }
    const std::size_t n = std::min(max, data_.size() - offset_);
    std::memcpy(buffer.data(), data_.data() + offset_, n);
    offset_ += n;
    consumed = offset_;
    largest_buffer = std::max(largest_buffer, buffer.size());
    return n;
  }

  std::size_t calls = 0;
  std::size_t consumed = 0;
  std::size_t largest_buffer = 0;
  std::vector<std::size_t> requests;  // the size of each read asked for

 private:
  std::string data_;
  std::deque<Step> script_;
  std::size_t offset_ = 0;
};

/// Keeps what it is handed, and checks how: every piece but the last ends
/// in a line feed, and nothing comes after the last.
class Collector final : public SnapshotConsumer {
 public:
  void consume(std::string_view piece, bool last) override {
    EXPECT_FALSE(ended) << "a piece after the last";
    if (!last && (piece.empty() || piece.back() != '\n')) ADD_FAILURE() << "a piece cut a line";
    valid_ = valid_ && scan::is_valid_utf8(piece);
    text.append(piece);
    sizes.push_back(piece.size());
    ++pieces;
    ended = last;
  }
  [[nodiscard]] bool valid_utf8() const override { return valid_; }

  std::string text;
  std::size_t pieces = 0;
  std::vector<std::size_t> sizes;  // of each piece
  bool ended = false;

 private:
  bool valid_ = true;
};

/// The text read, or the failure, as one comparable string.
std::string read_all(ScriptedSource& source, std::size_t limit = MAX_SNAPSHOT_BYTES,
                     std::size_t buffer = READ_BUFFER_BYTES) {
  Collector collector;
  const Result<void> result = read_snapshot_from(source, collector, limit, buffer);
  if (!result) return "error: " + result.error().message;
  EXPECT_TRUE(collector.ended);
  return collector.text;
}

TEST(ReadSnapshot, ShortReadsLoseNothing) {
  const std::string data = "kv_cache 1\n\xE4\xB8\xAD\n";
  ScriptedSource source(data, {{1}, {2}, {3}, {1}});
  EXPECT_EQ(read_all(source, 64), data);
}

// One buffer, reused read after read: the whole lines of each read go on,
// the start of a line waits for its end. It grows only for a line longer
// than itself.
TEST(ReadSnapshot, BufferIsReusedAndGrowsOnlyForALongLine) {
  std::string data;
  for (int i = 0; data.size() < 300000; ++i)
    data += "kv_cache_usage{engine=\"" + std::to_string(i) + "\"} 0.5\n";
  ScriptedSource trickle(data, {{100}, {70000}, {1}});
  EXPECT_EQ(read_all(trickle), data);
  EXPECT_LE(trickle.largest_buffer, READ_BUFFER_BYTES);

  for (const std::size_t buffer : {std::size_t{1}, std::size_t{7}, std::size_t{64}}) {
    ScriptedSource small(data.substr(0, 5000) + "no line feed at the end", {});
    EXPECT_EQ(read_all(small, MAX_SNAPSHOT_BYTES, buffer),
              data.substr(0, 5000) + "no line feed at the end");
  }

  const std::string long_line = "kv_cache{a=\"" + std::string(200000, 'x') + "\"} 1\n";
  ScriptedSource grown(long_line + data, {});
  EXPECT_EQ(read_all(grown), long_line + data);
  EXPECT_GT(grown.largest_buffer, READ_BUFFER_BYTES);
  EXPECT_LE(grown.largest_buffer, 4 * long_line.size());
}

// A small page is read whole by a small first read; a larger input fills
// it, and the buffer takes its full size, filled before the first piece goes
// on (the parser chooses how to look for lines on the first piece).
TEST(ReadSnapshot, ReadsAskForWhatTheInputHasShown) {
  std::string data;
  for (int i = 0; data.size() < 2'000'000; ++i)
    data += "kv_cache_usage{engine=\"" + std::to_string(i) + "\"} 0.5\n";

  const std::string page = data.substr(0, 1500);
  ScriptedSource small(page, {});
  EXPECT_EQ(read_all(small), page);
  EXPECT_EQ(small.calls, 2U);  // the page, then its end
  EXPECT_EQ(small.largest_buffer, FIRST_READ_BYTES);

  ScriptedSource full(data, {});
  Collector collector;
  ASSERT_TRUE(read_snapshot_from(full, collector).ok());
  EXPECT_EQ(collector.text, data);
  ASSERT_GE(full.requests.size(), 3U);
  EXPECT_EQ(full.requests[0], FIRST_READ_BYTES);
  EXPECT_EQ(full.requests[1], READ_BUFFER_BYTES - FIRST_READ_BYTES);
  EXPECT_GT(collector.sizes[0], READ_BUFFER_BYTES - 100);  // a line short at most

  // A first read cut short, as a pipe's may be, keeps the small buffer.
  ScriptedSource trickle(data, {{100}, {FIRST_READ_BYTES}});
  EXPECT_EQ(read_all(trickle), data);
  ASSERT_GE(trickle.requests.size(), 3U);
  EXPECT_EQ(trickle.requests[0], FIRST_READ_BYTES);
  EXPECT_LE(trickle.requests[1], FIRST_READ_BYTES);
  EXPECT_GT(trickle.requests[2], FIRST_READ_BYTES);
  EXPECT_LE(trickle.largest_buffer, READ_BUFFER_BYTES);
}

TEST(ReadSnapshot, ReadErrorWinsOverEncodingAndDropsTheBytes) {
  ScriptedSource source("\xFF\xFF", {{1}, {0, EIO}});
  EXPECT_EQ(read_all(source, 64),
            "error: cannot read UTF-8 input: Input/output error (os error 5)");
}

TEST(ReadSnapshot, StopsOneBytePastTheLimit) {
  ScriptedSource source(std::string(1000, 'a'), {});
  EXPECT_EQ(read_all(source, 10), "error: snapshot exceeds the 16 MiB limit");
  EXPECT_EQ(source.consumed, 11U);

  ScriptedSource exact(std::string(10, 'a'), {{3}, {3}, {3}, {3}});
  EXPECT_EQ(read_all(exact, 10), std::string(10, 'a'));

  // Lines and a buffer smaller than the limit change nothing.
  ScriptedSource lines(std::string(500, '\n'), {});
  EXPECT_EQ(read_all(lines, 100, 8), "error: snapshot exceeds the 16 MiB limit");
  EXPECT_EQ(lines.consumed, 101U);
}

TEST(ReadSnapshot, EncodingIsJudgedOnEveryByteGathered) {
  // The byte past the limit starts a sequence that the cap cuts short.
  ScriptedSource source(std::string(10, 'a') + "\xC3\xA9", {});
  EXPECT_EQ(read_all(source, 10),
            "error: cannot read UTF-8 input: stream did not contain valid UTF-8");
}

TEST(ReadSnapshot, EmptySourceGivesOneEmptyLastPiece) {
  ScriptedSource source("", {});
  Collector collector;
  EXPECT_TRUE(read_snapshot_from(source, collector).ok());
  EXPECT_EQ(collector.pieces, 1U);
  EXPECT_TRUE(collector.ended);
  EXPECT_EQ(collector.text, "");
}

// The encoding is checked piece by piece; a sequence split between two reads
// at any place must pass, and an ill-formed one must fail wherever the reads
// end.
TEST(ReadSnapshot, SequencesSplitBetweenReads) {
  const std::string good = "kv_cache{a=\"\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9\"} 1\n";
  const std::string bad = "kv_cache{a=\"\xE4\xB8\x28\"} 1\n";
  for (std::size_t first = 1; first < good.size(); ++first) {
    for (const std::size_t second : {1U, 2U, 3U, 64U}) {
      ScriptedSource source(good + good, {{first}, {second}});
      EXPECT_EQ(read_all(source, 200), good + good) << first << " " << second;
    }
  }
  for (std::size_t first = 1; first < bad.size(); ++first) {
    ScriptedSource source(bad, {{first}, {1}, {1}});
    EXPECT_EQ(read_all(source, 64),
              "error: cannot read UTF-8 input: stream did not contain valid UTF-8")
        << first;
  }
  // Found early, the ill-formed sequence still loses to a later read error.
  ScriptedSource failing(bad + std::string(20, 'x'), {{bad.size()}, {10}, {0, EIO}});
  EXPECT_EQ(read_all(failing, 64),
            "error: cannot read UTF-8 input: Input/output error (os error 5)");
}

}  // namespace
}  // namespace gaugelens
