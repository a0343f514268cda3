#include "platform/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/features.h"
#include "platform/io_error.h"

namespace gaugelens::platform {
namespace {

std::size_t page_size() noexcept {
  const long size = sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::size_t>(size) : 4096;
}

constexpr std::size_t round_up(std::size_t value, std::size_t unit) noexcept {
  return (value + unit - 1) / unit * unit;
}

#if GAUGELENS_HAVE_LINUX_MEMORY
// Filling 16 MiB of 4 KiB pages takes 4096 page faults, which cost more than
// everything else the program does; huge pages need eight. The kernel backs a
// range with a huge page only where a whole 2 MiB-aligned block lies inside
// an advised mapping, so large buffers are aligned to that and advised.
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// A huge page is held whole once touched, so a buffer gets them only from
// two of them on, where the last one's unused part is a small share of the
// whole: a report of a few hundred kilobytes keeps to small pages, made
// ready a quarter megabyte at a time, and costs its own size.
constexpr std::size_t HUGE_FROM = 2 * HUGE_PAGE;
#endif

/// `size` fresh bytes (whole pages) at an address that is a multiple of
/// `alignment` (a power of two, at least a page), or nullptr. mmap only
/// aligns to pages, so the mapping is made larger and the ends cut off;
/// both pieces are whole pages since everything here is.
char* map_aligned(std::size_t size, std::size_t alignment) noexcept {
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

/// Moves the pages of `old` to the start of `fresh`, which is at least as
/// large, and releases `old`.
void move_pages(char* old, std::size_t old_size, char* fresh) noexcept {
#if GAUGELENS_HAVE_LINUX_MEMORY
  // Linux moves the pages themselves: nothing is copied, and the part of
  // `fresh` they land on is replaced.
  if (mremap(old, old_size, old_size, MREMAP_MAYMOVE | MREMAP_FIXED, fresh) != MAP_FAILED) {
    return;
  }
#endif
  std::memcpy(fresh, old, old_size);
  munmap(old, old_size);
}

}  // namespace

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
  if (mapped_ != 0) munmap(data_, mapped_);
}

Result<void> PageBuffer::reserve(std::size_t capacity) noexcept {
  if (capacity <= capacity_) return {};
  std::size_t alignment = page_size();
#if GAUGELENS_HAVE_LINUX_MEMORY
  const bool huge = capacity >= HUGE_FROM;
  if (huge) alignment = HUGE_PAGE;
#endif
  const std::size_t size = round_up(capacity, alignment);
  char* const fresh = map_aligned(size, alignment);
  if (fresh == nullptr) return Failure{std::string(OUT_OF_MEMORY_TEXT)};
#if GAUGELENS_HAVE_LINUX_MEMORY
  if (huge) (void)madvise(fresh, size, MADV_HUGEPAGE);  // advice only: failure changes nothing
#endif
  if (mapped_ != 0) {
#if GAUGELENS_HAVE_LINUX_MEMORY
    // Small pages moved into a huge-page buffer stay small, and keep the
    // rest of their 2 MiB block from becoming a huge page: a fault per
    // small page again. Copying the few bytes of a small buffer is cheaper.
    if (huge && mapped_ < HUGE_FROM) {
      std::memcpy(fresh, data_, mapped_);
      munmap(data_, mapped_);
    } else {
      move_pages(data_, mapped_, fresh);
    }
#else
    move_pages(data_, mapped_, fresh);
#endif
  }
  data_ = fresh;
  capacity_ = size;
  mapped_ = size;
  return {};
}

void prefault_for_writing([[maybe_unused]] std::span<char> bytes) noexcept {
#if GAUGELENS_HAVE_LINUX_MEMORY && defined(MADV_POPULATE_WRITE)
  // Each first touch of a page is a fault, and on virtual machines a fault
  // costs several microseconds, more than writing the page. Only the pages
  // wholly inside `bytes` are asked for, so nothing outside is touched.
  const std::size_t page = page_size();
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::size_t head = round_up(start, page) - start;  // bytes before the first whole page
  if (bytes.size() <= head) return;
  const std::size_t whole = (bytes.size() - head) / page * page;
  if (whole != 0) (void)madvise(bytes.data() + head, whole, MADV_POPULATE_WRITE);
#endif
}

}  // namespace gaugelens::platform
