#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace gaugelens {

/// Fixed texts for input and output failures that carry no error number.
inline constexpr std::string_view INVALID_UTF8_TEXT = "stream did not contain valid UTF-8";
inline constexpr std::string_view OUT_OF_MEMORY_TEXT = "out of memory";
inline constexpr std::string_view SHORT_WRITE_TEXT = "failed to write whole buffer";

/// The C library's description of `error_number` in the C locale, followed
/// by " (os error N)".
[[nodiscard]] std::string io_error_text(int error_number);

/// A failed system call as a `Failure`: its text, and its number kept.
[[nodiscard]] inline Failure os_failure(int error_number) {
  return Failure{io_error_text(error_number), error_number};
}

}  // namespace gaugelens
