#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "scan/byte_pairs.h"
#include "selection/multi_search.h"

namespace gaugelens {

/// Fragments of KV-cache metric names, used when no --match is given.
inline constexpr std::array<std::string_view, 7> DEFAULT_NAME_FILTERS = {
    "kv_cache",      "prefix_cache",         "kv_block",           "kv_transfer",
    "cached_tokens", "prompt_tokens_cached", "prefill_kv_computed"};

/// The substrings in force: `matches` (the --match operands, in command-line
/// order) when there are any, else the defaults. Never empty.
[[nodiscard]] std::vector<std::string> active_name_filters(std::span<const std::string> matches);

/// True when `name_prefix` contains one of `filters` (exact bytes, case-sensitive).
[[nodiscard]] bool matches_name_filters(std::string_view name_prefix,
                                        std::span<const std::string> filters) noexcept;

/// The filters a name prefix can hold: those without `{` or ASCII
/// whitespace, which always end a prefix. The others select nothing.
[[nodiscard]] std::vector<std::string_view> selectable_filters(
    std::span<const std::string> filters);

/// The filters in force, prepared once per run for testing every line of a
/// snapshot. `matches` selects exactly what `matches_name_filters` selects.
class NameFilters {
 public:
  /// Keeps views of `filters`, which must outlive the object: a run may
  /// give a hundred thousand of them.
  explicit NameFilters(std::span<const std::string> filters);

  /// True when `name_prefix` contains one of the filters.
  [[nodiscard]] bool matches(std::string_view name_prefix) const noexcept;

 private:
  // The most distinct heads searched for at once: each adds two compares to
  // every block of a name.
  static constexpr std::size_t MAX_HEADS = 8;

  [[nodiscard]] bool matches_at(std::string_view name, std::size_t pos) const noexcept;

  std::span<const std::string> filters_;
  struct Head {
    std::uint16_t bytes;  // the two bytes, as two_bytes() loads them
    std::size_t offset;   // where they lie in the filter
  };
  std::vector<Head> heads_of_filters_;  // one per filter, in the filters' order
  scan::BytePairs<MAX_HEADS> heads_;
  MultiSearch any_filter_;
  std::size_t min_length_ = 0;
  std::size_t hit_cost_ = 0;    // the most one place found by heads_ can cost
  std::size_t max_offset_ = 0;  // the largest offset of a head
  bool fast_ = false;
};

}  // namespace gaugelens
