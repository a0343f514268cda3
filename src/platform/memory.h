#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace gaugelens::platform {

/// A run of fresh, writable pages that can grow while keeping its bytes: what
/// a report is written into (text/output_text.h), and what the snapshot is
/// read through (input/snapshot_reader.cc). It starts small and follows what
/// it holds, so a small report or page costs little memory, and a large one
/// is moved rather than copied where the system allows (Linux,
/// memory_linux.cc; elsewhere memory_posix.cc). Large sizes are laid out for
/// huge pages.
class PageBuffer {
 public:
  PageBuffer() = default;
  PageBuffer(PageBuffer&& other) noexcept;
  PageBuffer& operator=(PageBuffer&& other) noexcept;
  PageBuffer(const PageBuffer&) = delete;
  PageBuffer& operator=(const PageBuffer&) = delete;
  ~PageBuffer();

  /// Makes room for at least `capacity` bytes in all, keeping the bytes
  /// written so far. Throws std::bad_alloc when the system has no memory to
  /// give, as a std::string does: running out of memory is reported the one
  /// way wherever it happens.
  void reserve(std::size_t capacity);

  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] char* data() noexcept { return data_; }
  [[nodiscard]] const char* data() const noexcept { return data_; }

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;  // usable bytes
  std::size_t mapped_ = 0;    // bytes mapped at data_, a whole number of pages
};

/// Asks the system to back `bytes` with memory now, in one step, instead of
/// one page fault at each first write. Advice only: without it (or on other
/// systems) the pages are faulted in as usual.
void prefault_for_writing(std::span<char> bytes) noexcept;

}  // namespace gaugelens::platform
