#include "main/run.h"

#include <vector>

#include "cli/options.h"
#include "exposition/sample_parser.h"
#include "input/snapshot_reader.h"
#include "report/json_report.h"
#include "report/table_report.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

RunResult inspect(const Options& options) {
  const std::vector<std::string> filters = active_name_filters(options);

  SnapshotResult snapshot = read_snapshot(options.file);
  if (auto* error = std::get_if<InputError>(&snapshot)) return RunError{std::move(error->message)};

  ParseResult parsed = parse_snapshot(std::get<SnapshotText>(snapshot).view(), filters);
  snapshot = SnapshotText{};  // the samples own their text; the snapshot can go
  if (auto* error = std::get_if<ParseError>(&parsed)) return RunError{std::move(error->message)};

  const std::vector<Sample>& samples = std::get<std::vector<Sample>>(parsed);
  if (samples.empty()) return RunError{std::string(EMPTY_SELECTION_MESSAGE)};
  return RunOutput{options.json ? render_json_report(samples) : render_table(samples)};
}

}  // namespace

RunResult run(std::span<const std::string_view> args) {
  ParsedArguments parsed = parse_arguments(args);
  if (auto* text = std::get_if<OutputText>(&parsed)) return RunOutput{std::move(text->text)};
  if (auto* error = std::get_if<UsageError>(&parsed)) return RunError{std::move(error->message)};
  return inspect(std::get<Options>(parsed));
}

}  // namespace gaugelens
