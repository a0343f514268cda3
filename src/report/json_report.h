#pragma once

#include <span>
#include <string>

#include "exposition/sample.h"
#include "exposition/sample_parser.h"
#include "text/output_text.h"

namespace gaugelens {

/// The JSON report, an object added as each sample is accepted: one
/// compact document, ending in a line feed.
class JsonBuilder final : public SampleSink {
 public:
  JsonBuilder();

  void accept(const Sample& sample) override;

  /// The document shows each value's number: the check works it out once.
  [[nodiscard]] bool wants_values() const override { return true; }

  /// The whole document.
  [[nodiscard]] OutputText finish() &&;

 private:
  OutputText text_;
  bool first_ = true;
};

/// The JSON report of `samples`.
[[nodiscard]] std::string render_json_report(std::span<const Sample> samples);

}  // namespace gaugelens
