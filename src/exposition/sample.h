#pragma once

#include <optional>
#include <string_view>

namespace gaugelens {

/// One selected sample line, every field exactly as written: views into the
/// snapshot text, which must outlive the sample. A snapshot has thousands of
/// samples, and copying each field would cost an allocation apiece.
struct Sample {
  std::string_view name;       ///< the metric name
  std::string_view labels;     ///< the label-set text, braces included, or empty
  std::string_view raw_value;  ///< the value token
  /// The value token's number, when the line's check worked it out (for a
  /// sink that asked for it): a report then need not read the token again.
  std::optional<double> value = std::nullopt;

  /// Samples are the same when their texts are: the number only repeats
  /// what the token says.
  friend bool operator==(const Sample& a, const Sample& b) noexcept {
    return a.name == b.name && a.labels == b.labels && a.raw_value == b.raw_value;
  }
};

}  // namespace gaugelens
