// The page buffer's parts that every system shares. How it grows, and the
// advice it gives the system, are in memory_linux.cc or memory_posix.cc.
#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <utility>

#include "platform/pages.h"

namespace gaugelens::platform {

std::size_t page_size() noexcept {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

// mmap only aligns to pages, so the mapping is made larger and the ends cut
// off; both pieces are whole pages since everything here is.
char* map_pages(std::size_t size, std::size_t alignment) noexcept {
  const std::size_t extra = alignment - page_size();
  void* map =
      mmap(nullptr, size + extra, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
  char* const raw = static_cast<char*>(map);
  const std::size_t lead =
      (alignment - reinterpret_cast<std::uintptr_t>(raw) % alignment) % alignment;
  if (lead != 0) munmap(raw, lead);
  if (extra != lead) munmap(raw + lead + size, extra - lead);
  return raw + lead;
}

char* map_pages_or_throw(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (char* const pages = map_pages(size, alignment)) return pages;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void unmap_pages(char* pages, std::size_t size) noexcept {
  munmap(pages, size);
}

PageBuffer::PageBuffer(PageBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

PageBuffer& PageBuffer::operator=(PageBuffer&& other) noexcept {
  if (this != &other) {
    PageBuffer old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

PageBuffer::~PageBuffer() {
  if (mapped_ != 0) unmap_pages(data_, mapped_);
}

}  // namespace gaugelens::platform
