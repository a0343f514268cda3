#pragma once

#include <array>
#include <cstddef>

namespace gaugelens::scan {

/// Up to `Capacity` distinct two-byte sequences to look for, in the order
/// they were added: what a pair search reads. Which pairs to look for is
/// decided by the search's user.
template <std::size_t Capacity>
class BytePairs {
 public:
  static constexpr std::size_t MAX_PAIRS = Capacity;

  /// Adds the pair `first`, `second`; false when the set is already full.
  /// A pair added twice is kept once.
  bool add(unsigned char first, unsigned char second) noexcept {
    if (holds(first, second)) return true;
    if (count_ == MAX_PAIRS) return false;
    firsts_[count_] = first;
    seconds_[count_] = second;
    ++count_;
    is_first_[first] = true;
    return true;
  }

  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  [[nodiscard]] unsigned char first(std::size_t i) const noexcept { return firsts_[i]; }
  [[nodiscard]] unsigned char second(std::size_t i) const noexcept { return seconds_[i]; }

  /// True when some pair starts with `byte`.
  [[nodiscard]] bool starts_a_pair(unsigned char byte) const noexcept { return is_first_[byte]; }

  /// True when the pair `first`, `second` is in the set.
  [[nodiscard]] bool holds(unsigned char first, unsigned char second) const noexcept {
    for (std::size_t i = 0; i < count_; ++i) {
      if (firsts_[i] == first && seconds_[i] == second) return true;
    }
    return false;
  }

  /// The same pairs, added in the same order.
  friend bool operator==(const BytePairs&, const BytePairs&) = default;

 private:
  std::array<unsigned char, MAX_PAIRS> firsts_{};
  std::array<unsigned char, MAX_PAIRS> seconds_{};
  std::array<bool, 256> is_first_{};
  std::size_t count_ = 0;
};

}  // namespace gaugelens::scan
