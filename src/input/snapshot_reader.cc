#include "input/snapshot_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "base/messages.h"
#include "platform/memory.h"

namespace gaugelens {
namespace {

Failure read_failure(std::string_view detail) {
  return Failure{message::fill(message::CANNOT_READ_INPUT, {detail})};
}

/// The read buffer: `held` bytes at its start are a line still waiting for
/// its line feed. Its pages are moved, not copied, when a long line makes it
/// grow, and each new room is made ready in one step.
class LineBuffer {
 public:
  /// Throws std::bad_alloc when the system has no memory to give.
  void reserve(std::size_t capacity) {
    if (capacity <= pages_.capacity()) {
      capacity_ = std::max(capacity_, capacity);
      return;
    }
    const std::size_t before = pages_.capacity();
    pages_.reserve(capacity);
    platform::prefault_for_writing({pages_.data() + before, pages_.capacity() - before});
    capacity_ = capacity;
  }

  [[nodiscard]] std::span<char> room() noexcept {
    return {pages_.data() + held_, capacity_ - held_};
  }
  /// The size asked for, which the whole pages beneath may exceed.
  [[nodiscard]] std::size_t capacity() const noexcept { return capacity_; }
  [[nodiscard]] std::size_t held() const noexcept { return held_; }
  [[nodiscard]] std::string_view view() const noexcept { return {pages_.data(), held_}; }

  /// Takes `count` bytes just read into the room.
  void add(std::size_t count) noexcept { held_ += count; }

  /// Moves the bytes after the first `count` to the front.
  void drop(std::size_t count) noexcept {
    std::memmove(pages_.data(), pages_.data() + count, held_ - count);
    held_ -= count;
  }

 private:
  platform::PageBuffer pages_;
  std::size_t capacity_ = 0;
  std::size_t held_ = 0;
};

/// Makes room for `capacity` bytes in all, or says the reading ran out of
/// memory. The parser, fed as the bytes arrive, reports its own.
[[nodiscard]] bool grow(LineBuffer& buffer, std::size_t capacity) {
  try {
    buffer.reserve(capacity);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

Result<void> read_snapshot_from(ByteSource& source, SnapshotConsumer& consumer, std::size_t limit,
                                std::size_t buffer_bytes) {
  // One byte past the limit is how an oversized input is told apart without
  // reading it to its end.
  const std::size_t cap = limit + 1;
  // What the buffer holds but for a long line: a small page is read whole
  // into a small buffer, which takes its full size once a read has filled it.
  std::size_t steady = std::min(FIRST_READ_BYTES, buffer_bytes);
  LineBuffer buffer;
  // How many of the bytes held are known to hold no line feed.
  std::size_t searched = 0;
  std::size_t total = 0;
  while (total < cap) {
    std::size_t wanted = std::max(buffer.capacity(), steady);
    // A line longer than the buffer: it grows, at most to the cap.
    if (buffer.held() == buffer.capacity()) wanted = std::max(wanted, 2 * buffer.capacity());
    wanted = std::min(wanted, cap);
    if (wanted > buffer.capacity() && !grow(buffer, wanted)) {
      return read_failure(message::OUT_OF_MEMORY);
    }
    const std::span<char> room = buffer.room().first(std::min(buffer.room().size(), cap - total));
    const Result<std::size_t> count = source.read(room);
    if (!count) return read_failure(count.error().message);
    if (count.value() == 0) break;
    total += count.value();
    buffer.add(count.value());
    // A small first read that the source filled: the input is larger than
    // a small page. The buffer takes its full size and is filled before any
    // line goes on, so that the parser's first piece, on which it chooses
    // how to look for the selected lines, is as large as ever.
    if (count.value() == room.size() && buffer.capacity() < buffer_bytes) {
      steady = buffer_bytes;
      continue;
    }
    // The whole lines go on while they are in the cache; the start of the
    // next line waits for the rest of it. Only the bytes not yet searched
    // can hold a line feed, and the last one is seldom far from their end.
    const std::string_view held = buffer.view();
    const std::size_t last_feed = held.substr(searched).rfind('\n');
    if (last_feed != std::string_view::npos) {
      consumer.consume(held.substr(0, searched + last_feed + 1), false);
      buffer.drop(searched + last_feed + 1);
    }
    searched = buffer.held();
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
    standard_input.widen_pipe_once_large();
    return read_snapshot_from(standard_input, consumer);
  }
  Result<platform::DescriptorSource> file = platform::DescriptorSource::open(*path);
  if (!file) return Failure{message::fill(message::CANNOT_OPEN_INPUT, {file.error().message})};
  return read_snapshot_from(file.value(), consumer);
}

}  // namespace gaugelens
