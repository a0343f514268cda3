#pragma once

// The 64-byte block of the fused line scan (scan/generic/lines.h) and every
// algorithm on it, written once over a target's vector vocabulary and
// compiled in each target's file with its own instruction set.
//
// A vocabulary V (scan/vectors_sse2.h, vectors_neon.h, and one in each of
// target_avx2.cc and target_avx512.cc) provides:
//   V::Vec, a vector of 16, 32 or 64 bytes, and V::Mask, a compare's
//       outcome: a Vec with all ones in each byte where it holds, or a mask
//       register;
//   load(const char*), splat(unsigned char), equal(Vec, Vec) -> Mask,
//       high_bits(Vec) -> Mask (where a byte's high bit is set), bit_and and
//       bit_or on Masks, bit_or on Vecs, and bit_and on Vecs where the
//       fingerprints are looked up by the algorithm here;
//   bits(Mask), one bit per byte from the lowest (V::BITS bits where that
//       is stated), and, where BITS is stated or a target gathers 64 bytes
//       faster, bits(const Mask (&)[64 / width]) with one bit per byte of
//       them all;
//   sum(Vec), the byte lanes added up, and count(Vec counter, Mask), one
//       more in each lane where the mask holds, or subtract (wrapping)
//       where a Mask is a Vec;
//   for the UTF-8 check by table lookups, what scan/generic/utf8.h lists,
//       which looks up sets of more than four fingerprints too; without a
//       table lookup, UTF-8 is checked a sequence at a time and every
//       fingerprint compared.
// The baseline's vocabulary serves the short scans too (scan/block16.h),
// with store(char*, Vec), less(Vec, Vec) (unsigned) and bit_not besides.
// A target may put its own version of one algorithm in place of the one
// here, by a class derived from VectorBlocks<V> (target_avx512.cc does).

#include <cstddef>
#include <cstdint>

#include "scan/generic/utf8.h"
#include "scan/lines.h"

namespace gaugelens::scan::generic {

/// The UTF-8 check by table lookups where the vocabulary has them.
template <class V>
struct Utf8Check {
  using Type = ScalarUtf8<V>;
};
template <class V>
requires requires(typename V::Vec v) {
  V::lookup(v, v);
}
struct Utf8Check<V> {
  using Type = LookupUtf8<V>;
};

template <class V>
struct VectorBlocks {
  using Vec = typename V::Vec;
  using Mask = typename V::Mask;
  static constexpr std::size_t WIDTH = sizeof(Vec);
  static constexpr std::size_t VECTORS = 64 / WIDTH;

  struct Block {
    Vec v[VECTORS];
  };

  static Block load(const char* p) noexcept {
    Block block;
    for (std::size_t i = 0; i < VECTORS; ++i)
      block.v[i] = V::load(p + i * WIDTH);
    return block;
  }

  /// One bit per byte of the block's compares, from the lowest.
  static std::uint64_t bits(const Mask (&m)[VECTORS]) noexcept {
    if constexpr (requires { V::bits(m); }) {
      return V::bits(m);
    } else {
      static_assert(
          !requires { V::BITS; }, "several bits a byte: the target gathers them");
      std::uint64_t all = 0;
      for (std::size_t i = 0; i < VECTORS; ++i)
        all |= V::bits(m[i]) << (i * WIDTH);
      return all;
    }
  }

  /// Bit i: byte i is `byte`.
  static std::uint64_t equal_bits(const Block& b, unsigned char byte) noexcept {
    const Vec wanted = V::splat(byte);
    Mask m[VECTORS];
    for (std::size_t i = 0; i < VECTORS; ++i)
      m[i] = V::equal(b.v[i], wanted);
    return bits(m);
  }

  static std::uint64_t line_feeds(const Block& b) noexcept { return equal_bits(b, '\n'); }

  /// No byte of the block is 0x80 or above.
  static bool ascii(const Block& b) noexcept {
    Vec all = b.v[0];
    for (std::size_t i = 1; i < VECTORS; ++i)
      all = V::bit_or(all, b.v[i]);
    return V::bits(V::high_bits(all)) == 0;
  }

  // Line feeds added up per byte lane: a lane gains at most one for each
  // vector of a block, so 255 / VECTORS blocks fill none of them past 255.
  using Counter = Vec;
  static constexpr std::size_t COUNTER_BLOCKS = 255 / VECTORS;
  static Counter counter_zero() noexcept { return V::splat(0); }
  static Counter count_line_feeds(Counter counter, const Block& b) noexcept {
    const Vec feed = V::splat('\n');
    for (std::size_t i = 0; i < VECTORS; ++i) {
      const Mask feeds = V::equal(b.v[i], feed);
      if constexpr (requires { V::count(counter, feeds); }) {
        counter = V::count(counter, feeds);
      } else {
        counter = V::subtract(counter, feeds);  // all ones: minus -1
      }
    }
    return counter;
  }
  static std::uint64_t counter_total(Counter counter) noexcept { return V::sum(counter); }

