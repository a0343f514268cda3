#include "input/snapshot_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/messages.h"

namespace gaugelens {
namespace {

Failure read_failure(std::string_view detail) {
  return Failure{message::fill(message::CANNOT_READ_INPUT, {detail})};
}

/// The read buffer: `held` bytes at its start are a line still waiting for
/// its line feed.
class LineBuffer {
 public:
  [[nodiscard]] bool reserve(std::size_t capacity) noexcept {
    if (capacity <= capacity_) return true;
    // Not value-initialised: every byte is written by a read before use.
    std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
    if (grown == nullptr) return false;
    if (held_ != 0) std::memcpy(grown.get(), bytes_.get(), held_);
    bytes_ = std::move(grown);
    capacity_ = capacity;
    return true;
  }

  [[nodiscard]] std::span<char> room() noexcept {
    return {bytes_.get() + held_, capacity_ - held_};
  }
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t held() const noexcept { return held_; }
  [[nodiscard]] std::string_view view() const noexcept { return {bytes_.get(), held_}; }

  /// Takes `count` bytes just read into the room.
  void add(std::size_t count) noexcept { held_ += count; }

  /// Moves the bytes after the first `count` to the front.
  void drop(std::size_t count) noexcept {
    std::memmove(bytes_.get(), bytes_.get() + count, held_ - count);
    held_ -= count;
  }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
};

}  // namespace

Result<void> read_snapshot_from(ByteSource& source, SnapshotConsumer& consumer, std::size_t limit,
                                std::size_t buffer_bytes) {
  // One byte past the limit is how an oversized input is told apart without
  // reading it to its end.
  const std::size_t cap = limit + 1;
  LineBuffer buffer;
  if (!buffer.reserve(std::min(buffer_bytes, cap))) return read_failure(message::OUT_OF_MEMORY);
  std::size_t total = 0;
  while (total < cap) {
    // A line longer than the buffer: it grows, at most to the cap.
    if (buffer.held() == buffer.capacity() &&
        !buffer.reserve(std::min(2 * buffer.capacity(), cap))) {
      return read_failure(message::OUT_OF_MEMORY);
    }
    const std::span<char> room = buffer.room().first(std::min(buffer.room().size(), cap - total));
    const Result<std::size_t> count = source.read(room);
    if (!count) return read_failure(count.error().message);
    if (count.value() == 0) break;
    total += count.value();
    buffer.add(count.value());
    // The whole lines go on while they are in the cache; the start of the
    // next line waits for the rest of it. Only the new bytes can hold a
    // line feed, and the last one is seldom far from their end.
    const std::string_view held = buffer.view();
    const std::size_t fresh = held.size() - count.value();
    const std::size_t last_feed = held.substr(fresh).rfind('\n');
    if (last_feed != std::string_view::npos) {
      consumer.consume(held.substr(0, fresh + last_feed + 1), false);
      buffer.drop(fresh + last_feed + 1);
    }
  }
  consumer.consume(buffer.view(), true);
  // Encoding is judged before size, on every byte gathered.
  if (!consumer.valid_utf8()) return read_failure(message::INVALID_UTF8);
  if (total > limit) return Failure{std::string(message::SNAPSHOT_TOO_LARGE)};
  return {};
}

Result<void> read_snapshot(const std::optional<std::string>& path, SnapshotConsumer& consumer) {
  if (!path) {
    platform::DescriptorSource standard_input(STDIN_FILENO);
    standard_input.raise_pipe_capacity();
    return read_snapshot_from(standard_input, consumer);
  }
  Result<platform::DescriptorSource> file = platform::DescriptorSource::open(*path);
  if (!file) return Failure{message::fill(message::CANNOT_OPEN_INPUT, {file.error().message})};
  return read_snapshot_from(file.value(), consumer);
}

}  // namespace gaugelens
