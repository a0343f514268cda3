#include "platform/io_error.h"

#include "platform/c_locale.h"

namespace gaugelens {

std::string io_error_text(int error_number) {
  std::string text = platform::error_description(error_number);
  text += " (os error ";
  text += std::to_string(error_number);
  text += ')';
  return text;
}

}  // namespace gaugelens
