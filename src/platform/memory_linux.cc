// How a page buffer grows on Linux: huge pages for large buffers, pages moved
// rather than copied with mremap, and pages made ready in one step with
// MADV_POPULATE_WRITE. The plain POSIX way is memory_posix.cc.
#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "platform/memory.h"
#include "platform/pages.h"

namespace gaugelens::platform {
namespace {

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

// MADV_POPULATE_WRITE (Linux 5.14), named here so that a build against older
// headers still asks newer kernels; an older kernel refuses the advice, which
// changes nothing. Every architecture gives it this number.
constexpr int POPULATE_WRITE = 23;

/// Moves the pages of `old` to the start of `fresh`, which is at least as
/// large, and releases `old`.
void move_pages(char* old, std::size_t old_size, char* fresh) noexcept {
  // Linux moves the pages themselves: nothing is copied, and the part of
  // `fresh` they land on is replaced.
  if (mremap(old, old_size, old_size, MREMAP_MAYMOVE | MREMAP_FIXED, fresh) != MAP_FAILED) {
    return;
  }
  std::memcpy(fresh, old, old_size);
  unmap_pages(old, old_size);
}

}  // namespace

void PageBuffer::reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // No system holds half the address space, and rounding more up to whole
  // pages could wrap around.
  if (capacity > std::numeric_limits<std::size_t>::max() / 2) throw std::bad_alloc();
  const bool huge = capacity >= HUGE_FROM;
  const std::size_t alignment = huge ? HUGE_PAGE : page_size();
  const std::size_t size = round_up(capacity, alignment);
  char* const fresh = map_pages_or_throw(size, alignment);
  if (huge) (void)madvise(fresh, size, MADV_HUGEPAGE);  // advice only: failure changes nothing
  if (mapped_ != 0) {
    // Small pages moved into a huge-page buffer stay small, and keep the
    // rest of their 2 MiB block from becoming a huge page: a fault per
    // small page again. Copying the few bytes of a small buffer is cheaper.
    if (huge && mapped_ < HUGE_FROM) {
      std::memcpy(fresh, data_, mapped_);
      unmap_pages(data_, mapped_);
    } else {
      move_pages(data_, mapped_, fresh);
    }
  }
  data_ = fresh;
  capacity_ = size;
  mapped_ = size;
}

void prefault_for_writing(std::span<char> bytes) noexcept {
  // Each first touch of a page is a fault, and on virtual machines a fault
  // costs several microseconds, more than writing the page. Only the pages
  // wholly inside `bytes` are asked for, so nothing outside is touched.
  const std::size_t page = page_size();
  const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
  const std::size_t head = round_up(start, page) - start;  // bytes before the first whole page
  if (bytes.size() <= head) return;
  const std::size_t whole = (bytes.size() - head) / page * page;
  if (whole != 0) (void)madvise(bytes.data() + head, whole, POPULATE_WRITE);
}

}  // namespace gaugelens::platform
