#include "text/output_text.h"

#include <algorithm>
#include <utility>

namespace gaugelens {
namespace {

// The first room of a growing text, and the most made ready in one step:
// each step is one system call instead of a page fault per page, but pages
// made ready and never written would count as memory in use.
constexpr std::size_t FIRST_ROOM = std::size_t{64} << 10;
constexpr std::size_t READY_STEP = std::size_t{256} << 10;

}  // namespace

// A text moved from is left empty, ready to be appended to again.
OutputText::OutputText(OutputText&& other) noexcept
    : made_(std::exchange(other.made_, {})),
      pages_(std::move(other.pages_)),
      size_(std::exchange(other.size_, 0)),
      ready_(std::exchange(other.ready_, 0)) {}

OutputText& OutputText::operator=(OutputText&& other) noexcept {
  made_ = std::exchange(other.made_, {});
  pages_ = std::move(other.pages_);
  size_ = std::exchange(other.size_, 0);
  ready_ = std::exchange(other.ready_, 0);
  return *this;
}

OutputText::~OutputText() = default;

void OutputText::make_room(std::size_t extra) {
  // `made_` holds bytes only until the pages are in use.
  const std::size_t needed = size_ + made_.size() + extra;
  if (needed > pages_.capacity()) {
    // Doubling keeps the moves few; the address space it reserves ahead
    // costs no memory until written.
    pages_.reserve(std::max({needed, 2 * pages_.capacity(), FIRST_ROOM}));
  }
  const std::size_t ready = std::min(pages_.capacity(), std::max(needed, size_ + READY_STEP));
  platform::prefault_for_writing({pages_.data() + ready_, ready - ready_});
  ready_ = ready;
  if (!made_.empty()) {  // a text made whole, then added to
    size_ = made_.copy(pages_.data(), made_.size());
    made_ = std::string();
  }
}

}  // namespace gaugelens
