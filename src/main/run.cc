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

/// Parses `text`, rendering each sample into the report as its line is
/// accepted, so no list of samples is ever kept.
template <class Builder>
Result<ReportText> report(std::string_view text, std::span<const std::string> filters) {
  Builder builder;
  const Result<std::size_t> parsed = parse_snapshot(text, filters, builder);
  if (!parsed) return parsed.error();
  if (parsed.value() == 0) return Failure{std::string(EMPTY_SELECTION_MESSAGE)};
  return std::move(builder).finish();
}

Result<ReportText> inspect(const Options& options) {
  const std::vector<std::string> filters = active_name_filters(options.matches);
  // The report's fields are taken from the snapshot as it is parsed; the
  // snapshot goes before the report is written.
  const Result<SnapshotText> snapshot = read_snapshot(options.file);
  if (!snapshot) return snapshot.error();
  const std::string_view text = snapshot.value().view();
  return options.json ? report<JsonBuilder>(text, filters) : report<TableBuilder>(text, filters);
}

}  // namespace

Result<ReportText> run(std::span<const std::string_view> args) {
  Result<Command> command = parse_arguments(args);
  if (!command) return std::move(command.error());
  if (auto* text = std::get_if<OutputText>(&command.value())) return ReportText(text->text);
  return inspect(std::get<Options>(command.value()));
}

}  // namespace gaugelens
