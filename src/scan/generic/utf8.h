#pragma once

// The two UTF-8 checks of the 64-byte blocks: which blocks are checked is
// the line scan's choice (scan/generic/lines.h).
//
// By table lookups, a vector at a time: every error shows in the two bytes
// around some place, or as a missing continuation two or three bytes after
// a lead byte, so three 16-entry tables indexed by the high and low half of
// the previous byte and the high half of the current one flag every
// ill-formed pair at once, and two saturating subtractions the lead bytes
// that need a second or third continuation. The vocabulary V provides, on
// top of load and splat: table(const unsigned char (&)[16]) (the 16 bytes
// in every 16-byte lane), high_nibbles and low_nibbles (the halves as
// lookup takes them), lookup(table, nibbles), subtract_saturated, bit_or,
// and3(a, b, c) (a & b & c), high_bit_xor(a, b) ((a & 0x80) ^ b) and any
// (some byte not zero); and3 and high_bit_xor are one instruction each
// where the target has a three-input logic one.
//
// A sequence at a time, for targets without a table lookup instruction.

#include <cstddef>
#include <string_view>

#include "scan/targets.h"

namespace gaugelens::scan::generic {

namespace utf8_tables {

// What can go wrong between two bytes, one bit each; a pair of bytes is
// ill-formed when the three lookups agree on a bit.
inline constexpr unsigned char TOO_SHORT = 1 << 0;       // lead, then no continuation
inline constexpr unsigned char TOO_LONG = 1 << 1;        // ASCII, then a continuation
inline constexpr unsigned char OVERLONG_3 = 1 << 2;      // E0 80..9F
inline constexpr unsigned char TOO_LARGE = 1 << 3;       // F4 90..BF, F5..FF
inline constexpr unsigned char SURROGATE = 1 << 4;       // ED A0..BF
inline constexpr unsigned char OVERLONG_2 = 1 << 5;      // C0, C1
inline constexpr unsigned char TOO_LARGE_1000 = 1 << 6;  // F5..FF 80..8F
inline constexpr unsigned char OVERLONG_4 = 1 << 6;      // F0 80..8F
inline constexpr unsigned char TWO_CONTINUATIONS = 1 << 7;
// The errors that depend on the previous byte's high half only.
inline constexpr unsigned char CARRY = TOO_SHORT | TOO_LONG | TWO_CONTINUATIONS;

// Indexed by the previous byte's high half.
inline constexpr unsigned char PREVIOUS_HIGH[16] = {
    // 0x_: ASCII
    TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG, TOO_LONG,
    // 8_ to B_: continuation
    TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS, TWO_CONTINUATIONS,
    // C_: two-byte lead, C0 and C1 overlong
    TOO_SHORT | OVERLONG_2,
    // D_: two-byte lead
    TOO_SHORT,
    // E_: three-byte lead
    TOO_SHORT | OVERLONG_3 | SURROGATE,
    // F_: four-byte lead, or no lead at all
    TOO_SHORT | TOO_LARGE | TOO_LARGE_1000 | OVERLONG_4};

// Indexed by the previous byte's low half.
inline constexpr unsigned char PREVIOUS_LOW[16] = {
    CARRY | OVERLONG_3 | OVERLONG_2 | OVERLONG_4,    // _0
    CARRY | OVERLONG_2,                              // _1
    CARRY,                                           // _2
    CARRY,                                           // _3
    CARRY | TOO_LARGE,                               // _4
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _5
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _6
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _7
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _8
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _9
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _A
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _B
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _C
    CARRY | TOO_LARGE | TOO_LARGE_1000 | SURROGATE,  // _D
    CARRY | TOO_LARGE | TOO_LARGE_1000,              // _E
    CARRY | TOO_LARGE | TOO_LARGE_1000};             // _F

// Indexed by the current byte's high half.
inline constexpr unsigned char CURRENT_HIGH[16] = {
    // 0_ to 7_: ASCII
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT,
    // 8_
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | OVERLONG_3 | TOO_LARGE_1000 | OVERLONG_4,
    // 9_
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | OVERLONG_3 | TOO_LARGE,
    // A_, B_
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | SURROGATE | TOO_LARGE,
    TOO_LONG | OVERLONG_2 | TWO_CONTINUATIONS | SURROGATE | TOO_LARGE,
    // C_ to F_: a lead byte
    TOO_SHORT, TOO_SHORT, TOO_SHORT, TOO_SHORT};

}  // namespace utf8_tables

/// UTF-8 checked a sequence at a time, for targets without a table lookup
/// instruction. The line scan hands it the blocks that hold a byte outside
/// ASCII, the block after each, and every block of a stretch where many
/// hold one; the sequences are checked whole, so in those other blocks of
/// ASCII it only passes over the bytes. A template like the rest, so that
/// each target's file has its own copy.
template <class V>
class ScalarUtf8 {
 public:
  explicit ScalarUtf8(std::string_view text) noexcept
      : end_(reinterpret_cast<const unsigned char*>(text.data() + text.size())),
        checked_(reinterpret_cast<const unsigned char*>(text.data())) {}

