#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/stream.h"

namespace gaugelens {

/// Writes every byte of `bytes`, continuing after partial writes. A write
/// that accepts nothing fails with "failed to write whole buffer".
[[nodiscard]] Result<void> write_all(ByteSink& sink, std::string_view bytes);

/// What `prepare_process` found and could not mend.
struct ProcessStart {
  /// Standard output was closed and no descriptor was left to put in its
  /// place (the descriptor limit was reached): the output goes nowhere.
  bool stdout_unavailable = false;
  /// Not even the little memory kept for reporting a lack of memory could be
  /// had: the run cannot start.
  bool out_of_memory = false;
};

/// Makes the process safe to run before anything else happens: SIGPIPE and
/// SIGXFSZ are ignored, so a vanished reader shows up as EPIPE and a file
/// size limit as EFBIG, closed standard descriptors are reopened on
/// /dev/null, and a little memory is kept aside, which the first allocation
/// that fails gives back before std::bad_alloc is thrown, so that running
/// out of memory can always be reported.
[[nodiscard]] ProcessStart prepare_process() noexcept;

/// A sink that takes every byte and keeps none: standard output closed at
/// start, where nothing could be opened in its place.
class DiscardSink final : public ByteSink {
 public:
  Result<std::size_t> write(std::string_view bytes) override { return bytes.size(); }
};

/// Refuses an argument vector that is not UTF-8 (program name included).
[[nodiscard]] Result<void> check_argument_encoding(std::span<const std::string_view> argv);

/// Writes the run's text to `out` or its error line to `err` and returns the
/// exit status: 0 written (or reader gone), 1 output failed, 2 run failed.
[[nodiscard]] int deliver(const Result<std::string_view>& result, ByteSink& out, ByteSink& err);

/// Writes the error line of a failed run to `err` and returns its exit
/// status, 2. Takes no memory, so that it can say that memory ran out.
[[nodiscard]] int deliver_failure(std::string_view message, ByteSink& err);

}  // namespace gaugelens