  // Up to DIRECT_PAIRS pairs are compared one by one, two compares and two
  // logic operations a pair for each vector. More pairs than that are
  // looked up where the vocabulary has table lookups, as many as a byte has
  // bits, at one price however many: each pair owns a bit, and four tables
  // indexed by the high and low halves of a byte and of the byte after it
  // give the pairs that half allows. A pair starts at a byte where its bit
  // survives all four, since two halves together are the byte itself.
  // Measured with five to eight pairs over the 1 MiB standard snapshot held
  // in the caches (bench scan_pairs, AVX-512 EPYC): 56 to 59 us a pass
  // looked up against 87 to 91 compared with AVX2, 28 to 30 against 41 to
  // 45 with AVX-512; four compared take 49 to 54 and 30 to 32.
  static constexpr bool LOOKUP = requires(Vec v) { V::lookup(v, v); };
  static constexpr std::size_t DIRECT_PAIRS = LOOKUP ? 4 : Fingerprints::MAX_PAIRS;
  static_assert(!LOOKUP || Fingerprints::MAX_PAIRS <= 8, "a bit of a byte for each pair");

  // Always MAX_PAIRS pairs to compare: a set of fewer repeats its first
  // pair, which finds nothing more and spares a branch per pair.
  struct Splats {
    Vec first[Fingerprints::MAX_PAIRS];
    Vec second[Fingerprints::MAX_PAIRS];
    Vec first_low, first_high, second_low, second_high;  // the tables of a lookup
  };

  static Splats splat(const Fingerprints& pairs) noexcept {
    Splats splats{};
    for (std::size_t i = 0; i < Fingerprints::MAX_PAIRS; ++i) {
      const std::size_t k = i < pairs.size() ? i : 0;
      splats.first[i] = V::splat(pairs.first(k));
      splats.second[i] = V::splat(pairs.second(k));
    }
    if constexpr (LOOKUP) {
      unsigned char tables[4][16] = {};
      for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto bit = static_cast<unsigned char>(1U << k);
        tables[0][pairs.first(k) & 0x0FU] |= bit;
        tables[1][pairs.first(k) >> 4U] |= bit;
        tables[2][pairs.second(k) & 0x0FU] |= bit;
        tables[3][pairs.second(k) >> 4U] |= bit;
      }
      splats.first_low = V::table(tables[0]);
      splats.first_high = V::table(tables[1]);
      splats.second_low = V::table(tables[2]);
      splats.second_high = V::table(tables[3]);
    }
    return splats;
  }

  /// Bit i: one of the first N pairs starts at byte i of `here`, whose
  /// bytes after are `next`.
  template <std::size_t N>
  static std::uint64_t pairs(const Block& here, const Block& next, const Splats& s) noexcept {
    if constexpr (N > DIRECT_PAIRS) {
      return looked_up_pairs(here, next, s);
    } else {
      Mask m[VECTORS];
      for (std::size_t v = 0; v < VECTORS; ++v) {
        m[v] = V::bit_and(V::equal(here.v[v], s.first[0]), V::equal(next.v[v], s.second[0]));
        for (std::size_t i = 1; i < N; ++i) {
          m[v] = V::bit_or(
              m[v], V::bit_and(V::equal(here.v[v], s.first[i]), V::equal(next.v[v], s.second[i])));
        }
      }
      return bits(m);
    }
  }

  /// Bit i: one of the set's pairs starts at byte i, by the tables.
  static std::uint64_t looked_up_pairs(const Block& here, const Block& next,
                                       const Splats& s) noexcept {
    const Vec zero = V::splat(0);
    Mask none[VECTORS];  // where no pair survives
    for (std::size_t v = 0; v < VECTORS; ++v) {
      const Vec survivors = V::bit_and(V::and3(V::lookup(s.first_low, V::low_nibbles(here.v[v])),
                                               V::lookup(s.first_high, V::high_nibbles(here.v[v])),
                                               V::lookup(s.second_low, V::low_nibbles(next.v[v]))),
                                       V::lookup(s.second_high, V::high_nibbles(next.v[v])));
      none[v] = V::equal(survivors, zero);
    }
    return ~bits(none);
  }

  using Utf8 = typename Utf8Check<V>::Type;
};

}  // namespace gaugelens::scan::generic
