#pragma once

#include <span>
#include <string>
#include <string_view>

#include "exposition/sample.h"
#include "exposition/sample_parser.h"
#include "text/output_text.h"

namespace gaugelens {

/// The two header lines of the table report.
inline constexpr std::string_view TABLE_HEADER =
    "KV/cache metric snapshot \u2014 raw producer units\nVALUE\tMETRIC\tLABELS\n";

/// The table report, a row added as each sample is accepted: the header,
/// then one "value\tname\tlabels\n" row per sample in order, the labels
/// passed through debug escaping so every row stays one line.
class TableBuilder final : public SampleSink {
 public:
  TableBuilder() { text_.append(TABLE_HEADER); }

  void accept(const Sample& sample) override;

  /// The whole report.
  [[nodiscard]] OutputText finish() && { return std::move(text_); }

 private:
  OutputText text_;
};

/// The table report of `samples`.
[[nodiscard]] std::string render_table(std::span<const Sample> samples);

}  // namespace gaugelens
