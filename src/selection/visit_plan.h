#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/lines.h"
#include "selection/fingerprints.h"

namespace gaugelens {

/// Which lines of a snapshot the scan visits, piece by piece as the
/// snapshot is read: none, when no filter can be in a name prefix; the
/// lines holding one of a few fingerprints, pairs of bytes every filter
/// holds one of; or every line, where no such set pays. Judged anew as the
/// pieces show what the fingerprints cost.
class VisitPlan {
 public:
  enum class Visited {
    no_line,       ///< no line can be selected
    every_line,    ///< each line that ends in a line feed, and the last line
    fingerprinted  ///< the lines that hold one of fingerprints()
  };

  /// The input below which every line is visited and no fingerprints are
  /// chosen: choosing them would cost more than it saves (visit_plan.cc).
  static constexpr std::size_t SMALL_INPUT = std::size_t{32} << 10;

  /// `filters` must outlive the plan. `small_input` is SMALL_INPUT but in
  /// tests, which choose fingerprints on small texts with 0.
  explicit VisitPlan(std::span<const std::string> filters, std::size_t small_input = SMALL_INPUT);
  VisitPlan(const VisitPlan&) = delete;
  VisitPlan& operator=(const VisitPlan&) = delete;
  ~VisitPlan();

  /// Before the scan of each piece, the first one included: the plan for
  /// that piece. The fingerprints are chosen on the piece that brings the
  /// input to `small_input`, unless it is the `last` piece and holds less
  /// (the few lines it has left cannot repay them).
  void prepare(std::string_view piece, bool last);

  /// After the scan of `piece`, whose `visits` made `samples` samples: what
  /// the fingerprints cost is added up, and they are chosen again on it
  /// when they visit several lines for each sample.
  void review(std::string_view piece, std::size_t visits, std::size_t samples);

  [[nodiscard]] Visited visited() const noexcept { return visited_; }

  /// The pairs the scan looks for while visited() is `fingerprinted`.
  [[nodiscard]] const scan::Fingerprints& fingerprints() const noexcept { return fingerprints_; }

  /// How often the fingerprints were chosen so far: once when the input
  /// grew past a small one, then again on each later piece that found them
  /// wasteful.
  [[nodiscard]] int choices() const noexcept { return choices_; }

 private:
  void choose(std::string_view sample);

  std::vector<std::string_view> selectable_;   // the filters a name prefix can hold
  std::optional<FingerprintPlanner> planner_;  // made at the first choice, kept for the later ones
  scan::Fingerprints fingerprints_;
  Visited visited_ = Visited::every_line;
  std::size_t small_input_;
  std::size_t seen_ = 0;  // bytes before the piece the fingerprints were chosen on
  int choices_left_;
  int choices_ = 0;
  std::size_t visits_since_ = 0;   // lines visited since the last choice
  std::size_t samples_since_ = 0;  // and the samples they made
};

}  // namespace gaugelens
