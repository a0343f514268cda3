#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "input/snapshot_reader.h"
#include "text/output_text.h"

namespace gaugelens {

/// One whole inspection: arguments (program name excluded), filters, input,
/// parse, report. Gives the complete text for standard output (it always
/// ends in a line feed) or why the run failed. Reads the snapshot but writes
/// nothing anywhere. Running out of memory while the snapshot is read or
/// parsed fails the run; anywhere else it throws std::bad_alloc.
[[nodiscard]] Result<OutputText> run(std::span<const std::string_view> args);

/// Reads a snapshot into the consumer it is given, as read_snapshot does:
/// from the run's input, or from a test's own source.
using SnapshotReading = std::function<Result<void>(SnapshotConsumer&)>;

/// The report of the snapshot that `read` hands over, as a run makes it:
/// the samples `filters` select, as a table or, with `json`, as the JSON
/// document; or the first fault (one of the input wins over one of a line,
/// wherever each lies), or the empty selection.
[[nodiscard]] Result<OutputText> report_snapshot(const SnapshotReading& read,
                                                 std::span<const std::string> filters, bool json);

}  // namespace gaugelens
