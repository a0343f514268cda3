#pragma once

// The search for a few two-byte sequences across a whole snapshot: the one
// scan that reads every byte of the input after the encoding check, so it
// has a kernel per instruction set, picked once per process from what the
// processor offers. Every kernel gives the answer of the portable one.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gaugelens::scan {

/// The ways a `PairSearch` can run.
enum class PairKernel : std::uint8_t {
  portable,  ///< plain C++, a byte at a time
  sse2,      ///< 16 bytes at a time, the x86-64 baseline
  avx2,      ///< 32 bytes at a time, when the processor has AVX2
  neon,      ///< 16 bytes at a time on AArch64
};

/// A short name for messages and test names: "portable", "sse2", ...
[[nodiscard]] std::string_view kernel_name(PairKernel kernel) noexcept;

/// The kernels this build can run on this processor, portable first and the
/// fastest last. Without SIMD (another processor, or the portable build)
/// only the portable one.
[[nodiscard]] std::span<const PairKernel> available_pair_kernels() noexcept;

/// The kernel new searches use: the fastest available one unless
/// `use_pair_kernel` chose another.
[[nodiscard]] PairKernel chosen_pair_kernel() noexcept;

/// Makes new searches use `kernel`, which must be available; for tests that
/// run the same input through each kernel.
void use_pair_kernel(PairKernel kernel) noexcept;

/// Up to `MAX_PAIRS` distinct two-byte sequences, searched for at once.
class PairSearch {
 public:
  /// More pairs cost every block of the input more compares; a set that
  /// needs more is better served by other means.
  static constexpr std::size_t MAX_PAIRS = 4;

  /// An empty set, searched with `kernel`.
  explicit PairSearch(PairKernel kernel = chosen_pair_kernel()) noexcept;

  /// Adds the pair `first`, `second`; false when the set is already full.
  /// A pair added twice is kept once.
  bool add(unsigned char first, unsigned char second) noexcept;

  [[nodiscard]] std::size_t size() const noexcept { return count_; }

  /// The first place `q` in [`p`, `end` - 1) where a pair starts (both of its
  /// bytes lie before `end`), or `end`. Reads no byte outside [`p`, `end`).
  [[nodiscard]] const char* find(const char* p, const char* end) const noexcept {
    return find_(*this, p, end);
  }

  /// The pairs' bytes, one array per half; `size()` of each are in use.
  [[nodiscard]] const std::array<unsigned char, MAX_PAIRS>& firsts() const noexcept {
    return firsts_;
  }
  [[nodiscard]] const std::array<unsigned char, MAX_PAIRS>& seconds() const noexcept {
    return seconds_;
  }
  /// True when some pair starts with `byte`.
  [[nodiscard]] bool is_first(unsigned char byte) const noexcept { return is_first_[byte]; }

 private:
  using Find = const char* (*)(const PairSearch&, const char*, const char*) noexcept;

  Find find_;
  std::array<unsigned char, MAX_PAIRS> firsts_{};
  std::array<unsigned char, MAX_PAIRS> seconds_{};
  std::array<bool, 256> is_first_{};
  std::size_t count_ = 0;
};

}  // namespace gaugelens::scan
