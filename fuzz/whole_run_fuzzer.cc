// Whole runs on arbitrary bytes: reading (through short reads, under the real cap or now and then
// one at the input's size), the UTF-8 check, parsing under the default filters and under a
// --match set taken from the input, both reports, and delivery through short
// and failing writes. (Interrupted calls never reach these layers: the
// platform unit repeats them.)
//
// Input layout: the snapshot, then optionally the byte 0xFF followed by the
// --match operands, separated by 0xFF. The byte 0xFF never occurs in UTF-8,
// so every valid snapshot can be combined with every filter set.
//
// Checks, beyond "no crash, no sanitizer report, no hang":
// - the reader returns exactly the bytes, or the encoding or size error,
//   judged on the bytes up to one past the cap;
// - parsing agrees sample for sample, or message for message, with the
//   slow reference reading in reference_model.cc, with the fingerprints
//   chosen and with every line visited;
// - the table is the header and one row per sample, each row three
//   tab-separated fields and one line feed, the fields the sample's value,
//   name and escaped labels;
// - the JSON document is one line that the strict checker reads, with one
//   object per row carrying the same texts, and a value that is null exactly
//   for the four special spellings and otherwise reads back to the value of
//   the token;
// - delivery writes the report byte for byte, or a prefix of it and one
//   error line with its status.

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/options.h"
#include "exposition/sample_parser.h"
#include "fuzz_check.h"
#include "input/snapshot_reader.h"
#include "json_checker.h"
#include "main/process_io.h"
#include "main/run.h"
#include "platform/io_error.h"
#include "reference_model.h"
#include "report/json_report.h"
#include "report/table_report.h"
#include "run_input.h"
#include "scan/lines.h"
#include "selection/name_filters.h"
#include "text/debug_escape.h"

namespace gaugelens::fuzz {
namespace {

/// Takes what is written in pieces of chosen sizes; standard output may
/// fail with `fail_with` once `fail_after` bytes are in.
class ChoppedSink final : public ByteSink {
 public:
  ChoppedSink(Choices& choices, int fail_with, std::size_t fail_after)
      : choices_(choices), fail_with_(fail_with), fail_after_(fail_after) {}

  Result<std::size_t> write(std::string_view bytes) override {
    if (fail_with_ != 0 && text.size() >= fail_after_) return os_failure(fail_with_);
    std::size_t count = bytes.size();
    if (count > 1 && choices_.below(2) == 0) count = 1 + choices_.below(count);
    text.append(bytes.substr(0, count));
    return count;
  }

  std::string text;

