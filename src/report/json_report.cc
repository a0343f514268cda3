/*
 * Builds the JSON text front to back in one buffer: the constructor opens the array, each accept
 * appends one object, and finish closes the array and gives the buffer away, so it must come last.
 */
#include "report/json_report.h"

#include <string_view>

#include "report/json_text.h"
#include "text/json_quote.h"

namespace gaugelens {
namespace {

constexpr std::string_view DOCUMENT_OPENING =
    R"({"schema_version":1,"source_format":"prometheus","samples":[)";
constexpr std::string_view DOCUMENT_CLOSING = "]}\n";

}  // namespace

JsonBuilder::JsonBuilder() {
  text_.append(DOCUMENT_OPENING);
}

void JsonBuilder::accept(const Sample& sample) {
  // The comma leads each object but the first, so a report without samples still closes as an
  // empty array.
  text_.append(first_ ? std::string_view(R"({"name":)") : std::string_view(R"(,{"name":)"));
  first_ = false;
  append_json_quote(text_, sample.name);
  text_.append(R"(,"labels":)");
  append_json_quote(text_, sample.labels);
  text_.append(R"(,"value":)");
  // A sample without a number has its value written from the raw text instead.
  if (sample.value) {
    append_json_number(text_, *sample.value);
  } else {
    append_json_value_text(text_, sample.raw_value);
  }
  text_.append(R"(,"raw_value":)");
  append_json_quote(text_, sample.raw_value);
  text_.push_back('}');
}

OutputText JsonBuilder::finish() && {
  text_.append(DOCUMENT_CLOSING);
  // A returned member is not moved implicitly, hence the explicit move.
  return std::move(text_);
}

std::string render_json_report(std::span<const Sample> samples) {
  JsonBuilder document;
  for (const Sample& sample : samples)
    document.accept(sample);
  return std::string(std::move(document).finish().view());
}

}  // namespace gaugelens
