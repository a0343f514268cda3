#pragma once

#include <span>
#include <string>

#include "exposition/sample.h"
#include "exposition/sample_parser.h"
#include "report/report_buffer.h"

namespace gaugelens {

/// The JSON report, an object added as each sample is accepted: one
/// compact document, ending in a line feed.
class JsonBuilder final : public SampleSink {
 public:
  JsonBuilder();

  void accept(const Sample& sample) override;

  /// The whole document.
  [[nodiscard]] ReportText finish() &&;

 private:
  ReportText text_;
  std::string object_;  // reused, so that objects cost no allocation
  bool first_ = true;
};

/// The JSON report of `samples`.
[[nodiscard]] std::string render_json_report(std::span<const Sample> samples);

}  // namespace gaugelens
