#pragma once

#include <string>

// The C library's locale-dependent calls, answered as the "C" locale does.
// The program never calls setlocale, but its texts and numbers must not
// depend on that. Where the C library can make a "C" locale object of its own
// (c_locale_object.cc), the calls use it; elsewhere (c_locale_process.cc) they
// use the process's locale, which stays "C" since nothing changes it.
namespace gaugelens::platform {

/// The C library's description of `error_number`, such as "No such file or
/// directory".
[[nodiscard]] std::string error_description(int error_number);

/// The number that the NUL-terminated `text` starts with, as strtod reads it
/// with a point as the decimal separator.
[[nodiscard]] double c_locale_strtod(const char* text) noexcept;

}  // namespace gaugelens::platform
