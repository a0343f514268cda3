#include "report/table_report.h"

#include "text/debug_escape.h"

namespace gaugelens {

void TableBuilder::accept(const Sample& sample) {
  row_.clear();
  row_ += sample.raw_value;
  row_ += '\t';
  row_ += sample.name;
  row_ += '\t';
  append_debug_escape(row_, sample.labels);
  row_ += '\n';
  text_.append(row_);
}

std::string render_table(std::span<const Sample> samples) {
  TableBuilder table;
  for (const Sample& sample : samples)
    table.accept(sample);
  return std::string(std::move(table).finish().view());
}

}  // namespace gaugelens
