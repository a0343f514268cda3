#include "report/report_buffer.h"

#include <algorithm>
#include <new>

namespace gaugelens {
namespace {

// The first room of a report, and the most made ready in one step: each
// step is one system call instead of a page fault per page, but pages made
// ready and never written would count as memory in use.
constexpr std::size_t FIRST_ROOM = std::size_t{64} << 10;
constexpr std::size_t READY_STEP = std::size_t{256} << 10;

}  // namespace

// A report of a large snapshot is about a megabyte, written front to back
// into fresh memory, so its pages are made ready in one step.
std::string reserve_report_buffer(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
  platform::prefault_for_writing({buffer.data(), capacity});
  return buffer;
}

void ReportText::make_room(std::size_t extra) {
  const std::size_t needed = size_ + extra;
  if (needed > buffer_.capacity()) {
    // Doubling keeps the moves few; the address space it reserves ahead
    // costs no memory until written.
    const std::size_t capacity = std::max({needed, 2 * buffer_.capacity(), FIRST_ROOM});
    if (!buffer_.reserve(capacity)) throw std::bad_alloc();
  }
  const std::size_t ready = std::min(buffer_.capacity(), std::max(needed, size_ + READY_STEP));
  platform::prefault_for_writing({buffer_.data() + ready_, ready - ready_});
  ready_ = ready;
}

}  // namespace gaugelens
