#include "report/json_report.h"

#include <string_view>

#include "report/json_text.h"
#include "report/report_buffer.h"

namespace gaugelens {
namespace {

constexpr std::string_view DOCUMENT_OPENING =
    R"({"schema_version":1,"source_format":"prometheus","samples":[)";
constexpr std::string_view DOCUMENT_CLOSING = "]}\n";

}  // namespace

std::string render_json_report(std::span<const Sample> samples) {
  constexpr std::size_t KEYS_PER_SAMPLE = 48;  // the fixed text of one object
  // The number text is seldom longer than the token it comes from; this much
  // more covers it and a few escapes. A row that needs more grows the text.
  constexpr std::size_t ROW_SLACK = 24;
  std::size_t estimate = DOCUMENT_OPENING.size() + DOCUMENT_CLOSING.size();
  for (const Sample& sample : samples) {
    estimate += KEYS_PER_SAMPLE + sample.name.size() + sample.labels.size() +
                2 * sample.raw_value.size() + ROW_SLACK;
  }
  std::string document = reserve_report_buffer(estimate + estimate / 8);
  document += DOCUMENT_OPENING;
  bool first = true;
  for (const Sample& sample : samples) {
    if (!first) document += ',';
    first = false;
    document += R"({"name":)";
    append_json_quote(document, sample.name);
    document += R"(,"labels":)";
    append_json_quote(document, sample.labels);
    document += R"(,"value":)";
    append_json_value_text(document, sample.raw_value);
    document += R"(,"raw_value":)";
    append_json_quote(document, sample.raw_value);
    document += '}';
  }
  document += DOCUMENT_CLOSING;
  return document;
}

}  // namespace gaugelens
