/*
 * Hands the UTF-8 check to the scan module's validator unchanged.
 */
#include "text/utf8.h"

#include "scan/lines.h"

namespace gaugelens {

bool is_valid_utf8(std::string_view bytes) noexcept {
  return scan::is_valid_utf8(bytes);
}

}  // namespace gaugelens
