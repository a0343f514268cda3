#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/memory.h"

namespace gaugelens {

/// An empty text with room for at least `capacity` bytes, whose memory is
/// made ready for writing in one step rather than one page fault per page.
[[nodiscard]] std::string reserve_report_buffer(std::size_t capacity);

/// The text of a report, built whole in memory before any of it is written.
/// It grows as rows are added, without knowing the final size: its pages
/// are moved, never copied, when it needs more room (where the system
/// allows), so a report as large as the snapshot costs its own size and no
/// more. Like a std::string, it throws std::bad_alloc when memory runs out.
class ReportText {
 public:
  ReportText() = default;
  explicit ReportText(std::string_view text) { append(text); }

  void append(std::string_view bytes) {
    if (bytes.size() > ready_ - size_) make_room(bytes.size());
    bytes.copy(buffer_.data() + size_, bytes.size());
    size_ += bytes.size();
  }

  [[nodiscard]] std::string_view view() const noexcept { return {buffer_.data(), size_}; }

 private:
  void make_room(std::size_t extra);

  platform::PageBuffer buffer_;
  std::size_t size_ = 0;
  std::size_t ready_ = 0;  // bytes from the start that may be written now
};

}  // namespace gaugelens
