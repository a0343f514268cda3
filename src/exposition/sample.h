#pragma once

#include <string>

namespace gaugelens {

/// One selected sample line, with every field copied exactly as written.
struct Sample {
  std::string name;       ///< the metric name
  std::string labels;     ///< the label-set text, braces included, or empty
  std::string raw_value;  ///< the value token

  friend bool operator==(const Sample&, const Sample&) = default;
};

}  // namespace gaugelens