  /// Checks the sequences that start in [`real`, `real` + `size`), each one
  /// whole: the last may end up to three bytes later.
  void check(const char* /*q*/, const char* real, std::size_t size) noexcept {
    const auto* const start = reinterpret_cast<const unsigned char*>(real);
    const auto* const stop = start + size;
    const unsigned char* p = checked_ > start ? checked_ : start;
    if (failed_ || p >= stop) return;
    // Four bytes from any place before `stop` fit in the window, so a stop
    // before `stop` is an ill-formed sequence, or one the text's end cuts.
    const unsigned char* const window_end = end_ - stop > 3 ? stop + 3 : end_;
    p += valid_utf8_prefix(p, window_end);
    failed_ = p < stop;
    checked_ = p;
  }

  /// Nothing to do: a sequence cut short by the end has already failed.
  void check_end(const char* /*q*/) noexcept {}

  [[nodiscard]] bool failed() const noexcept { return failed_; }

 private:
  const unsigned char* end_;
  const unsigned char* checked_;  // the end of the sequences checked so far
  bool failed_ = false;
};

template <class V>
class LookupUtf8 {
 public:
  using Vec = typename V::Vec;

  explicit LookupUtf8(std::string_view /*text*/) noexcept
      : previous_high_(V::table(utf8_tables::PREVIOUS_HIGH)),
        previous_low_(V::table(utf8_tables::PREVIOUS_LOW)),
        current_high_(V::table(utf8_tables::CURRENT_HIGH)),
        third_(V::splat(0xE0 - 0x80)),
        fourth_(V::splat(0xF0 - 0x80)),
        error_(V::splat(0)) {}

  /// Checks the 64 bytes at `q`, looking back at q[-3] to q[-1].
  void check(const char* q, const char* /*real*/, std::size_t /*valid*/) noexcept {
    for (std::size_t i = 0; i < 64; i += sizeof(Vec)) {
      const char* const p = q + i;
      const Vec current = V::load(p);
      const Vec previous = V::load(p - 1);
      const Vec pairs = V::and3(V::lookup(previous_high_, V::high_nibbles(previous)),
                                V::lookup(previous_low_, V::low_nibbles(previous)),
                                V::lookup(current_high_, V::high_nibbles(current)));
      // A byte two after a three- or four-byte lead, or three after a
      // four-byte lead, must be a continuation: the subtractions leave the
      // high bit set exactly there, and the tables flagged every
      // continuation after a continuation as TWO_CONTINUATIONS.
      const Vec must_continue = V::bit_or(V::subtract_saturated(V::load(p - 2), third_),
                                          V::subtract_saturated(V::load(p - 3), fourth_));
      error_ = V::bit_or(error_, V::high_bit_xor(must_continue, pairs));
    }
  }

  /// Checks the block of zeros at `q` after the text, whose last bytes lie
  /// at q[-3] to q[-1]: a sequence they leave open fails there.
  void check_end(const char* q) noexcept { check(q, nullptr, 0); }

  [[nodiscard]] bool failed() const noexcept { return V::any(error_); }

 private:
  Vec previous_high_;
  Vec previous_low_;
  Vec current_high_;
  Vec third_;
  Vec fourth_;
  Vec error_;
};

}  // namespace gaugelens::scan::generic
