/*
 * Turns samples into tab-separated rows; render_table feeds a whole span, in order, through the
 * same builder that takes samples singly.
 */
#include "report/table_report.h"

#include "text/debug_escape.h"

namespace gaugelens {

void TableBuilder::accept(const Sample& sample) {
  text_.append(sample.raw_value);
  text_.push_back('\t');
  text_.append(sample.name);
  text_.push_back('\t');
  append_debug_escape(text_, sample.labels);
  text_.push_back('\n');
}

std::string render_table(std::span<const Sample> samples) {
  TableBuilder table;
  for (const Sample& sample : samples)
    table.accept(sample);
  // The string copies the bytes before the finished text, a temporary, is destroyed.
  return std::string(std::move(table).finish().view());
}

}  // namespace gaugelens
