#pragma once

#include <span>
#include <string_view>

#include "base/result.h"
#include "text/output_text.h"

namespace gaugelens {

/// One whole inspection: arguments (program name excluded), filters, input,
/// parse, report. Gives the complete text for standard output (it always
/// ends in a line feed) or why the run failed. Reads the snapshot but writes
/// nothing anywhere. Running out of memory while the snapshot is read or
/// parsed fails the run; anywhere else it throws std::bad_alloc.
[[nodiscard]] Result<OutputText> run(std::span<const std::string_view> args);

}  // namespace gaugelens
