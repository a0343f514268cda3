#pragma once

#include <cstdint>
#include <string_view>

#include "base/messages.h"

namespace gaugelens {

/// Why a selected sample line is refused.
enum class LineFault : std::uint8_t {
  invalid_label_delimiters,  ///< a brace or quote where none may stand
  unterminated_label_set,    ///< the label set is still open at the line's end
  missing_sample_value,      ///< nothing follows the sample identity
  invalid_sample_identity,   ///< text after the label set's closing brace
  invalid_metric_name,       ///< the name breaks the metric-name rule
  invalid_numeric_value,     ///< the value token is not a number
  numeric_value_overflow,    ///< an infinity or NaN not spelled NaN, Inf, +Inf or -Inf
};

/// The text a fault is reported with, after "line N: ".
constexpr std::string_view fault_text(LineFault fault) noexcept {
  switch (fault) {
    case LineFault::invalid_label_delimiters:
      return message::INVALID_LABEL_DELIMITERS;
    case LineFault::unterminated_label_set:
      return message::UNTERMINATED_LABEL_SET;
    case LineFault::missing_sample_value:
      return message::MISSING_SAMPLE_VALUE;
    case LineFault::invalid_sample_identity:
      return message::INVALID_SAMPLE_IDENTITY;
    case LineFault::invalid_metric_name:
      return message::INVALID_METRIC_NAME;
    case LineFault::invalid_numeric_value:
      return message::INVALID_NUMERIC_VALUE;
    case LineFault::numeric_value_overflow:
      return message::NUMERIC_VALUE_OVERFLOW;
  }
  return {};
}

}  // namespace gaugelens
