// How a page buffer grows where only POSIX is at hand: fresh pages, the bytes
// copied over. The Linux way is memory_linux.cc.
#include <cstring>
#include <limits>
#include <new>

#include "platform/memory.h"
#include "platform/pages.h"

namespace gaugelens::platform {

void PageBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // No system holds half the address space, and rounding more up to whole
  // pages could wrap around.
  if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const std::size_t page = page_size();
  const std::size_t size = round_up(capacity, page);
  char* const fresh = map_pages_or_throw(size, page);
  if (mapped_ != 0) {
    std::memcpy(fresh, data_, mapped_);
    unmap_pages(data_, mapped_);
  }
  data_ = fresh;
  capacity_ = size;
  mapped_ = size;
}

// Pages are faulted in as they are first written.
void prefault_for_writing(std::span<char> /*bytes*/) noexcept {}

}  // namespace gaugelens::platform
