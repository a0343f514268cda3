// Without a locale object of its own the program relies on the process's
// locale, which is "C" from the start and never changed here.
#include <cstdlib>
#include <cstring>

#include "platform/c_locale.h"

namespace gaugelens::platform {

std::string error_description(int error_number) {
  return std::strerror(error_number);  // NOLINT(concurrency-mt-unsafe): one thread
}

double c_locale_strtod(const char* text) noexcept {
  return std::strtod(text, nullptr);
}

}  // namespace gaugelens::platform
