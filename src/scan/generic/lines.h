#pragma once

// The fused line scan, written once over a target's 64-byte block
// operations and compiled in each target's file. Everything here is a
// template on the target, so each file gets its own copy, built with its
// own instruction set.
//
// A function is compiled for the instruction sets of the place where it is
// defined, and so is every instantiation of a template, wherever it is
// instantiated. A target's file includes every other header it needs
// before its region of wider instructions begins, so that nothing the rest
// of the program shares is compiled for the wider sets, and this one and
// scan/generic/block.h inside it: their templates are instantiated only on
// the target's own types, in an unnamed namespace of its file, so no copy
// of them is shared with another file. The bit helpers are the compiler's
// builtins, which take the instruction sets of the function they are in,
// rather than <bit>'s templates: defined before the region, those are
// compiled for the baseline wherever the optimiser does not inline them.
//
// A target T provides (scan/generic/block.h makes one from a vector
// vocabulary; target_portable.cc writes its own):
//   T::Block, the 64 bytes at p loaded by T::load(const char* p)
//   T::Splats T::splat(const Fingerprints&), the pairs prepared
//   std::uint64_t T::line_feeds(const Block&)         bit i: byte i is '\n'
//   bool T::ascii(const Block&)                        no byte >= 0x80
//   T::Counter, line feeds added up per byte lane: T::counter_zero(),
//       T::count_line_feeds(Counter, const Block&), T::counter_total(Counter),
//       and T::COUNTER_BLOCKS, the blocks a counter takes before a lane could
//       overflow
//   std::uint64_t T::pairs<N>(const Block& here, const Block& next,
//       const Splats&), for N of 1 to 4 and Fingerprints::MAX_PAIRS, with
//       `next` loaded at p + 1     bit i: a pair of a set of at most N pairs
//                                  starts at byte i
//   T::Utf8, made from the text, with
//       void check(const char* q, const char* real, std::size_t valid)
//       (q[-3] to q[63] may be read), void check_end(const char* q) for the
//       zeros after the text, and bool failed() const (scan/generic/utf8.h)

#include <cstdint>
#include <cstring>
#include <string_view>

#include "scan/lines.h"
#include "scan/simd.h"
#include "scan/targets.h"

namespace gaugelens::scan::generic {

template <class T>
class LineScanner {
 public:
  LineScanner(std::string_view text, const LineVisitor* visitor) noexcept
      : begin_(text.data()),
        end_(text.data() + text.size()),
        visitor_(visitor),
        resume_(text.data()),
        utf8_(text) {
    if (visitor_ == nullptr) {
      candidates_ = COUNT_ONLY;
    } else if (visitor_->fingerprints == nullptr) {
      candidates_ = EVERY_LINE;
    } else {
      candidates_ = static_cast<int>(visitor_->fingerprints->size());
      splats_ = T::splat(*visitor_->fingerprints);
    }
  }

  LineScan run() noexcept {
    const char* p = begin_;
    const auto size = static_cast<std::size_t>(end_ - p);
    if (size != 0) {
      // The first block is read from a copy with zeros before it (a look
      // back from the start sees ASCII, as at the start of any line), and
      // after it when the text is shorter than a block.
      alignas(64) char copy[3 * BLOCK] = {};
      const std::size_t valid = size < BLOCK ? size : BLOCK;
      std::memcpy(copy + BLOCK, p, size <= BLOCK ? size : BLOCK + 1);
      edge_block(copy + BLOCK, p, valid);
      p += valid;
    }
    // Whole blocks while the byte after the block, which the pair test
    // reads, lies in the text, a segment at a time.
    while (end_ - p > static_cast<std::ptrdiff_t>(BLOCK)) {
      const char* const stop =
          end_ - BLOCK - p > static_cast<std::ptrdiff_t>(SEGMENT) ? p + SEGMENT : end_ - BLOCK;
      const char* const start = p;
      std::size_t checked = 0;  // blocks of the segment that needed the check
      p = check_every_ ? segment<true>(p, stop, checked) : segment<false>(p, stop, checked);
      check_every_ = 4 * BLOCK * checked >= static_cast<std::size_t>(p - start);
    }
    if (p != end_) {
      // The last block, from a copy with zeros after it: nothing past the
      // end is read, and a sequence cut short by the end shows as one.
      alignas(64) char copy[3 * BLOCK] = {};
      const auto rest = static_cast<std::size_t>(end_ - p);
      std::memcpy(copy + BLOCK - 3, p - 3, rest + 3);
      edge_block(copy + BLOCK, p, rest);
    }
    if (size != 0) {
      // A sequence cut short by the end shows only at the byte after it:
      // one more block of zeros, looking back at the text's last bytes.
      alignas(64) char copy[2 * BLOCK] = {};
      const std::size_t back = size < 3 ? size : 3;
      std::memcpy(copy + BLOCK - back, end_ - back, back);
      utf8_.check_end(copy + BLOCK);
    }
    LineScan scan;
    scan.line_feeds = line_feeds_;
    scan.valid_utf8 = !utf8_.failed();
    scan.resume = resume_;
    scan.stopped = stopped_;
    return scan;
  }

