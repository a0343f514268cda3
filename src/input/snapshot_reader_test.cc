#include "input/snapshot_reader.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "platform/io_error.h"
#include "text/utf8.h"

namespace gaugelens {
namespace {

/// Plays back a script of reads: each step hands over at most `max` bytes of
/// the remaining data, or fails with `error`. Past the script it hands over
/// the data in full-buffer reads. It tells a size only when given one.
class ScriptedSource final : public ByteSource {
 public:
  struct Step {
    std::size_t max = 0;
    int error = 0;
  };
  ScriptedSource(std::string data, std::deque<Step> script,
                 std::optional<std::size_t> size = std::nullopt)
      : data_(std::move(data)), script_(std::move(script)), size_(size) {}

  [[nodiscard]] std::optional<std::size_t> size_hint() const override { return size_; }

  Result<std::size_t> read(std::span<char> buffer) override {
    ++calls;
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

 private:
  std::string data_;
  std::deque<Step> script_;
  std::size_t offset_ = 0;
  std::optional<std::size_t> size_;
};

std::string text_of(const Result<SnapshotText>& result) {
  if (!result) {
    ADD_FAILURE() << result.error().message;
    return {};
  }
  return std::string(result.value().view());
}

std::string error_of(const Result<SnapshotText>& result) {
  if (!result) return result.error().message;
  ADD_FAILURE() << "expected an error";
  return {};
}

TEST(ReadSnapshot, ShortReadsLoseNothing) {
  const std::string data = "kv_cache 1\n\xE4\xB8\xAD\n";
  ScriptedSource source(data, {{1}, {2}, {3}, {1}});
  EXPECT_EQ(text_of(read_snapshot_from(source, 64)), data);
}

// The buffer starts small and grows with the input; a source that knows its
// size gets a buffer of that size at once, so one read takes it all.
TEST(ReadSnapshot, BufferFollowsTheInput) {
  std::string data;
  for (int i = 0; data.size() < 300000; ++i)
    data += "kv_cache_usage{engine=\"" + std::to_string(i) + "\"} 0.5\n";
  ScriptedSource trickle(data, {{100}, {70000}, {1}});
  EXPECT_EQ(text_of(read_snapshot_from(trickle)), data);
  EXPECT_LT(trickle.largest_buffer, data.size());

  ScriptedSource sized(data, {}, data.size());
  EXPECT_EQ(text_of(read_snapshot_from(sized)), data);
  EXPECT_EQ(sized.calls, 2u);  // the data, then the end
  EXPECT_GE(sized.largest_buffer, data.size() + 1);

  // A size hint is only a hint: a source that grew meanwhile is read on.
  ScriptedSource grown(data, {}, 10);
  EXPECT_EQ(text_of(read_snapshot_from(grown)), data);
  ScriptedSource oversized(data, {}, data.size());
  EXPECT_EQ(error_of(read_snapshot_from(oversized, 1000)), "snapshot exceeds the 16 MiB limit");
  EXPECT_EQ(oversized.consumed, 1001u);
}

TEST(ReadSnapshot, ReadErrorWinsOverEncodingAndDropsTheBytes) {
  ScriptedSource source("\xFF\xFF", {{1}, {0, EIO}});
  EXPECT_EQ(error_of(read_snapshot_from(source, 64)),
            "cannot read UTF-8 input: Input/output error (os error 5)");
}

TEST(ReadSnapshot, StopsOneBytePastTheLimit) {
  ScriptedSource source(std::string(1000, 'a'), {});
  const Result<SnapshotText> result = read_snapshot_from(source, 10);
  EXPECT_EQ(error_of(result), "snapshot exceeds the 16 MiB limit");
  EXPECT_EQ(source.consumed, 11u);

  ScriptedSource exact(std::string(10, 'a'), {{3}, {3}, {3}, {3}});
  const Result<SnapshotText> accepted = read_snapshot_from(exact, 10);
  EXPECT_EQ(text_of(accepted), std::string(10, 'a'));
}

TEST(ReadSnapshot, EncodingIsJudgedOnEveryByteGathered) {
  // The byte past the limit starts a sequence that the cap cuts short.
  ScriptedSource source(std::string(10, 'a') + "\xC3\xA9", {});
  const Result<SnapshotText> result = read_snapshot_from(source, 10);
  EXPECT_EQ(error_of(result), "cannot read UTF-8 input: stream did not contain valid UTF-8");
}

TEST(ReadSnapshot, EmptySourceGivesEmptyText) {
  ScriptedSource source("", {});
  const Result<SnapshotText> result = read_snapshot_from(source);
  EXPECT_EQ(text_of(result), "");
}

TEST(IsValidUtf8, BoundariesOfEachForm) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {std::string(32, 'x'), true},  // ends exactly where the word-at-a-time skip stops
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
    // Alone, and after ASCII runs that end on each side of the 8-byte and
    // 64-byte skips, with and without ASCII after it.
    for (const std::size_t ascii : {0u, 7u, 8u, 32u, 37u, 63u, 64u, 65u, 128u}) {
      for (const std::size_t after : {0u, 3u, 70u}) {
        const std::string text = std::string(ascii, 'x') + c.bytes + std::string(after, 'y');
        EXPECT_EQ(is_valid_utf8(text), c.valid) << testing::PrintToString(c.bytes) << ascii;
      }
    }
  }
}

TEST(ValidUtf8Prefix, StopsBeforeTheFirstSequenceThatIsNotWhole) {
  struct Case {
    std::string bytes;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"ab\xC3\xA9", 4},
      {"ab\xC3", 2},               // cut short: may be completed by the next read
      {"ab\xF0\x9F\x98", 2},       // cut short
      {"ab\xFF", 2},               // ill-formed
      {"ab\xC3\x28 and more", 2},  // ill-formed, four or more bytes before the end
      {std::string(100, 'x') + "\xE4\xB8\xAD" + std::string(100, 'y') + "\xED\xA0\x80", 203},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix) << testing::PrintToString(c.bytes);
  }
}

// The encoding is checked read by read; a sequence split between two reads at
// any place must pass, and an ill-formed one must fail wherever the reads end.
TEST(ReadSnapshot, SequencesSplitBetweenReads) {
  const std::string good = "kv_cache{a=\"\xF0\x9F\x98\x80\xE4\xB8\xAD\xC3\xA9\"} 1\n";
  const std::string bad = "kv_cache{a=\"\xE4\xB8\x28\"} 1\n";
  for (std::size_t first = 1; first < good.size(); ++first) {
    for (const std::size_t second : {1u, 2u, 3u, 64u}) {
      ScriptedSource source(good, {{first}, {second}});
      const Result<SnapshotText> result = read_snapshot_from(source, 64);
      EXPECT_EQ(text_of(result), good) << first << " " << second;
    }
  }
  for (std::size_t first = 1; first < bad.size(); ++first) {
    ScriptedSource source(bad, {{first}, {1}, {1}});
    const Result<SnapshotText> result = read_snapshot_from(source, 64);
    EXPECT_EQ(error_of(result), "cannot read UTF-8 input: stream did not contain valid UTF-8")
        << first;
  }
  // Found early, the ill-formed sequence still loses to a later read error.
  ScriptedSource failing(bad + std::string(20, 'x'), {{bad.size()}, {10}, {0, EIO}});
  const Result<SnapshotText> result = read_snapshot_from(failing, 64);
  EXPECT_EQ(error_of(result), "cannot read UTF-8 input: Input/output error (os error 5)");
}

}  // namespace
}  // namespace gaugelens
