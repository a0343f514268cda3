#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exposition/sample.h"

namespace gaugelens {

/// Receives the samples of a parse one at a time, as each line is accepted.
class SampleSink {
 public:
  SampleSink() = default;
  SampleSink(const SampleSink&) = delete;
  SampleSink& operator=(const SampleSink&) = delete;
  virtual ~SampleSink() = default;

  /// One sample; its fields are views into the parsed text.
  virtual void accept(const Sample& sample) = 0;
};

/// Walks the lines of `text` (valid UTF-8) once. Lines whose name prefix
/// contains one of `filters` are checked strictly and handed to `sink` as
/// samples, in input order; every other line is passed over unchecked. The
/// first malformed selected line fails the whole parse as "line N: fault"
/// (the samples before it have been handed over by then). Gives the number
/// of samples.
[[nodiscard]] Result<std::size_t> parse_snapshot(std::string_view text,
                                                 std::span<const std::string> filters,
                                                 SampleSink& sink);

/// The same, collecting the samples in a list.
[[nodiscard]] Result<std::vector<Sample>> parse_snapshot(std::string_view text,
                                                         std::span<const std::string> filters);

}  // namespace gaugelens
