#pragma once

#include <cstddef>
#include <string>

namespace gaugelens {

/// An empty text with room for at least `capacity` bytes, whose memory is
/// made ready for writing in one step rather than one page fault per page.
[[nodiscard]] std::string reserve_report_buffer(std::size_t capacity);

}  // namespace gaugelens
