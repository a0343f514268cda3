#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/memory.h"
#include "platform/stream.h"

namespace gaugelens {

/// The largest accepted snapshot, in bytes.
inline constexpr std::size_t MAX_SNAPSHOT_BYTES = std::size_t{1} << 24;

/// Why a snapshot past the limit is refused. Tests read with smaller limits
/// to keep their inputs small; the message names the program's own limit,
/// the only one a user can meet.
inline constexpr std::string_view TOO_LARGE_MESSAGE = "snapshot exceeds the 16 MiB limit";

/// The snapshot bytes in one buffer, released with the object.
class SnapshotText {
 public:
  SnapshotText() = default;
  SnapshotText(platform::PageBuffer buffer, std::size_t size) noexcept
      : buffer_(std::move(buffer)), size_(size) {}

  [[nodiscard]] std::string_view view() const noexcept { return {buffer_.data(), size_}; }

 private:
  platform::PageBuffer buffer_;
  std::size_t size_ = 0;
};

/// Reads `source` to its end or until `limit` + 1 bytes have arrived, then
/// decides: read error, invalid UTF-8, too large, or the text.
[[nodiscard]] Result<SnapshotText> read_snapshot_from(ByteSource& source,
                                                      std::size_t limit = MAX_SNAPSHOT_BYTES);

/// Reads the file at `path`, or standard input when there is no path. The
/// file is closed before this returns; standard input stays open.
[[nodiscard]] Result<SnapshotText> read_snapshot(const std::optional<std::string>& path);

}  // namespace gaugelens
