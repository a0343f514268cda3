#pragma once

#include <string>

#include "base/result.h"

namespace gaugelens {

/// The C library's description of `error_number` in the C locale, followed
/// by " (os error N)".
[[nodiscard]] std::string io_error_text(int error_number);

/// A failed system call as a `Failure`: its text, and its number kept.
[[nodiscard]] inline Failure os_failure(int error_number) {
  return Failure{io_error_text(error_number), error_number};
}

}  // namespace gaugelens
