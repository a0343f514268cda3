#include "report/report_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace gaugelens {

// A report of a large snapshot is about a megabyte, written front to back
// into fresh memory. Each first touch of a 4 KiB page is a page fault, and on
// virtual machines a fault costs several microseconds, more than writing the
// page; asking the kernel to populate the whole range at once costs a small
// part of that. Only the pages wholly inside the reserved bytes are asked
// for, so nothing outside the buffer is touched; without the advice (old
// kernels) the pages are faulted in as usual.
std::string reserve_report_buffer(std::size_t capacity) {
  std::string buffer;
  buffer.reserve(capacity);
#if defined(MADV_POPULATE_WRITE)
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size > 0) {
    const auto page = static_cast<std::uintptr_t>(page_size);
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    const std::uintptr_t first = (start + page - 1) / page * page;
    const std::uintptr_t last = (start + capacity) / page * page;
    if (last > first) {
      (void)madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
  }
#endif
  return buffer;
}

}  // namespace gaugelens
