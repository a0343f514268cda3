// How a page buffer grows where only POSIX is at hand: fresh pages, the bytes
// copied over. The Linux way is memory_linux.cc.
#include <cstring>
#include <string>

#include "platform/io_error.h"
#include "platform/memory.h"
#include "platform/pages.h"

namespace gaugelens::platform {

Result<void> PageBuffer::reserve(std::size_t capacity) noexcept {
  if (capacity <= capacity_) return {};
  const std::size_t page = page_size();
  const std::size_t size = round_up(capacity, page);
  char* const fresh = map_pages(size, page);
  if (fresh == nullptr) return Failure{std::string(OUT_OF_MEMORY_TEXT)};
  if (mapped_ != 0) {
    std::memcpy(fresh, data_, mapped_);
    unmap_pages(data_, mapped_);
  }
  data_ = fresh;
  capacity_ = size;
  mapped_ = size;
  return {};
}

// Pages are faulted in as they are first written.
void prefault_for_writing(std::span<char> /*bytes*/) noexcept {}

}  // namespace gaugelens::platform
