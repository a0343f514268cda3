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

  /// `filters` must outlive the plan.
  explicit VisitPlan(std::span<const std::string> filters);
  VisitPlan(const VisitPlan&) = delete;
  VisitPlan& operator=(const VisitPlan&) = delete;
  ~VisitPlan();

  /// Before the scan of each piece, the first one included: the plan for
  /// that piece, chosen on it when none is yet.
  void prepare(std::string_view piece);

  /// After the scan of `piece`, whose `visits` made `samples` samples: what
  /// the fingerprints cost is added up, and they are chosen again on it
  /// when they visit several lines for each sample.
  void review(std::string_view piece, std::size_t visits, std::size_t samples);

  [[nodiscard]] Visited visited() const noexcept { return visited_; }

  /// The pairs the scan looks for while visited() is `fingerprinted`.
  [[nodiscard]] const scan::Fingerprints& fingerprints() const noexcept { return fingerprints_; }

  /// How often the fingerprints were chosen so far: once on the first
  /// piece, then again on each later piece that found them wasteful.
  [[nodiscard]] int choices() const noexcept { return choices_; }

 private:
  void choose(std::string_view sample);

  std::vector<std::string_view> selectable_;   // the filters a name prefix can hold
  std::optional<FingerprintPlanner> planner_;  // made for the first choice
  scan::Fingerprints fingerprints_;
  Visited visited_ = Visited::every_line;
  bool prepared_ = false;
  int choices_left_;
  int choices_ = 0;
  std::size_t visits_since_ = 0;   // lines visited since the last choice
  std::size_t samples_since_ = 0;  // and the samples they made
};

}  // namespace gaugelens
