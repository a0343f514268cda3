#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "exposition/line_fault.h"
#include "exposition/sample.h"
#include "selection/visit_plan.h"

namespace gaugelens {

class NameFilters;

/// Receives the samples of a parse one at a time, as each line is accepted.
class SampleSink {
 public:
  SampleSink() = default;
  SampleSink(const SampleSink&) = delete;
  SampleSink& operator=(const SampleSink&) = delete;
  virtual ~SampleSink() = default;

  /// One sample; its fields are views into the parsed text. It is handed
  /// over while the scan of its piece is still judging whether the input is
  /// UTF-8, so its fields may hold bytes that are not: a sink must read
  /// nothing outside them whatever they hold. What it makes of such bytes is
  /// never shown, since a run whose input is not UTF-8 ends with that fault
  /// and no report.
  virtual void accept(const Sample& sample) = 0;

  /// Whether the samples should carry their numbers. Working a number out is
  /// most of a value's check; a sink that only shows the tokens does without.
  [[nodiscard]] virtual bool wants_values() const { return false; }
};

/// Parses a snapshot handed over in pieces as it is read, in one pass over
/// each piece while it is in the cache: lines whose name prefix contains
/// one of the filters are checked strictly and handed to the sink as
/// samples, in input order; every other line is passed over unchecked. The
/// same pass checks that the bytes are UTF-8 and counts the lines, so that
/// a fault reports its line's number however the input was cut. After the
/// first malformed selected line no more samples are made, but the rest of
/// the input is still checked as UTF-8: a reader decides between an
/// encoding fault and a line fault only at the end.
class SnapshotParser {
 public:
  /// `filters` and `sink` must outlive the parser. Below `small_input`
  /// bytes every line is visited (VisitPlan); tests give 0 to have the
  /// fingerprints chosen on small texts too.
  SnapshotParser(std::span<const std::string> filters, SampleSink& sink,
                 std::size_t small_input = VisitPlan::SMALL_INPUT);
  SnapshotParser(const SnapshotParser&) = delete;
  SnapshotParser& operator=(const SnapshotParser&) = delete;
  ~SnapshotParser();

  /// The next piece of the snapshot: it starts where the last one ended,
  /// and every line in it ends in a line feed, but for the last piece. Its
  /// samples are views into it: the sink must copy what it keeps.
  void consume(std::string_view piece, bool last);

  /// True while every byte consumed so far is well-formed UTF-8 (a piece
  /// that is not the last never ends inside a character).
  [[nodiscard]] bool valid_utf8() const noexcept { return valid_utf8_; }

  /// After the last piece: the number of samples, or the first fault as
  /// "line N: fault", or "out of memory" where the sink ran out of it.
  [[nodiscard]] Result<std::size_t> finish() const;

  /// How often the fingerprints were chosen so far (see VisitPlan). For
  /// tests, which must know that a new choice was made.
  [[nodiscard]] int fingerprint_choices() const noexcept;

 private:
  static const char* visit(void* context, const char* line, const char* candidate,
                           std::uint64_t line_index) noexcept;

  /// Why the visits ended before the input did, kept without allocating:
  /// the visitor is noexcept and may have run out of memory.
  struct Stop {
    std::uint64_t line_number;
    std::optional<LineFault> fault;  // none: the report could not grow
  };

  std::span<const std::string> filters_;
  SampleSink& sink_;
  std::size_t small_input_;
  bool wants_values_;  // asked of the sink once, not at every line
  // Made on the first piece: a run that fails before it (a file that does
  // not open) pays nothing for them.
  std::unique_ptr<NameFilters> name_filters_;
  std::unique_ptr<VisitPlan> plan_;
  std::uint64_t lines_before_ = 0;  // line feeds in the pieces before this one
  const char* piece_end_ = nullptr;
  std::size_t count_ = 0;
  std::size_t visits_ = 0;  // lines visited in the current piece
  std::optional<Stop> stop_;
  bool valid_utf8_ = true;
};

/// Walks the lines of `text` (valid UTF-8), the whole snapshot in one piece.
/// Gives the number of samples handed to `sink`, or the first fault.
[[nodiscard]] Result<std::size_t> parse_snapshot(std::string_view text,
                                                 std::span<const std::string> filters,
                                                 SampleSink& sink,
                                                 std::size_t small_input = VisitPlan::SMALL_INPUT);

/// The same, collecting the samples in a list.
[[nodiscard]] Result<std::vector<Sample>> parse_snapshot(
    std::string_view text, std::span<const std::string> filters,
    std::size_t small_input = VisitPlan::SMALL_INPUT);

}  // namespace gaugelens
