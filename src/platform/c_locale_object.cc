// A "C" locale object of the program's own: newlocale, strerror_l and
// strtod_l (glibc).
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/c_locale.h"

namespace gaugelens::platform {
namespace {

/// The "C" locale, made once and kept for the life of the process; nullptr
/// when the C library cannot make it (it then has no memory to spare).
locale_t c_locale() noexcept {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return locale;
}

}  // namespace

std::string error_description(int error_number) {
  if (const locale_t locale = c_locale()) return strerror_l(error_number, locale);
  return std::strerror(error_number);  // NOLINT(concurrency-mt-unsafe): one thread
}

double c_locale_strtod(const char* text) noexcept {
  if (const locale_t locale = c_locale()) return strtod_l(text, nullptr, locale);
  return std::strtod(text, nullptr);
}

}  // namespace gaugelens::platform
