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

Result<std::string> inspect(const Options& options) {
  const std::vector<std::string> filters = active_name_filters(options.matches);

  // The samples are views into the snapshot, so it lives until the report
  // is made; it goes before the report is written.
  Result<SnapshotText> snapshot = read_snapshot(options.file);
  if (!snapshot) return std::move(snapshot.error());

  Result<std::vector<Sample>> parsed = parse_snapshot(snapshot.value().view(), filters);
  if (!parsed) return std::move(parsed.error());

  const std::vector<Sample>& samples = parsed.value();
  if (samples.empty()) return Failure{std::string(EMPTY_SELECTION_MESSAGE)};
  return options.json ? render_json_report(samples) : render_table(samples);
}

}  // namespace

Result<std::string> run(std::span<const std::string_view> args) {
  Result<Command> command = parse_arguments(args);
  if (!command) return std::move(command.error());
  if (auto* text = std::get_if<OutputText>(&command.value())) return std::move(text->text);
  return inspect(std::get<Options>(command.value()));
}

}  // namespace gaugelens
