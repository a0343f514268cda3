#include "platform/io_error.h"

#include <clocale>
#include <cstring>

#include "platform/features.h"

namespace gaugelens {

std::string io_error_text(int error_number) {
  std::string text;
#if GAUGELENS_HAVE_STRERROR_L
  // The program never calls setlocale, but the description must not depend
  // on that: ask for the C locale's text explicitly.
  if (const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{})) {
    text = strerror_l(error_number, c_locale);
    freelocale(c_locale);
  }
#endif
  // Without strerror_l the process's own locale answers, which is the C
  // locale since nothing here ever calls setlocale.
  if (text.empty()) text = strerror(error_number);  // NOLINT(concurrency-mt-unsafe): one thread
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace gaugelens
