/*
 * Writes the report in one pass: the constructor puts down the opening, each accepted sample adds
 * one object, and finishing closes the array and moves the text out, so it must come last.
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
  object_.clear();
  // The comma goes before every object but the first, so the closing fits after any number of
  // samples, even none.
  if (!first_) object_ += ',';
  first_ = false;
  object_ += R"({"name":)";
  append_json_quote(object_, sample.name);
  object_ += R"(,"labels":)";
  append_json_quote(object_, sample.labels);
  object_ += R"(,"value":)";
  // Without a stored number the raw text is parsed here; either way a non-finite value becomes
  // null.
  if (sample.value) {
    append_json_number(object_, *sample.value);
  } else {
    append_json_value_text(object_, sample.raw_value);
  }
  object_ += R"(,"raw_value":)";
  append_json_quote(object_, sample.raw_value);
  object_ += '}';
  text_.append(object_);
}

OutputText JsonBuilder::finish() && {
  text_.append(DOCUMENT_CLOSING);
  return std::move(text_);
}

std::string render_json_report(std::span<const Sample> samples) {
  JsonBuilder document;
  for (const Sample& sample : samples)
    document.accept(sample);
  return std::string(std::move(document).finish().view());
}

}  // namespace gaugelens
