#include "selection/visit_plan.h"

#include <optional>

#include "selection/name_filters.h"

namespace gaugelens {
namespace {

// Twice the 8 KiB a choice counts, so that a new choice samples a stretch
// of the page, not the few lines a pipe had at hand; the waste of smaller
// pieces waits for a larger one.
constexpr std::size_t MIN_SAMPLE = std::size_t{16} << 10;
constexpr std::size_t WASTE = 4;  // visits per sample that call for a new choice
// Visits with no sample to show that are still no reason to choose again:
// a few label values or comments that hold a filter's pair.
constexpr std::size_t STRAY_VISITS = 16;
// New choices after the first: each costs a few hundred visits, and a page
// whose stretches keep changing would otherwise pay that at every piece.
constexpr int NEW_CHOICES = 8;

}  // namespace

// Most lines of a snapshot are not selected, and a line can be selected
// only if its name prefix holds one of a few fingerprints (pairs of bytes
// taken from the filters). So rather than visiting every line, the scan
// looks for the fingerprints in every block of bytes, in the same pass that
// checks the encoding and counts the lines, and visits only the lines they
// occur in. Where no small set of fingerprints covers the filters (a
// one-byte filter, say) every line is visited in turn. The fingerprints
// are chosen on the piece that takes the input past a small one (below),
// a sample of what the rest is likely to hold. That piece can be small or
// unlike the rest (a pipe hands over what it has; a page opens with process
// metrics), so where the pieces scanned with the fingerprints show far more
// visits than samples, they are chosen again on the last piece, a few
// times at most, and judged on it together with the pieces the earlier
// choices were made on (the planner keeps their counts). The waste is
// judged over all those pieces, not one: a page has stretches where the
// filters' pairs turn up in other names, and a choice made on one such
// stretch only suits that stretch; so does a choice on the last piece
// alone, which takes for rare a pair that only this stretch lacks. A visit
// wasted now and then costs less than choosing again: a choice counts the
// pairs of 8 KiB, as long as a few hundred visits take. Only a choice that
// visits several lines for each sample (a pair common in the page) is
// worth replacing.
VisitPlan::VisitPlan(std::span<const std::string> filters, std::size_t small_input)
    : selectable_(selectable_filters(filters)),
      small_input_(small_input),
      choices_left_(NEW_CHOICES) {
  // Said here rather than left to an empty set of fingerprints: the scan
  // is told to visit nothing, not asked to look for no pair.
  if (selectable_.empty()) visited_ = Visited::no_line;
}

VisitPlan::~VisitPlan() = default;

// A small input is visited line by line: choosing the fingerprints for the
// seven defaults costs about 150,000 instructions (building the planner,
// counting pairs, the search), as many as visiting some 430 lines that a
// scan for them would pass over. Measured on the standard 1 MiB snapshot's
// first bytes (callgrind, whole runs, AVX2 kernels), the defaults repay the
// choice from about 44 KB (at 40 KiB a run takes 26,000 instructions more
// with it, at 48 KiB 30,000 fewer), a single --match from about 23 KB (at
// 20 KiB 11,000 more, at 24 KiB 9,000 fewer). 32 KiB lies between: just
// above it the defaults lose at most 54,000 instructions (12 %), just below
// it one filter at most 35,000 (12 %); the 1.5 KB server-d.prom takes
// 121,754 instead of 252,646. The input is counted over the pieces, so that
// a pipe handing over a few KiB at a time gets fingerprints too.
void VisitPlan::prepare(std::string_view piece, bool last) {
  if (planner_ || visited_ == Visited::no_line) return;
  const std::size_t input = seen_ + piece.size();
  if (input < small_input_ || (last && piece.size() < small_input_)) {
    seen_ = input;
    return;
  }
  planner_.emplace(selectable_);
  choose(piece);
}

void VisitPlan::choose(std::string_view sample) {
  // With a filter to cover, a set the planner gives is never empty.
  const std::optional<scan::Fingerprints> chosen = planner_->choose(sample);
  visited_ = chosen ? Visited::fingerprinted : Visited::every_line;
  if (chosen) fingerprints_ = *chosen;
  ++choices_;
}

void VisitPlan::review(std::string_view piece, std::size_t visits, std::size_t samples) {
  if (visited_ != Visited::fingerprinted || choices_left_ == 0) return;
  visits_since_ += visits;
  samples_since_ += samples;
  if (piece.size() < MIN_SAMPLE || visits_since_ <= WASTE * samples_since_ + STRAY_VISITS) return;
  const scan::Fingerprints before = fingerprints_;
  choose(piece);
  visits_since_ = 0;
  samples_since_ = 0;
  --choices_left_;
  // A choice that changes nothing is the last.
  if (visited_ == Visited::fingerprinted && fingerprints_ == before) choices_left_ = 0;
}

}  // namespace gaugelens
