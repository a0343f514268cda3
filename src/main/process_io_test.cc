#include "main/process_io.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "platform/io_error.h"

namespace gaugelens {
namespace {

/// A sink that plays back a script: each step accepts at most `max` bytes
/// or fails with `error`; past the script it accepts everything. What it
/// accepted is kept in `text`.
class ScriptedSink final : public ByteSink {
 public:
  struct Step {
    std::size_t max = 0;
    int error = 0;
  };
  explicit ScriptedSink(std::deque<Step> script = {}) : script_(std::move(script)) {}

  Result<std::size_t> write(std::string_view bytes) override {
    std::size_t count = bytes.size();
    if (!script_.empty()) {
      const Step step = script_.front();
      script_.pop_front();
      if (step.error != 0) return os_failure(step.error);
      count = std::min(count, step.max);
    }
    text.append(bytes.substr(0, count));
    return count;
  }

  std::string text;

 private:
  std::deque<Step> script_;
};

TEST(Deliver, ShortWritesDeliverEverything) {
  ScriptedSink out({{3}, {1}, {5}});
  ScriptedSink err;
  const std::string text = "KV/cache table\nrow\n";
  EXPECT_EQ(deliver(std::string_view(text), out, err), 0);
  EXPECT_EQ(out.text, text);
  EXPECT_EQ(err.text, "");
}

TEST(Deliver, BrokenPipeIsSilentSuccess) {
  ScriptedSink out({{4}, {0, EPIPE}});
  ScriptedSink err;
  EXPECT_EQ(deliver(std::string_view("0123456789\n"), out, err), 0);
  EXPECT_EQ(out.text, "0123");
  EXPECT_EQ(err.text, "");
}

TEST(Deliver, OtherWriteFailuresReportWithStatusOne) {
  ScriptedSink out({{2}, {0, ENOSPC}});
  ScriptedSink err;
  EXPECT_EQ(deliver(std::string_view("0123456789\n"), out, err), 1);
  EXPECT_EQ(out.text, "01");  // what was written stays written
  EXPECT_EQ(err.text, "gaugelens: No space left on device (os error 28)\n");
}

TEST(Deliver, WriteThatAcceptsNothingIsAFailure) {
  ScriptedSink out({ScriptedSink::Step{0}});
  ScriptedSink err;
  EXPECT_EQ(deliver(std::string_view("x\n"), out, err), 1);
  EXPECT_EQ(err.text, "gaugelens: failed to write whole buffer\n");
}

TEST(Deliver, RunErrorGoesToStderrOnly) {
  ScriptedSink out;
  ScriptedSink err;
  EXPECT_EQ(deliver(Failure{"line 3: invalid metric name"}, out, err), 2);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(err.text, "gaugelens: line 3: invalid metric name\n");
}

// The error line is made without the heap in a buffer of its own; a line
// longer than that goes out in pieces, the same bytes.
TEST(Deliver, ErrorLineOfAnyLengthIsWhole) {
  const std::size_t lengths[] = {0, 1, 500, 501, 5000};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    ScriptedSink err({ScriptedSink::Step{7}, {3}});
    const std::string message(length, 'm');
    EXPECT_EQ(deliver_failure(message, err), 2);
    EXPECT_EQ(err.text, "gaugelens: " + message + "\n");
  }
}

TEST(CheckArgumentEncoding, NamesTheFirstBadArgument) {
  const auto message_of = [](std::span<const std::string_view> argv) {
    const Result<void> checked = check_argument_encoding(argv);
    return checked ? std::string() : checked.error().message;
  };
  const std::string_view good[] = {"gaugelens", "--match", "\xC3\xA9"};
  EXPECT_EQ(message_of(good), "");
  const std::string_view bad_name[] = {"\xFF", "--help"};
  EXPECT_EQ(message_of(bad_name), "program name is not valid UTF-8");
  const std::string_view bad_argument[] = {"gaugelens", "--json", "\xED\xA0\x80", "\xFF"};
  EXPECT_EQ(message_of(bad_argument), "argument 2 is not valid UTF-8");
}

}  // namespace
}  // namespace gaugelens