 private:
  Choices& choices_;
  int fail_with_;
  std::size_t fail_after_;
};

void check_delivery(const std::string& report, Choices& choices) {
  const std::uint64_t pick = choices.below(4);
  const int fail_with = pick == 0 ? EPIPE : pick == 1 ? ENOSPC : 0;
  ChoppedSink out(choices, fail_with, choices.below(report.size() + 1));
  ChoppedSink err(choices, 0, 0);

  const int status = deliver(std::string_view(report), out, err);
  if (fail_with == 0) {
    FUZZ_CHECK(status == 0 && out.text == report && err.text.empty(), out.text);
    return;
  }
  // What was written before the failure stays; nothing is invented.
  FUZZ_CHECK(report.starts_with(out.text), out.text);
  if (out.text.size() == report.size()) {
    FUZZ_CHECK(status == 0 && err.text.empty(), err.text);
  } else if (fail_with == EPIPE) {
    FUZZ_CHECK(status == 0 && err.text.empty(), err.text);
  } else {
    FUZZ_CHECK(status == 1 && err.text == "gaugelens: No space left on device (os error 28)\n",
               err.text);
  }
}

const JsonValue* member(const JsonValue& object, std::size_t index, std::string_view name) {
  FUZZ_CHECK(object.kind == JsonValue::Kind::object && index < object.keys.size(), name);
  FUZZ_CHECK(object.keys[index] == name, object.keys[index]);
  return &object.items[index];
}

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  std::uint64_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

void check_value(const JsonValue& value, std::string_view raw) {
  const bool special = raw == "NaN" || raw == "Inf" || raw == "+Inf" || raw == "-Inf";
  if (special) {
    FUZZ_CHECK(value.kind == JsonValue::Kind::null, raw);
    return;
  }
  FUZZ_CHECK(value.kind == JsonValue::Kind::number, raw);
  // Positional notation only.
  FUZZ_CHECK(value.text.find_first_of("eE+") == std::string::npos, value.text);
  const std::optional<double> expected = reference_decimal(raw);
  FUZZ_CHECK(expected && std::isfinite(*expected), raw);
  const std::optional<double> written = reference_decimal(value.text);
  FUZZ_CHECK(written && same_bits(*written, *expected), std::string(raw) + " -> " + value.text);
}

void check_table(const std::string& table, const std::vector<Sample>& samples) {
  FUZZ_CHECK(table.starts_with(TABLE_HEADER), table);
  std::string_view rows(table);
  rows.remove_prefix(TABLE_HEADER.size());
  for (const Sample& sample : samples) {
    const std::size_t line_feed = rows.find('\n');
    FUZZ_CHECK(line_feed != std::string_view::npos, rows);
    const std::string_view row = rows.substr(0, line_feed);
    rows.remove_prefix(line_feed + 1);
    const std::size_t tab1 = row.find('\t');
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : row.find('\t', tab1 + 1);
    FUZZ_CHECK(tab2 != std::string_view::npos, row);
    FUZZ_CHECK(row.find('\t', tab2 + 1) == std::string_view::npos, row);
    FUZZ_CHECK(row.substr(0, tab1) == sample.raw_value, row);
    FUZZ_CHECK(row.substr(tab1 + 1, tab2 - tab1 - 1) == sample.name, row);
    const std::string_view labels = row.substr(tab2 + 1);
    FUZZ_CHECK(labels == debug_escape(sample.labels), row);
    for (const char c : row)
      FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\t', row);
  }
  FUZZ_CHECK(rows.empty(), rows);
}

void check_json(const std::string& document, const std::vector<Sample>& samples) {
  FUZZ_CHECK(!document.empty() && document.back() == '\n', document);
  const std::string_view body(document.data(), document.size() - 1);
  FUZZ_CHECK(body.find('\n') == std::string_view::npos, document);
  const std::optional<JsonValue> parsed = parse_json(body, JsonLayout::compact);
  FUZZ_CHECK(parsed.has_value(), document);
  FUZZ_CHECK(parsed->keys.size() == 3, document);
  const JsonValue* version = member(*parsed, 0, "schema_version");
  FUZZ_CHECK(version->kind == JsonValue::Kind::number && version->text == "1", document);
  const JsonValue* format = member(*parsed, 1, "source_format");
  FUZZ_CHECK(format->kind == JsonValue::Kind::string && format->text == "prometheus", document);
  const JsonValue* array = member(*parsed, 2, "samples");
  FUZZ_CHECK(array->kind == JsonValue::Kind::array, document);
  FUZZ_CHECK(array->items.size() == samples.size(), document);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const JsonValue& object = array->items[i];
    FUZZ_CHECK(object.keys.size() == 4, document);
    const JsonValue* name = member(object, 0, "name");
    const JsonValue* labels = member(object, 1, "labels");
    const JsonValue* value = member(object, 2, "value");
    const JsonValue* raw = member(object, 3, "raw_value");
    FUZZ_CHECK(name->kind == JsonValue::Kind::string && name->text == samples[i].name, document);
    FUZZ_CHECK(labels->kind == JsonValue::Kind::string && labels->text == samples[i].labels,
               document);
    FUZZ_CHECK(raw->kind == JsonValue::Kind::string && raw->text == samples[i].raw_value, document);
    check_value(*value, samples[i].raw_value);
  }
}

std::vector<std::string> filters_for(const std::vector<std::string>& matches) {
  // Through the real command line, as the run builds them.
  std::vector<std::string_view> args;
  for (const std::string& match : matches) {
    args.push_back("--match");
    args.push_back(match);
  }
  const Result<Command> parsed = parse_arguments(args);
  const auto* options = parsed ? std::get_if<Options>(&parsed.value()) : nullptr;
  FUZZ_CHECK(options != nullptr && options->matches == matches, "--match");
  std::vector<std::string> filters = active_name_filters(options->matches);
  if (matches.empty()) {
    FUZZ_CHECK(filters.size() == DEFAULT_NAME_FILTERS.size(), "defaults");
  } else {
    FUZZ_CHECK(filters == matches, "filters");
  }
  return filters;
}

/// Keeps the pieces the reader hands over, and checks they are whole lines.
class Collector final : public SnapshotConsumer {
 public:
  void consume(std::string_view piece, bool last) override {
    FUZZ_CHECK(!ended_ && (last || (!piece.empty() && piece.back() == '\n')), piece);
    valid_ = valid_ && scan::is_valid_utf8(piece);
    text.append(piece);
    ended_ = last;
  }
  [[nodiscard]] bool valid_utf8() const override { return valid_; }

