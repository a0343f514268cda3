#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/stream.h"

namespace gaugelens {

/// The largest accepted snapshot, in bytes.
inline constexpr std::size_t MAX_SNAPSHOT_BYTES = std::size_t{1} << 24;

/// What the first read asks for: enough for a small page, whole, in as
/// little fresh memory as it needs.
inline constexpr std::size_t FIRST_READ_BYTES = std::size_t{16} << 10;

/// The size of the one buffer a snapshot is read through once the first read
/// has shown it larger than that. Small enough that the bytes of one read
/// are still in the processor's cache when they are scanned, large enough
/// that reads are few. Reads of 128 to 512 KiB from a widened pipe, fewer of
/// them, measured no faster (`cat F | gaugelens` on 16 MiB).
inline constexpr std::size_t READ_BUFFER_BYTES = std::size_t{64} << 10;

/// Takes a snapshot as it is read, and judges its encoding.
class SnapshotConsumer {
 public:
  SnapshotConsumer() = default;
  SnapshotConsumer(const SnapshotConsumer&) = delete;
  SnapshotConsumer& operator=(const SnapshotConsumer&) = delete;
  virtual ~SnapshotConsumer() = default;

  /// The next piece of the snapshot: it starts where the last one ended,
  /// and ends with a line feed unless it is the `last`. The bytes are gone
  /// once this returns.
  virtual void consume(std::string_view piece, bool last) = 0;

  /// True while every byte consumed so far is well-formed UTF-8.
  [[nodiscard]] virtual bool valid_utf8() const = 0;

 protected:
  SnapshotConsumer(SnapshotConsumer&&) = default;
  SnapshotConsumer& operator=(SnapshotConsumer&&) = default;
};

/// Reads `source` to its end, or until `limit` + 1 bytes have arrived,
/// handing `consumer` whole lines as they come, then decides: read error,
/// invalid UTF-8, too large, or success. The buffer starts at
/// FIRST_READ_BYTES (or `buffer_bytes`, if less), takes `buffer_bytes` once
/// a read has filled it (and is filled in turn before a line goes on), and
/// grows beyond only for a line longer than it.
[[nodiscard]] Result<void> read_snapshot_from(ByteSource& source, SnapshotConsumer& consumer,
                                              std::size_t limit = MAX_SNAPSHOT_BYTES,
                                              std::size_t buffer_bytes = READ_BUFFER_BYTES);

/// Reads the file at `path`, or standard input when there is no path, into
/// `consumer`. The file is closed before this returns; standard input stays
/// open.
[[nodiscard]] Result<void> read_snapshot(const std::optional<std::string>& path,
                                         SnapshotConsumer& consumer);

}  // namespace gaugelens
