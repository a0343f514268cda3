#pragma once

#include <cstddef>

// Fresh pages from the system, for the page buffers of memory.h. Shared by
// memory.cc and by the system's own part, memory_linux.cc or memory_posix.cc.
namespace gaugelens::platform {

/// The size of a page.
[[nodiscard]] std::size_t page_size() noexcept;

/// `value` rounded up to a multiple of `unit`.
[[nodiscard]] constexpr std::size_t round_up(std::size_t value, std::size_t unit) noexcept {
  return (value + unit - 1) / unit * unit;
}

/// `size` fresh bytes (whole pages) at an address that is a multiple of
/// `alignment` (a power of two, at least a page), or nullptr.
[[nodiscard]] char* map_pages(std::size_t size, std::size_t alignment) noexcept;

/// `map_pages`, or where the system refuses, what operator new does then:
/// the new handler (std::set_new_handler), if there is one, has its turn and
/// may give memory back, after which the mapping is tried again, or throw;
/// without one, std::bad_alloc is thrown.
[[nodiscard]] char* map_pages_or_throw(std::size_t size, std::size_t alignment);

/// Gives back `size` bytes of pages at `pages`, mapped by `map_pages`.
void unmap_pages(char* pages, std::size_t size) noexcept;

}  // namespace gaugelens::platform
