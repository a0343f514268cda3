#include "report/table_report.h"

#include "cli/debug_escape.h"
#include "report/report_buffer.h"

namespace gaugelens {

std::string render_table(std::span<const Sample> samples) {
  std::size_t estimate = TABLE_HEADER.size();
  for (const Sample& sample : samples) {
    estimate += sample.raw_value.size() + sample.name.size() + sample.labels.size() + 3;
  }
  // Escapes only lengthen a row, so this is usually the one allocation.
  std::string table = reserve_report_buffer(estimate + estimate / 8);
  table += TABLE_HEADER;
  for (const Sample& sample : samples) {
    table += sample.raw_value;
    table += '\t';
    table += sample.name;
    table += '\t';
    append_debug_escape(table, sample.labels);
    table += '\n';
  }
  return table;
}

}  // namespace gaugelens
