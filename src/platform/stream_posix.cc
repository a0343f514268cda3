// The part of the descriptor streams that POSIX leaves to each system.
#include "platform/stream.h"

namespace gaugelens::platform {

// POSIX has no way to size a pipe: it keeps the size it was made with.
void DescriptorSource::widen_pipe_if_more_waiting() noexcept {
  widen_pending_ = false;
}

void DescriptorSink::make_room_for(std::size_t /*bytes*/) const noexcept {}

}  // namespace gaugelens::platform