  std::string text;

 private:
  bool valid_ = true;
  bool ended_ = false;
};

/// Reads the snapshot through the reader, now and then under a cap at or
/// just below its size, through a buffer of a chosen size. The text when it
/// is accepted.
std::optional<std::string_view> check_read(std::string_view snapshot, std::string& storage,
                                           Choices& choices) {
  std::size_t limit = MAX_SNAPSHOT_BYTES;
  if (!snapshot.empty() && choices.below(4) == 0) limit = snapshot.size() - choices.below(2);
  ChoppedSource source(snapshot, choices);
  Collector collector;
  const std::size_t buffer = 1 + choices.below(READ_BUFFER_BYTES);
  const Result<void> read = read_snapshot_from(source, collector, limit, buffer);

  // At most one byte past the cap is ever taken, and its encoding is judged
  // before its size.
  const std::string_view gathered = snapshot.substr(0, limit + 1);
  std::string_view expected_error;
  if (!decode_utf8(gathered)) {
    expected_error = "cannot read UTF-8 input: stream did not contain valid UTF-8";
  } else if (gathered.size() > limit) {
    expected_error = "snapshot exceeds the 16 MiB limit";
  }
  if (!expected_error.empty()) {
    FUZZ_CHECK(!read && read.error().message == expected_error, snapshot);
    return std::nullopt;
  }
  FUZZ_CHECK(read && collector.text == snapshot, snapshot);
  storage = std::move(collector.text);
  return storage;
}

void check_run(std::string_view text, const std::vector<std::string>& matches, Choices& choices) {
  const std::vector<std::string> filters = filters_for(matches);
  // As a run parses it, every line of a small text visited; and with the
  // fingerprints chosen however small the text, which must give the same.
  const Result<std::vector<Sample>> parsed = parse_snapshot(text, filters);
  const Result<std::vector<Sample>> fingerprinted = parse_snapshot(text, filters, 0);
  FUZZ_CHECK(parsed ? fingerprinted && fingerprinted.value() == parsed.value()
                    : !fingerprinted && fingerprinted.error().message == parsed.error().message,
             text);
  const ReferenceParse expected = reference_parse(text, filters);
  if (!parsed) {
    FUZZ_CHECK(parsed.error().message == expected.error,
               parsed.error().message + " / " + expected.error);
    return;
  }
  const std::vector<Sample>& samples = parsed.value();
  FUZZ_CHECK(expected.error.empty(), expected.error);
  FUZZ_CHECK(samples.size() == expected.samples.size(), text);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ReferenceSample& want = expected.samples[i];
    FUZZ_CHECK(samples[i].name == want.name && samples[i].labels == want.labels &&
                   samples[i].raw_value == want.raw_value,
               text);
  }
  if (samples.empty()) return;  // the run fails with the empty-selection message

  const std::string table = render_table(samples);
  check_table(table, samples);
  const std::string document = render_json_report(samples);
  check_json(document, samples);
  check_delivery(choices.below(2) == 0 ? table : document, choices);
}

}  // namespace
}  // namespace gaugelens::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gaugelens::fuzz;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Choices choices(hash_bytes(input));

  const std::size_t split = input.find(OPERAND_SEPARATOR);
  std::string storage;
  const std::optional<std::string_view> text = check_read(input.substr(0, split), storage, choices);
  if (!text) return 0;
  check_run(*text, {}, choices);
  if (split == std::string_view::npos) return 0;

  const std::vector<std::string> matches = split_operands(input.substr(split + 1));
  if (!matches.empty()) check_run(*text, matches, choices);
  return 0;
}
