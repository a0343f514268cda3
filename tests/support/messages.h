#pragma once

#include <string>

namespace gaugelens::testing {

/// What gaugelens writes to standard error when the input holds no sample
/// the filters select: the error output of many end-to-end cases.
inline const std::string EMPTY_SELECTION =
    "gaugelens: no matching KV-cache metrics; check the input or supply --match SUBSTRING\n";

}  // namespace gaugelens::testing
