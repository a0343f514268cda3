#pragma once

#include <string_view>

namespace gaugelens {

/// One selected sample line, every field exactly as written: views into the
/// snapshot text, which must outlive the sample. A snapshot has thousands of
/// samples, and copying each field would cost an allocation apiece.
struct Sample {
  std::string_view name;       ///< the metric name
  std::string_view labels;     ///< the label-set text, braces included, or empty
  std::string_view raw_value;  ///< the value token

  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace gaugelens
