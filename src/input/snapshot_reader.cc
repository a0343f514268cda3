#include "input/snapshot_reader.h"

#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/io_error.h"
#include "text/utf8.h"

namespace gaugelens {
namespace {

constexpr std::size_t MAX_SEQUENCE_LENGTH = 4;  // bytes of the longest UTF-8 sequence

// The buffer starts at this size when the source cannot tell its own, and
// doubles as the bytes arrive, so memory follows the input.
constexpr std::size_t FIRST_CAPACITY = std::size_t{64} << 10;

Failure read_failure(std::string_view detail) {
  std::string message = "cannot read UTF-8 input: ";
  message += detail;
  return Failure{std::move(message)};
}

/// The buffer size to start with: the whole input and the one byte past the
/// limit when the source knows its size, else a small start.
std::size_t first_capacity(std::optional<std::size_t> hint, std::size_t cap) {
  if (hint && *hint < cap) return *hint + 1;  // the extra byte sees the end at once
  return std::min(hint ? cap : FIRST_CAPACITY, cap);
}

}  // namespace

Result<SnapshotText> read_snapshot_from(ByteSource& source, std::size_t limit) {
  // One byte past the limit is how an oversized input is told apart without
  // reading it to its end.
  const std::size_t cap = limit + 1;
  platform::PageBuffer buffer;
  const std::optional<std::size_t> hint = source.size_hint();
  const std::size_t first = first_capacity(hint, cap);
  if (!buffer.reserve(first)) return read_failure(OUT_OF_MEMORY_TEXT);
  // When the source knows its size, the whole first buffer will be written:
  // its pages are made ready in one step rather than a fault per page.
  if (hint) platform::prefault_for_writing({buffer.data(), first});
  // The encoding is checked as the bytes arrive, while they are still in the
  // cache (and, from a pipe, while the writer produces the next ones). Each
  // check stops before a sequence cut short by the end of the read; the next
  // one resumes there.
  std::size_t size = 0;
  std::size_t checked = 0;
  bool ill_formed = false;
  while (size < cap) {
    if (size == buffer.capacity() && !buffer.reserve(std::min(2 * size, cap))) {
      return read_failure(OUT_OF_MEMORY_TEXT);
    }
    const std::size_t room = std::min(buffer.capacity(), cap) - size;
    const Result<std::size_t> count = source.read({buffer.data() + size, room});
    if (!count) return read_failure(count.error().message);
    if (count.value() == 0) break;
    size += count.value();
    if (!ill_formed) {
      checked += valid_utf8_prefix({buffer.data() + checked, size - checked});
      ill_formed = size - checked >= MAX_SEQUENCE_LENGTH;
    }
  }
  // Encoding is judged before size, on every byte gathered; what is left
  // unchecked at the end is a sequence cut short or an ill-formed one.
  if (ill_formed || checked != size) return read_failure(INVALID_UTF8_TEXT);
  if (size > limit) return Failure{std::string(TOO_LARGE_MESSAGE)};
  return SnapshotText(std::move(buffer), size);
}

Result<SnapshotText> read_snapshot(const std::optional<std::string>& path) {
  if (!path) {
    platform::DescriptorSource standard_input(STDIN_FILENO);
    standard_input.raise_pipe_capacity();
    return read_snapshot_from(standard_input);
  }
  Result<platform::DescriptorSource> file = platform::DescriptorSource::open(*path);
  if (!file) return Failure{"cannot open input: " + file.error().message};
  return read_snapshot_from(file.value());
}

}  // namespace gaugelens
