#include "input/io_error.h"

#include <locale.h>
#include <string.h>

namespace gaugelens {

std::string io_error_text(int error_number) {
  // The program never calls setlocale, but the description must not depend
  // on that: ask for the C locale's text explicitly.
  std::string text;
  if (const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{})) {
    text = strerror_l(error_number, c_locale);
    freelocale(c_locale);
  } else {
    text = strerror(error_number);
  }
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace gaugelens
