#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options.h"

namespace gaugelens {

/// Fragments of KV-cache metric names, used when no --match is given.
inline constexpr std::array<std::string_view, 7> DEFAULT_NAME_FILTERS = {
    "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
    "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};

/// The substrings in force: the --match operands in command-line order, or
/// the defaults when there are none. Never empty; never holds an empty text.
[[nodiscard]] std::vector<std::string> active_name_filters(const Options& options);

/// True when `name_prefix` contains one of `filters` (exact bytes, case-sensitive).
[[nodiscard]] bool matches_name_filters(std::string_view name_prefix,
                                        std::span<const std::string> filters) noexcept;

}  // namespace gaugelens