 private:
  static constexpr std::size_t BLOCK = 64;
  static constexpr int COUNT_ONLY = 0;   // no visits: count and check only
  static constexpr int EVERY_LINE = -1;  // a visit per line feed
  // 1 to MAX_PAIRS: a visit per line that holds one of that many fingerprints.
  // A set of up to SMALL_SETS has a loop of its own; larger ones share one.
  static constexpr int SMALL_SETS = 4;

  /// The blocks of one segment, up to `stop`, by the loop for the visits
  /// wanted and for the way blocks are checked; `checked` gets the number
  /// that needed the UTF-8 check.
  template <bool CHECK_EVERY>
  const char* segment(const char* p, const char* stop, std::size_t& checked) noexcept {
    switch (candidates_) {
      case COUNT_ONLY:
        return blocks<COUNT_ONLY, CHECK_EVERY>(p, stop, checked);
      case EVERY_LINE:
        return blocks<EVERY_LINE, CHECK_EVERY>(p, stop, checked);
      default:
        return fingerprint_blocks<CHECK_EVERY, 1>(p, stop, checked);
    }
  }

  /// The loop for the number of fingerprints, from `N` up: one for each
  /// number up to SMALL_SETS, and one for every larger set, which costs
  /// the same however many it holds where the target looks pairs up, and
  /// otherwise compares as many as a set may hold.
  template <bool CHECK_EVERY, int N>
  const char* fingerprint_blocks(const char* p, const char* stop, std::size_t& checked) noexcept {
    if constexpr (N <= SMALL_SETS) {
      if (candidates_ != N) return fingerprint_blocks<CHECK_EVERY, N + 1>(p, stop, checked);
      return blocks<N, CHECK_EVERY>(p, stop, checked);
    } else {
      return blocks<static_cast<int>(Fingerprints::MAX_PAIRS), CHECK_EVERY>(p, stop, checked);
    }
  }

  /// Checks the block at `p` as UTF-8 where it needs it, or always, and
  /// counts the blocks that needed it. A block of ASCII after one that is
  /// not may hold the continuations a sequence at the end of that one still
  /// needs: it is checked too.
  template <bool CHECK_EVERY>
  static void check_utf8(typename T::Utf8& utf8, const typename T::Block& block, const char* p,
                         bool& after_non_ascii, std::size_t& checked) noexcept {
    const bool ascii = T::ascii(block);
    const bool needed = !ascii || after_non_ascii;
    if (CHECK_EVERY || needed) {
      utf8.check(p, p, BLOCK);
      checked += needed ? 1 : 0;
    }
    after_non_ascii = !ascii;
  }

  /// Whole blocks from `p` while they start before `stop`, every one
  /// wholly text, with the byte after it. The state lives in locals here,
  /// written back only around a visit. Line feeds are added up in the
  /// vector registers, a count per byte lane, and the lanes summed only
  /// before they could overflow and before a visit, which needs the number
  /// of the line. Gives where it stopped: the first block at or after
  /// `stop`, or the one after the block where the visitor asked to be
  /// called no more; adds to `blocks_checked` the blocks that needed the
  /// UTF-8 check.
  template <int CANDIDATES, bool CHECK_EVERY>
  const char* blocks(const char* p, const char* stop, std::size_t& blocks_checked) noexcept {
    std::uint64_t lines = line_feeds_;
    bool after_non_ascii = after_non_ascii_;
    // Copies the loop can keep in registers: the members' addresses escape
    // to the visitor, so the compiler would load them from memory anew.
    const typename T::Splats splats = splats_;
    typename T::Utf8 utf8 = utf8_;
    typename T::Counter counter = T::counter_zero();
    std::size_t pending = 0;  // blocks in `counter`
    std::size_t checked = 0;
    // Set only after a visit, the one thing that can end the loop early: a
    // local the loop tests, rather than the member, which the visitor may
    // have changed and which would be loaded anew for every block.
    bool stopped = false;
    for (; p < stop; p += BLOCK) {
      const typename T::Block block = T::load(p);
      check_utf8<CHECK_EVERY>(utf8, block, p, after_non_ascii, checked);
      if constexpr (CANDIDATES == EVERY_LINE) {
        const std::uint64_t line_feeds = T::line_feeds(block);
        if (line_feeds != 0 && p + BLOCK > resume_) [[unlikely]] {
          line_feeds_ = lines;
          visit(p, line_feeds, line_feeds);
          stopped = candidates_ == COUNT_ONLY;
        }
        lines += static_cast<std::uint64_t>(__builtin_popcountll(line_feeds));
      } else {
        if constexpr (CANDIDATES != COUNT_ONLY) {
          const std::uint64_t found = T::template pairs<static_cast<std::size_t>(CANDIDATES)>(
              block, T::load(p + 1), splats);
          if (found != 0 && p + BLOCK > resume_) [[unlikely]] {
            lines += T::counter_total(counter);
            counter = T::counter_zero();
            pending = 0;
            line_feeds_ = lines;
            visit(p, T::line_feeds(block), found);
            stopped = candidates_ == COUNT_ONLY;
          }
        }
        counter = T::count_line_feeds(counter, block);
        if (++pending == T::COUNTER_BLOCKS) {
          lines += T::counter_total(counter);
          counter = T::counter_zero();
          pending = 0;
        }
      }
      if (stopped) [[unlikely]] {
        p += BLOCK;
        break;
      }
    }
    line_feeds_ = lines + T::counter_total(counter);
    after_non_ascii_ = after_non_ascii;
    blocks_checked += checked;
    utf8_ = utf8;
    return p;
  }

