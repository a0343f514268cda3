#include "main/run.h"

#include <vector>

#include "base/messages.h"
#include "cli/options.h"
#include "exposition/sample_parser.h"
#include "input/snapshot_reader.h"
#include "report/json_report.h"
#include "report/table_report.h"
#include "selection/name_filters.h"

namespace gaugelens {
namespace {

/// Hands each piece of the snapshot, as it is read, to the parser.
class ParserFeed final : public SnapshotConsumer {
 public:
  explicit ParserFeed(SnapshotParser& parser) : parser_(parser) {}
  void consume(std::string_view piece, bool last) override { parser_.consume(piece, last); }
  [[nodiscard]] bool valid_utf8() const override { return parser_.valid_utf8(); }

 private:
  SnapshotParser& parser_;
};

/// Reads and parses the snapshot, rendering each sample into the report as
/// its line is accepted, so neither the snapshot nor a list of samples is
/// ever held whole.
template <class Builder>
Result<OutputText> report(const SnapshotReading& read, std::span<const std::string> filters) {
  Builder builder;
  SnapshotParser parser(filters, builder);
  ParserFeed feed(parser);
  if (Result<void> reading = read(feed); !reading) return std::move(reading.error());
  const Result<std::size_t> parsed = parser.finish();
  if (!parsed) return parsed.error();
  if (parsed.value() == 0) return Failure{std::string(message::EMPTY_SELECTION)};
  return std::move(builder).finish();
}

Result<OutputText> inspect(const Options& options) {
  const std::vector<std::string> filters = active_name_filters(options.matches);
  return report_snapshot(
      [&](SnapshotConsumer& consumer) { return read_snapshot(options.file, consumer); }, filters,
      options.json);
}

}  // namespace

Result<OutputText> run(std::span<const std::string_view> args) {
  Result<Command> command = parse_arguments(args);
  if (!command) return std::move(command.error());
  if (auto* text = std::get_if<OutputText>(&command.value())) return std::move(*text);
  return inspect(std::get<Options>(command.value()));
}

Result<OutputText> report_snapshot(const SnapshotReading& read,
                                   std::span<const std::string> filters, bool json) {
  return json ? report<JsonBuilder>(read, filters) : report<TableBuilder>(read, filters);
}

}  // namespace gaugelens
