#include "report/report_buffer.h"

#include "platform/memory.h"

namespace gaugelens {

// A report of a large snapshot is about a megabyte, written front to back
// into fresh memory, so its pages are made ready in one step.
std::string reserve_report_buffer(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  platform::prefault_for_writing({buffer.data(), capacity});
  return buffer;
}

}  // namespace gaugelens
