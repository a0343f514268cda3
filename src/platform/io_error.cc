/*
 * Words a system error number through a message template.
 */
#include "platform/io_error.h"

#include "base/messages.h"
#include "platform/c_locale.h"

namespace gaugelens {

std::string io_error_text(int error_number) {
  // On Linux, 28 gives "No space left on device (os error 28)".
  return message::fill(message::OS_ERROR,
                       {platform::error_description(error_number), std::to_string(error_number)});
}

}  // namespace gaugelens
