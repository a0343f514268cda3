#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace gaugelens {

/// The largest accepted snapshot, in bytes.
inline constexpr std::size_t MAX_SNAPSHOT_BYTES = std::size_t{1} << 24;

/// The outcome of one read call: bytes transferred (0 at end of input), or
/// the error number of a failure.
struct ReadResult {
  std::size_t count = 0;
  int error = 0;
};

/// Where snapshot bytes come from: standard input, an opened file, or a test
/// fake. The one polymorphic object of the program.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads at most `buffer.size()` bytes into `buffer`.
  virtual ReadResult read(std::span<char> buffer) = 0;
};

/// The snapshot bytes in one buffer, released with the object.
class SnapshotText {
 public:
  SnapshotText() = default;
  SnapshotText(SnapshotText&& other) noexcept;
  SnapshotText& operator=(SnapshotText&& other) noexcept;
  SnapshotText(const SnapshotText&) = delete;
  SnapshotText& operator=(const SnapshotText&) = delete;
  ~SnapshotText();

  [[nodiscard]] std::string_view view() const noexcept { return {data_, size_}; }

 private:
  friend class SnapshotBuffer;
  SnapshotText(char* data, std::size_t size, std::size_t mapped) noexcept
      : data_(data), size_(size), mapped_(mapped) {}

  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t mapped_ = 0;
};

/// A refused input; the message has no prefix and no line feed.
struct InputError {
  std::string message;
};

using SnapshotResult = std::variant<SnapshotText, InputError>;

/// Reads `source` to its end or until `limit` + 1 bytes have arrived, then
/// decides: read error, invalid UTF-8, too large, or the text.
[[nodiscard]] SnapshotResult read_snapshot_from(ByteSource& source,
                                                std::size_t limit = MAX_SNAPSHOT_BYTES);

/// Reads the file at `path`, or standard input when there is no path. The
/// file is closed before this returns; standard input stays open.
[[nodiscard]] SnapshotResult read_snapshot(const std::optional<std::string>& path);

}  // namespace gaugelens
