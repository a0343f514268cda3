#include "input/snapshot_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

#include "input/io_error.h"
#include "input/utf8.h"

namespace gaugelens {

SnapshotText::SnapshotText(SnapshotText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

SnapshotText& SnapshotText::operator=(SnapshotText&& other) noexcept {
  if (this != &other) {
    SnapshotText old(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

SnapshotText::~SnapshotText() {
  if (mapped_ != 0) munmap(data_, mapped_);
}

/// The read buffer: one anonymous mapping as large as the read cap, so the
/// bytes never move and nothing is copied on growth. Pages the input does not
/// reach are never touched and cost no memory.
///
/// Filling 16 MiB of 4 KiB pages takes 4096 page faults, which cost more than
/// everything else the program does; huge pages need eight. The kernel backs
/// a range with a huge page only where a whole 2 MiB-aligned block lies inside
/// an advised mapping, and mmap does not align, so the mapping is made one
/// huge page larger and the unaligned ends are unmapped again.
class SnapshotBuffer {
 public:
  explicit SnapshotBuffer(std::size_t capacity) noexcept {
    constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
    const std::size_t rounded = (capacity + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE;
    void* map = mmap(nullptr, rounded + HUGE_PAGE, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    char* const raw = static_cast<char*>(map);
    // mmap returns whole pages, so both pieces cut off are whole pages too.
    const std::size_t lead =
        (HUGE_PAGE - reinterpret_cast<std::uintptr_t>(raw) % HUGE_PAGE) % HUGE_PAGE;
    if (lead != 0) munmap(raw, lead);
    munmap(raw + lead + rounded, HUGE_PAGE - lead);
    madvise(raw + lead, rounded, MADV_HUGEPAGE);  // advice only: failure changes nothing
    data_ = raw + lead;
    mapped_ = rounded;
    capacity_ = capacity;
  }
  SnapshotBuffer(const SnapshotBuffer&) = delete;
  SnapshotBuffer& operator=(const SnapshotBuffer&) = delete;
  ~SnapshotBuffer() {
    if (mapped_ != 0) munmap(data_, mapped_);
  }

  [[nodiscard]] bool allocated() const noexcept { return mapped_ != 0; }
  [[nodiscard]] std::span<char> free_space() noexcept { return {data_ + size_, capacity_ - size_}; }
  void grow(std::size_t count) noexcept { size_ += count; }
  [[nodiscard]] std::string_view bytes() const noexcept { return {data_, size_}; }

  /// Hands the bytes over; the buffer is empty afterwards.
  SnapshotText release() noexcept {
    SnapshotText text(data_, size_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
    return text;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t mapped_ = 0;
};

namespace {

constexpr std::size_t MAX_SEQUENCE_LENGTH = 4;  // bytes of the longest UTF-8 sequence

InputError read_failure(std::string_view detail) {
  std::string message = "cannot read UTF-8 input: ";
  message += detail;
  return InputError{std::move(message)};
}

/// Reads a descriptor; closes it on destruction when it was opened here.
class DescriptorSource final : public ByteSource {
 public:
  DescriptorSource(int fd, bool owned) noexcept : fd_(fd), owned_(owned) {}
  DescriptorSource(const DescriptorSource&) = delete;
  DescriptorSource& operator=(const DescriptorSource&) = delete;
  ~DescriptorSource() override {
    if (owned_) close(fd_);
  }

  ReadResult read(std::span<char> buffer) override {
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n < 0) return {0, errno};
    return {static_cast<std::size_t>(n), 0};
  }

 private:
  int fd_;
  bool owned_;
};

/// A pipe holds 64 KiB by default, so a large snapshot arrives in hundreds of
/// small reads, each a switch between the writer and this process. A larger
/// pipe lets both run longer at a time. On anything but a pipe, or past the
/// system's limit, the call fails and nothing changes.
void raise_pipe_capacity(int fd) noexcept {
  constexpr int PIPE_CAPACITY = 1 << 20;  // the largest an unprivileged process may ask for
  (void)fcntl(fd, F_SETPIPE_SZ, PIPE_CAPACITY);
}

}  // namespace

SnapshotResult read_snapshot_from(ByteSource& source, std::size_t limit) {
  // One byte past the limit is how an oversized input is told apart without
  // reading it to its end.
  SnapshotBuffer buffer(limit + 1);
  if (!buffer.allocated()) return read_failure(OUT_OF_MEMORY_TEXT);
  // The encoding is checked as the bytes arrive, while they are still in the
  // cache (and, from a pipe, while the writer produces the next ones). Each
  // check stops before a sequence cut short by the end of the read; the next
  // one resumes there.
  std::size_t checked = 0;
  bool ill_formed = false;
  for (;;) {
    const std::span<char> space = buffer.free_space();
    if (space.empty()) break;
    const ReadResult result = source.read(space);
    if (result.error == EINTR) continue;
    if (result.error != 0) return read_failure(io_error_text(result.error));
    if (result.count == 0) break;
    buffer.grow(result.count);
    if (!ill_formed) {
      const std::string_view unchecked = buffer.bytes().substr(checked);
      checked += valid_utf8_prefix(unchecked);
      ill_formed = buffer.bytes().size() - checked >= MAX_SEQUENCE_LENGTH;
    }
  }
  // Encoding is judged before size, on every byte gathered; what is left
  // unchecked at the end is a sequence cut short or an ill-formed one.
  if (ill_formed || checked != buffer.bytes().size()) return read_failure(INVALID_UTF8_TEXT);
  if (buffer.bytes().size() > limit) {
    return InputError{"snapshot exceeds the 16 MiB limit"};
  }
  return buffer.release();
}

SnapshotResult read_snapshot(const std::optional<std::string>& path) {
  if (!path) {
    raise_pipe_capacity(STDIN_FILENO);
    DescriptorSource standard_input(STDIN_FILENO, false);
    return read_snapshot_from(standard_input);
  }
  int fd;
  do {
    fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return InputError{"cannot open input: " + io_error_text(errno)};
  DescriptorSource file(fd, true);
  return read_snapshot_from(file);
}

}  // namespace gaugelens
