// The portable kernels: plain C++, a byte at a time where it is simplest.
// They are the reference the vector kernels must agree with, and what runs
// where no vector kernel is built.

#include <array>
#include <cstdint>
#include <cstring>

#include "scan/generic/lines.h"
#include "scan/generic/utf8.h"
#include "scan/targets.h"

namespace gaugelens::scan {
namespace {

struct Portable {
  struct Splats {
    Fingerprints pairs;
    std::array<bool, 256> is_first{};
  };

  static Splats splat(const Fingerprints& pairs) noexcept {
    Splats splats;
    splats.pairs = pairs;
    for (std::size_t i = 0; i < pairs.size(); ++i)
      splats.is_first[pairs.first(i)] = true;
    return splats;
  }

  /// The bytes are read where they lie.
  struct Block {
    const char* p;
  };

  static Block load(const char* p) noexcept { return {p}; }

  static std::uint64_t line_feeds(const Block& block) noexcept {
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64; ++i)
      bits |= std::uint64_t{block.p[i] == '\n'} << i;
    return bits;
  }

  static bool ascii(const Block& block) noexcept {
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < 64; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, block.p + i, sizeof word);
      any |= word;
    }
    return (any & 0x8080808080808080U) == 0;
  }

  using Counter = std::uint64_t;
  static constexpr std::size_t COUNTER_BLOCKS = SIZE_MAX;
  static Counter counter_zero() noexcept { return 0; }
  static Counter count_line_feeds(Counter counter, const Block& block) noexcept {
    return counter + static_cast<Counter>(__builtin_popcountll(line_feeds(block)));
  }
  static std::uint64_t counter_total(Counter counter) noexcept { return counter; }

  /// Every pair of the set, whatever N: the set's own size says how many.
  template <std::size_t N>
  static std::uint64_t pairs(const Block& here, const Block& /*next*/,
                             const Splats& splats) noexcept {
    const char* const p = here.p;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      const auto first = static_cast<unsigned char>(p[i]);
      if (!splats.is_first[first]) continue;
      const auto second = static_cast<unsigned char>(p[i + 1]);
      for (std::size_t k = 0; k < splats.pairs.size(); ++k) {
        if (splats.pairs.first(k) == first && splats.pairs.second(k) == second) {
          bits |= std::uint64_t{1} << i;
          break;
        }
      }
    }
    return bits;
  }

  using Utf8 = generic::ScalarUtf8<Portable>;
};

constexpr KernelTable PORTABLE{Kernel::portable, generic::scan_lines<Portable>};

}  // namespace

const KernelTable* kernels_for_portable() noexcept {
  return &PORTABLE;
}

}  // namespace gaugelens::scan
