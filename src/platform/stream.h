#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"

namespace gaugelens {

/// Where snapshot bytes come from: standard input, an opened file, or a test
/// fake that reads short or fails on cue.
class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;
  virtual ~ByteSource() = default;

  /// Reads at most `buffer.size()` bytes into `buffer`: the count (0 at the
  /// end of the input), or why the read failed. Never fails with EINTR.
  virtual Result<std::size_t> read(std::span<char> buffer) = 0;

 protected:
  ByteSource(ByteSource&&) = default;
  ByteSource& operator=(ByteSource&&) = default;
};

/// Where output bytes go: standard output or error, or a test fake.
class ByteSink {
 public:
  ByteSink() = default;
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;
  virtual ~ByteSink() = default;

  /// Writes some leading part of `bytes`: the count accepted (possibly fewer
  /// than offered, 0 when nothing was), or why the write failed. Never fails
  /// with EINTR, and waits rather than fail when the sink is not ready.
  virtual Result<std::size_t> write(std::string_view bytes) = 0;

 protected:
  ByteSink(ByteSink&&) = default;
  ByteSink& operator=(ByteSink&&) = default;
};

namespace platform {

/// How much must be read through a pipe before it is widened. A widened
/// pipe keeps its size for the process at the other end, and its pages
/// count against the user's quota of pipe memory, which every pipe of that
/// user, in any program, draws on: a normal page, of a few hundred
/// kilobytes, gains nothing from it that is worth that. (Its report, of
/// tens of kilobytes, fits the pipe it goes to, which is then left alone.)
inline constexpr std::size_t LARGE_PIPE_TRANSFER = std::size_t{1} << 20;

/// Reads a file descriptor; closes it on destruction when it was opened here.
class DescriptorSource final : public ByteSource {
 public:
  /// Reads a descriptor the process was started with (standard input). If
  /// that descriptor is not open at all, the process start found nothing to
  /// put in its place (no descriptor left under the limit), and it reads as
  /// empty, as the /dev/null put there otherwise does.
  explicit DescriptorSource(int fd) noexcept : fd_(fd), owned_(false) {}
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;
  DescriptorSource(DescriptorSource&& other) noexcept;
  DescriptorSource& operator=(DescriptorSource&&) = delete;
  ~DescriptorSource() override;

  /// Opens `path` for reading only.
  [[nodiscard]] static Result<DescriptorSource> open(const std::string& path);

  /// A descriptor in non-blocking mode (the flag belongs to the open end of
  /// the pipe, shared by every process that holds it, so another may have
  /// set it) refuses reads while its pipe is empty; this waits until there
  /// is more to read instead of failing.
  Result<std::size_t> read(std::span<char> buffer) override;

  /// Once more than LARGE_PIPE_TRANSFER bytes have been read and more are
  /// already waiting in the pipe, so that the transfer is sure to go on,
  /// asks for a larger pipe buffer (1 MiB) when the descriptor is a pipe that
  /// holds less, so that the rest of a large snapshot arrives in fewer
  /// reads, each a switch between the writer and this process. A transfer
  /// that ends just past the mark leaves the pipe as it was. Changes nothing
  /// anywhere else, or where unsupported.
  void widen_pipe_once_large() noexcept { widen_pending_ = true; }

 private:
  DescriptorSource(int fd, bool owned) noexcept : fd_(fd), owned_(owned) {}

  /// The part of widen_pipe_once_large that each system does its own way:
  /// called before each read once the mark is passed, until it has asked.
  void widen_pipe_if_more_waiting() noexcept;

  int fd_;
  bool owned_;
  bool widen_pending_ = false;
  std::size_t bytes_read_ = 0;
};

/// Writes to a file descriptor the process already has.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) noexcept : fd_(fd) {}

  /// A descriptor in non-blocking mode (inherited so from a supervisor or
  /// a CI runner) refuses writes while its pipe is full; this waits until it
  /// can take more instead of failing.
  Result<std::size_t> write(std::string_view bytes) override;

  /// When the descriptor is a pipe that holds less than `bytes`, asks for
  /// one that holds them, at most 1 MiB, so that a report goes out in one
  /// write (a few above 1 MiB) instead of a switch to the reader for every
  /// pipeful it takes. Changes nothing anywhere else, or where unsupported.
  void make_room_for(std::size_t bytes) const noexcept;

 private:
  int fd_;
};

}  // namespace platform
}  // namespace gaugelens
