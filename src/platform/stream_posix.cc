// The part of the descriptor streams that POSIX leaves to each system.
#include "platform/stream.h"

namespace gaugelens::platform {

// POSIX has no way to size a pipe: it keeps the size it was made with.
void DescriptorSource::widen_pipe() const noexcept {}

void DescriptorSink::make_room_for(std::size_t /*bytes*/) const noexcept {}

}  // namespace gaugelens::platform
