#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace gaugelens {

/// The text a run prints on standard output: the help text, the version line
/// or a report, built whole in memory before any of it is written.
///
/// A text made at once (help, version) is kept in the string it was made in.
/// A report grows row by row without knowing its final size: it is appended
/// into a page buffer whose pages are moved, never copied, when it needs
/// more room (where the system allows), so a report as large as the snapshot
/// costs its own size and no more. Like a std::string, it throws
/// std::bad_alloc when memory runs out.
class OutputText {
 public:
  OutputText() = default;
  /// A text made whole, kept as it is: no pages are mapped for it.
  explicit OutputText(std::string text) noexcept : made_(std::move(text)) {}
  // Out of line, so that a module handing texts on uses this module alone,
  // not the page buffer's (platform) too.
  OutputText(OutputText&& other) noexcept;
  OutputText& operator=(OutputText&& other) noexcept;
  OutputText(const OutputText&) = delete;
  OutputText& operator=(const OutputText&) = delete;
  ~OutputText();

  void append(std::string_view bytes) {
    bytes.copy(room(bytes.size()), bytes.size());
    extend(bytes.size());
  }

  void push_back(char byte) {
    *room(1) = byte;
    extend(1);
  }

  /// Room for at least `bytes` more at the end: they are written there, and
  /// then as many as were written taken with `extend`.
  [[nodiscard]] char* room(std::size_t bytes) {
    if (bytes > ready_ - size_) make_room(bytes);
    return pages_.data() + size_;
  }

  /// Takes `count` bytes written at `room()`.
  void extend(std::size_t count) noexcept { size_ += count; }

  [[nodiscard]] std::string_view view() const noexcept {
    if (pages_.capacity() == 0) return made_;
    return {pages_.data(), size_};
  }

 private:
  void make_room(std::size_t extra);

  std::string made_;  // a text made whole, until something is appended
  platform::PageBuffer pages_;
  std::size_t size_ = 0;   // bytes in `pages_`
  std::size_t ready_ = 0;  // bytes from the start of `pages_` that may be written now
};

}  // namespace gaugelens