  /// A block read from a copy: `q` is where its bytes are read (q[-3] to
  /// q[64] may be read), `real` where they lie in the text, `valid` how many
  /// are text.
  void edge_block(const char* q, const char* real, std::size_t valid) noexcept {
    const std::uint64_t keep = valid == BLOCK ? ~std::uint64_t{0} : (std::uint64_t{1} << valid) - 1;
    const typename T::Block block = T::load(q);
    const std::uint64_t line_feeds = T::line_feeds(block) & keep;
    const bool ascii = T::ascii(block);
    if (!ascii || after_non_ascii_) utf8_.check(q, real, valid);
    after_non_ascii_ = !ascii;
    std::uint64_t found = 0;
    switch (candidates_) {
      case COUNT_ONLY:
        break;
      case EVERY_LINE:
        found = line_feeds;
        break;
      default:
        found = T::template pairs<Fingerprints::MAX_PAIRS>(block, T::load(q + 1), splats_);
        break;
    }
    if ((found & keep) != 0 && real + valid > resume_) visit(real, line_feeds, found & keep);
    line_feeds_ += static_cast<std::uint64_t>(__builtin_popcountll(line_feeds));
  }

  /// Hands over the lines of the candidates of the block at `real`, whose
  /// line feeds are `line_feeds`, each line once; after a visit that asks
  /// for no more, none.
  void visit(const char* real, std::uint64_t line_feeds, std::uint64_t found) noexcept {
    for (; found != 0; found &= found - 1) {
      const int bit = __builtin_ctzll(found);
      if (real + bit < resume_) continue;  // in a line already visited
      const std::uint64_t before = line_feeds & ((std::uint64_t{1} << bit) - 1);
      const char* const line =
          before != 0 ? real + (BLOCK - static_cast<std::size_t>(__builtin_clzll(before)))
                      : line_start_before(real);
      const std::uint64_t index =
          line_feeds_ + static_cast<std::uint64_t>(__builtin_popcountll(before));
      const char* const next = visitor_->visit(visitor_->context, line, real + bit, index);
      if (next == nullptr) {
        candidates_ = COUNT_ONLY;
        stopped_ = true;
        return;
      }
      resume_ = next;
    }
  }

  /// The start of the line that runs into the block at `real`: after the
  /// last line feed before it, which is seldom far back, and never before
  /// `resume_`, the start of a line.
  const char* line_start_before(const char* real) const noexcept {
    if (real <= resume_) return resume_;
    const char* const feed = find_last(resume_, real, '\n');
    return feed != nullptr ? feed + 1 : resume_;
  }

  const char* begin_;
  const char* end_;
  const LineVisitor* visitor_;
  int candidates_ = COUNT_ONLY;
  bool stopped_ = false;
  bool after_non_ascii_ = false;
  // Where a quarter or more of the blocks need the UTF-8 check (text in a
  // script other than Latin), whether the next one does is a guess the
  // processor often gets wrong, and a wrong guess costs more than the check
  // itself. So the blocks go in segments, and after a segment where that
  // many needed the check, the next one checks every block, with no guess
  // to make; each way has a loop of its own, so neither pays for the other.
  // 8 KiB, some eighty sample lines: the choice, made once a segment, costs
  // nothing beside its blocks, and follows a page whose script changes
  // within a screenful of lines.
  static constexpr std::size_t SEGMENT = 128 * BLOCK;
  bool check_every_ = false;
  const char* resume_;  // where the next visited line may start: a line's start
  std::uint64_t line_feeds_ = 0;
  typename T::Splats splats_{};
  typename T::Utf8 utf8_;
};

template <class T>
LineScan scan_lines(std::string_view text, const LineVisitor* visitor) noexcept {
  return LineScanner<T>(text, visitor).run();
}

}  // namespace gaugelens::scan::generic
